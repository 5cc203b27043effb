#pragma once

// Drawing a typeset formula at the size and colour of the text around it. MathJax matches the x-height of the
// surrounding text, so one em of the formula is the text's x-height over TeX's (0.4306 em).
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include "markdown/math_typesetter.h"

namespace dorvane {

// The text's family, whose x-height sets the formulas' size.
inline constexpr char kMathTextFamily[] = "Noto Sans CJK SC";

// Pixels of one formula em next to text of `fontPixelSize`.
double mathEmPixels(double fontPixelSize);

QSize mathPixelSize(const TypesetFormula& formula, double fontPixelSize);

// An inline formula is a picture in the rich text, which Qt centres on the line's middle (half an x-height above
// the baseline, AlignMiddle); transparent space above or below puts the formula's own baseline on the text's.
struct InlineMathPlacement {
  QSize size;      // of the padded picture
  int topPadding;  // the formula starts this far down
};
InlineMathPlacement placeInlineMath(const TypesetFormula& formula, double fontPixelSize);

// A formula not typeset shows its source between its dollar signs: in the inline-code colours while it is on its
// way (or cannot be typeset here), in red once MathJax refused it, so that it does not pass for one still to come.
QString mathSourceText(const QString& tex, bool display);
struct MathSourceColors {
  QColor text;
  QColor background;
};
MathSourceColors mathSourceColors(bool rejected);
// An inline formula's source as rich text; `family`: the source's font, empty keeps the text's.
QString mathSourceHtml(const QString& tex, bool rejected, const QString& family = QString());

// The formula drawn in `color` into an image of `size`, `topPadding` from its top (device-pixel ratio dpr).
QImage renderMath(const TypesetFormula& formula, double fontPixelSize, const QColor& color, QSize size, int topPadding,
                  qreal dpr = 1.0);

}  // namespace dorvane
