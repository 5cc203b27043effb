/*
 * Lowers text and needle without changing their lengths, then searches the lowered copies
 * case-sensitively, so each offset found also holds in the original text. Counting and
 * highlighting build on findCaseInsensitive and so agree on what matches.
 */
#include "common/case_insensitive_match.h"

#include <QChar>

namespace dorvane {

QString lowerPreservingPositions(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (int i = 0; i < text.size();) {
    const QChar c = text.at(i);
    // A surrogate without its partner is handled as a single unit, so malformed text keeps its
    // length too.
    const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
    const char32_t cp = pair ? QChar::surrogateToUcs4(c, text.at(i + 1)) : c.unicode();
    const int units = pair ? 2 : 1;
    const char32_t lowered = QChar::toLower(cp);
    // The lowered form is used only when it takes as many units as the original; otherwise the
    // original units are copied and later positions do not move.
    if (QChar::requiresSurrogates(lowered) == (units == 2)) {
      if (units == 2) {
        out.append(QChar(QChar::highSurrogate(lowered)));
        out.append(QChar(QChar::lowSurrogate(lowered)));
      } else {
        out.append(QChar(static_cast<char16_t>(lowered)));
      }
    } else {
      out.append(text.mid(i, units));
    }
    i += units;
  }
  return out;
}

QList<TextRange> findCaseInsensitive(const QString& text, const QString& needle) {
  QList<TextRange> ranges;
  if (needle.isEmpty() || text.isEmpty()) return ranges;
  const QString haystack = lowerPreservingPositions(text);
  const QString lowered = lowerPreservingPositions(needle);
  // Going on behind the whole match keeps matches apart: "aa" in "aaaa" is found at 0 and 2, not
  // at 1.
  for (qsizetype at = haystack.indexOf(lowered, 0, Qt::CaseSensitive); at >= 0;
       at = haystack.indexOf(lowered, at + lowered.size(), Qt::CaseSensitive)) {
    ranges.append({static_cast<int>(at), static_cast<int>(lowered.size())});
  }
  return ranges;
}

int countCaseInsensitive(const QString& text, const QString& needle) {
  return static_cast<int>(findCaseInsensitive(text, needle).size());
}

bool containsCaseInsensitive(const QString& text, const QString& needle) {
  // Differs from findCaseInsensitive, which finds nothing for an empty needle.
  if (needle.isEmpty()) return true;
  return lowerPreservingPositions(text).contains(lowerPreservingPositions(needle), Qt::CaseSensitive);
}

QList<HighlightRun> highlightRuns(const QString& text, const QString& needle) {
  QList<HighlightRun> runs;
  int at = 0;
  for (const TextRange& range : findCaseInsensitive(text, needle)) {
    // Plain runs fill the gaps only. For "ab" in "ABCabXab" the matches start at 0, 3 and 6:
    // nothing precedes the first, "C" and "X" lie between, and `at` ends at 8, the text's length,
    // so no tail follows.
    if (range.start > at) runs.append({text.mid(at, range.start - at), false});
    runs.append({text.mid(range.start, range.length), true});
    at = range.start + range.length;
  }
  if (at < text.size()) runs.append({text.mid(at), false});
  return runs;
}

}  // namespace dorvane
