/*
 * Rebuilds a run's rich text on demand: walks its markup in order, escapes the plain text between
 * entries and starts a new piece at each formula.
 */
#include "markdown/markdown_block.h"

#include <algorithm>

namespace dorvane {

QStringList InlineContent::html() const {
  QStringList pieces{QString()};
  qsizetype from = 0;
  const auto text = [&](qsizetype to) {
    if (to > from) pieces.last() += plain.mid(from, to - from).toHtmlEscaped();
  };
  for (const InlineMarkup& item : markup()) {
    const qsizetype at = std::clamp<qsizetype>(item.at, from, plain.size());
    text(at);
    if (item.hole) {
      pieces << QString();
    } else {
      pieces.last() += item.html;
    }
    // Steps over the characters the entry stands for: a hole at 4 for "$x$" (skip 3) resumes
    // copying at 7.
    from = std::min<qsizetype>(at + item.skip, plain.size());
  }
  text(plain.size());
  return pieces;
}

}  // namespace dorvane
