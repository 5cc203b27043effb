/*
 * Finds a query in the articles of a law and turns one field's text into runs and then into rich
 * text with the hits coloured. The index lowers the texts once and numbers the hits within each
 * field; lawHighlightRuns() finds the hits of a single field again in the text as written and
 * picks out the current one by article, field and number. Both passes must therefore count hits
 * alike, or the wrong one is marked as current.
 */
#include "cards/provisions/law_text_search.h"

#include "common/case_insensitive_match.h"

namespace dorvane {

namespace {

// Both strings must already be lowered, as the comparison is exact. `key` must not be empty: the
// search resumes at `at + key.size()`, so an empty key would never move on. The same step keeps
// hits from overlapping.
void appendLawFieldMatches(QList<LawMatch>& out, const QString& lowered, const QString& key, int article,
                           LawField field) {
  if (lowered.isEmpty()) return;
  int occurrence = 0;
  for (qsizetype at = lowered.indexOf(key, 0, Qt::CaseSensitive); at >= 0;
       at = lowered.indexOf(key, at + key.size(), Qt::CaseSensitive)) {
    out.append({article, field, occurrence++});
  }
}

QString lawEscapedRunText(const QString& text) {
  QString escaped = text.toHtmlEscaped();
  // Comes after the escaping, which would otherwise turn the inserted tag into visible text.
  escaped.replace(u'\n', QStringLiteral("<br/>"));
  return escaped;
}

}  // namespace

LawTextIndex::LawTextIndex(const QStringList& orders, const QStringList& contents) {
  orders_.reserve(orders.size());
  contents_.reserve(contents.size());
  for (const QString& order : orders) orders_.append(lowerPreservingPositions(order));
  for (const QString& content : contents) contents_.append(lowerPreservingPositions(content));
  // Gives every order exactly one content, since find() reads both lists with the same index:
  // missing contents become empty strings and surplus ones are dropped.
  contents_.resize(orders_.size());
}

QString lawSearchKey(const QString& query) { return lowerPreservingPositions(query.trimmed()); }

QList<LawMatch> LawTextIndex::find(const QString& query) const {
  QList<LawMatch> matches;
  const QString key = lawSearchKey(query);
  if (key.isEmpty()) return matches;
  for (int i = 0; i < orders_.size(); ++i) {
    appendLawFieldMatches(matches, orders_[i], key, i, LawField::Order);
    appendLawFieldMatches(matches, contents_[i], key, i, LawField::Content);
  }
  return matches;
}

QList<LawTextRun> lawHighlightRuns(const QString& text, const QString& query, int article, LawField field,
                                   const QList<LawMatch>& matches, int current) {
  QList<LawTextRun> runs;
  if (text.isEmpty()) return runs;
  const QString key = query.trimmed();
  if (key.isEmpty()) {
    runs.append({text, LawTextRun::Plain});
    return runs;
  }
  // An index outside `matches`, such as -1, means that no hit is current, and the hits are then
  // drawn alike.
  const bool hasCurrent = current >= 0 && current < matches.size();
  const LawMatch* currentMatch = hasCurrent ? &matches[current] : nullptr;
  int at = 0;
  int occurrence = 0;
  for (const TextRange& range : findCaseInsensitive(text, key)) {
    // For 甲合同乙合同 and the key 合同 the ranges start at 1 and 4, giving 甲, 合同, 乙, 合同. `at` ends at 6,
    // the length of the text, so no plain tail follows.
    if (range.start > at) runs.append({text.mid(at, range.start - at), LawTextRun::Plain});
    const bool isCurrent = currentMatch && currentMatch->article == article && currentMatch->field == field &&
                           currentMatch->occurrence == occurrence;
    runs.append({text.mid(range.start, range.length), isCurrent ? LawTextRun::CurrentHit : LawTextRun::Hit});
    at = range.start + range.length;
    ++occurrence;
  }
  if (at < text.size()) runs.append({text.mid(at), LawTextRun::Plain});
  return runs;
}

QString lawRunsHtml(const QList<LawTextRun>& runs) {
  QString html;
  for (const LawTextRun& run : runs) {
    if (run.kind == LawTextRun::Plain) {
      html += lawEscapedRunText(run.text);
      continue;
    }
    const char* ground = run.kind == LawTextRun::CurrentHit ? "#FFB020" : "#FFF1B8";
    // Both values go in through one arg() call, which replaces the places in a single pass, so a
    // %1 in the law's own text stays as written.
    html += QStringLiteral("<span style=\"font-weight:600; color:#222938; background-color:%1\">%2</span>")
                .arg(QLatin1String(ground), lawEscapedRunText(run.text));
  }
  return html;
}

}  // namespace dorvane
