/*
 * Counts and cuts text at the grapheme boundaries Qt finds, and combines both to decide what a
 * limited field keeps.
 */
#include "common/grapheme_limit.h"

#include <QTextBoundaryFinder>

namespace dorvane {

int countGraphemes(const QString& text) {
  if (text.isEmpty()) return 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() >= 0) ++count;
  return count;
}

QString leftGraphemes(const QString& text, int max) {
  if (max <= 0) return {};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  qsizetype boundary = 0;
  while (count < max) {
    const qsizetype next = finder.toNextBoundary();
    // The text ran out before `max` clusters, so all of it fits.
    if (next < 0) return text;
    boundary = next;
    ++count;
  }
  return text.left(boundary);
}

QString limitGraphemeInput(const QString& before, const QString& after, int max) {
  if (countGraphemes(after) <= max) return after;
  // Tested before cutting: typing in front of a full field would otherwise push out its last
  // character.
  if (countGraphemes(before) == max) return before;
  return leftGraphemes(after, max);
}

}  // namespace dorvane
