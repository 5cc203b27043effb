#pragma once

// Searching the text of a law: the articles' orders and contents lowered once (code point by code point, so
// positions in the lowered text are positions in the text as written), the hits of a query in text order, and
// the runs of one field to draw with its hits marked.
#include <QList>
#include <QString>
#include <QStringList>

namespace dorvane {

enum class LawField : int { Order = 0, Content = 1 };

// One hit: the article, the field it lies in, and its number among the hits of that one field (from 0).
struct LawMatch {
  int article = 0;
  LawField field = LawField::Order;
  int occurrence = 0;
  bool operator==(const LawMatch&) const = default;
};

// One run of a field's text: plain, a hit, or the current hit.
struct LawTextRun {
  enum Kind { Plain, Hit, CurrentHit };
  QString text;
  Kind kind = Plain;
  bool operator==(const LawTextRun&) const = default;
};

class LawTextIndex {
 public:
  LawTextIndex() = default;
  LawTextIndex(const QStringList& orders, const QStringList& contents);

  int size() const { return static_cast<int>(orders_.size()); }

  // The hits of the trimmed `query`, article by article, the order before the content; none for a blank query.
  QList<LawMatch> find(const QString& query) const;

 private:
  QStringList orders_;    // lowered
  QStringList contents_;  // lowered
};

// The query as the search uses it: trimmed and lowered.
QString lawSearchKey(const QString& query);

// The runs of `text` (the field `field` of article `article`) for a search for `query`: its hits, the one that is
// matches[current] marked as current. One plain run for a blank query; none for an empty text.
QList<LawTextRun> lawHighlightRuns(const QString& text, const QString& query, int article, LawField field,
                                   const QList<LawMatch>& matches, int current);

// The runs as rich text for a text item: escaped, line breaks kept, hits bold on their ground colours.
QString lawRunsHtml(const QList<LawTextRun>& runs);

}  // namespace dorvane
