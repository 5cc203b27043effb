#pragma once

// What a contract-review card's detail holds: the reviewed contract files and the review's risk points, each with
// the risk, its analysis and the proposed revision; and how a revision is drawn as text runs (the changed stretch
// between the clause as written and the proposed wording struck through and inserted).
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace dorvane {

struct ContractRevisionItem {
  QString question;       // the risk
  QString analysis;       // why it is one
  QString type;           // trimmed, lower-cased: "modify", "delete", "add" or anything else
  QString locateContent;  // the clause as the contract has it
  QString modifyContent;  // the proposed wording
  friend bool operator==(const ContractRevisionItem&, const ContractRevisionItem&) = default;

  // An element of the risk-point list; none for a non-object or one whose texts (the type aside) are all empty.
  static std::optional<ContractRevisionItem> tryParse(const QVariant& element);
  bool hasRevision() const { return !locateContent.isEmpty() || !modifyContent.isEmpty(); }
};

// The detail: {"files": [...], "data": [...]} or the bare risk-point list; anything else holds nothing.
struct ContractReviewDetail {
  QStringList files;  // as written (trimmed, empty ones dropped), not yet placed in the working folder
  QList<ContractRevisionItem> items;
};
ContractReviewDetail parseContractReviewDetail(const QVariant& detail);

// One run of a revision's text.
struct RevisionSpan {
  enum class Kind { normal, removed, inserted };
  QString text;
  Kind kind = Kind::normal;
  friend bool operator==(const RevisionSpan&, const RevisionSpan&) = default;
};

// The one changed stretch between two texts, by code points: the common prefix, then (as far as it does not
// overlap the prefix) the common suffix, with the old middle removed and the new middle inserted.
QList<RevisionSpan> contractDiffSpans(const QString& oldText, const QString& newText);
// The revision of a risk point as runs: a deletion strikes the clause, an addition inserts the wording, a
// modification is the difference of both, anything else shows the wording (else the clause) plainly.
QList<RevisionSpan> contractRevisionSpans(const ContractRevisionItem& item);
// The runs as styled text for a Text item (escaped; removed runs grey and struck, inserted ones red).
QString revisionSpansStyledText(const QList<RevisionSpan>& spans);

// The label of a risk point's type: "修改", "删除" or "新增" with their colours; none for another type.
struct ContractTypeLabel {
  QString text;
  QString color;
  QString background;
};
std::optional<ContractTypeLabel> contractTypeLabel(const QString& type);

}  // namespace dorvane
