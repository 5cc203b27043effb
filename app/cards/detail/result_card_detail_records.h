#pragma once

// What the backend answers about a result card's detail: the pages of the case-search and legal-provision tasks,
// one case's detail, similar cases, a law's full text and the summary of a cited article. Plain values that the
// caller owns; texts are empty rather than missing and lists empty rather than absent.
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

namespace dorvane {

// The state of a search task that runs on the backend.
enum class LargeModelTaskStatus { pending, running, succeeded, failed, canceled, unknown };

// Any JSON value as a task status: its text (null as the empty text), trimmed and upper-cased, matched against
// the backend's words; anything else (the empty text too) is `unknown`.
LargeModelTaskStatus parseLargeModelTaskStatus(const nlohmann::ordered_json& value);
// The same for a text.
LargeModelTaskStatus parseLargeModelTaskStatus(const QString& text);
// Whether the task is still at work, so that its page is asked for again later.
inline bool isTaskInProgress(LargeModelTaskStatus status) {
  return status == LargeModelTaskStatus::pending || status == LargeModelTaskStatus::running;
}

// The facets a result page offers for narrowing the list: categories in the backend's order, each with its
// options (label and count) in the backend's order.
struct FilterOption {
  QString label;
  qint64 count = 0;
  friend bool operator==(const FilterOption&, const FilterOption&) = default;
};
struct FilterCategory {
  QString name;
  QList<FilterOption> options;
  friend bool operator==(const FilterCategory&, const FilterCategory&) = default;
};
using FilterCategories = QList<FilterCategory>;

// One case of a case-search page.
struct CaseSearchItem {
  QString caseId;
  QString caseName;
  QString courtName;
  QString judgeDate;
  QString program;       // shown as a tag above the name
  QString hitParagraph;  // the passage that matched, in Markdown
  QStringList keyWords;
  friend bool operator==(const CaseSearchItem&, const CaseSearchItem&) = default;
};

// One page of a case-search task.
struct CaseSearchPage {
  LargeModelTaskStatus status = LargeModelTaskStatus::unknown;
  QList<CaseSearchItem> items;
  FilterCategories filter;
  bool isEnd = false;  // only a literal true ends the list
  qint64 total = 0;
};

struct CaseDetailSection {
  QString title;
  QString content;
  QString summary;
  friend bool operator==(const CaseDetailSection&, const CaseDetailSection&) = default;
};

// One case's full detail.
struct CaseDetailInfo {
  QString caseId;
  QString caseName;
  QString courtName;
  QString judgeDate;
  QStringList keyWords;
  QList<CaseDetailSection> sections;
  friend bool operator==(const CaseDetailInfo&, const CaseDetailInfo&) = default;
};

// One recommended similar case.
struct SimilarCaseItem {
  QString caseId;
  QString caseName;
  QString courtName;
  QString judgeDate;
  QStringList keyWords;
  friend bool operator==(const SimilarCaseItem&, const SimilarCaseItem&) = default;
};

// One article of a legal-provision page.
struct LegalProvisionItem {
  QString factId;
  QString factName;   // the law's name
  QString factOrder;  // the article's number as text
  QString content;
  QString state;      // the law's validity
  QString factLevel;  // the law's rank
  QString publishDepartment;
  QString publishDate;
  QString implementDate;
  friend bool operator==(const LegalProvisionItem&, const LegalProvisionItem&) = default;
};

// One page of a legal-provision task; these pages have no end flag.
struct LegalProvisionPage {
  LargeModelTaskStatus status = LargeModelTaskStatus::unknown;
  QList<LegalProvisionItem> items;
  FilterCategories filter;
  qint64 total = 0;
};

// The summary of one cited article, shown while the pointer rests on its citation.
struct FactHoverInfo {
  QString factName;
  QString factCnOrder;  // the article's number as written in Chinese
  QString content;
  QString state;
  QString factLevel;
  QString publishDepartment;
  QString publishDate;
  QString implementDate;
  friend bool operator==(const FactHoverInfo&, const FactHoverInfo&) = default;
};

struct LegalArticle {
  QString factOrder;
  QString content;
  friend bool operator==(const LegalArticle&, const LegalArticle&) = default;
};

// A law's full text.
struct LegalProvisionContent {
  QString factName;
  QString factLevel;
  QString state;
  QString publishDate;
  QString implementDate;
  QString publishDepartment;
  QList<LegalArticle> articles;
  friend bool operator==(const LegalProvisionContent&, const LegalProvisionContent&) = default;
};

}  // namespace dorvane
