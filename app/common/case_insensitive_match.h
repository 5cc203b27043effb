#pragma once

// Case-insensitive finding that keeps positions: every code point is lowered by its simple (one-to-one)
// mapping, and a code point whose lowered form would need another number of UTF-16 units stays as it is. So
// the lowered text has the length of the original and a match found in it marks the same units in the text as
// written: a filter, a highlight and the conversation search agree, and a highlight never shifts.
#include <QList>
#include <QString>

namespace dorvane {

struct TextRange {
  int start = 0;   // in UTF-16 units
  int length = 0;  // in UTF-16 units
  bool operator==(const TextRange&) const = default;
};

// The text with each code point lowered as described above; the same length as the text.
QString lowerPreservingPositions(const QString& text);

// The non-overlapping occurrences of `needle` in `text`, left to right, each search going on after the previous
// match. An empty needle or text gives none. The needle is used as given (callers trim it).
QList<TextRange> findCaseInsensitive(const QString& text, const QString& needle);

// The number of occurrences findCaseInsensitive gives.
int countCaseInsensitive(const QString& text, const QString& needle);

// True when `needle` occurs in `text` ignoring case; an empty needle occurs everywhere.
bool containsCaseInsensitive(const QString& text, const QString& needle);

// A text cut into runs for highlighting: plain runs and matched runs, in order, covering the whole text.
struct HighlightRun {
  QString text;
  bool matched = false;
  bool operator==(const HighlightRun&) const = default;
};
// Without a needle (empty) one plain run of the whole text (none for an empty text).
QList<HighlightRun> highlightRuns(const QString& text, const QString& needle);

}  // namespace dorvane
