/*
 * Sizes and draws formulas so that they fit the text beside them. Em measures from the typesetter
 * become pixels through the text font's x-height, placeInlineMath() adds the space that lines up
 * the baselines, and renderMath() paints the SVG into an image of that size. The remaining
 * functions build the source text and colours shown in a formula's place.
 */
#include "markdown/math_image.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>

namespace dorvane {
namespace {

constexpr double kTexXHeightEm = 0.430554;

// Measured once, at 100 pixels, and kept for later calls. A font that reports no x-height counts
// as 0.5, which makes an em at 14 pixels 14 × 0.5 / 0.430554, about 16.26 pixels.
double xHeightPerPixel() {
  static const double ratio = [] {
    QFont font(QString::fromLatin1(kMathTextFamily));
    font.setPixelSize(100);
    const double xHeight = QFontMetricsF(font).xHeight();
    return xHeight > 0 ? xHeight / 100.0 : 0.5;
  }();
  return ratio;
}

}  // namespace

double mathEmPixels(double fontPixelSize) { return fontPixelSize * xHeightPerPixel() / kTexXHeightEm; }

// Rounded up so that a fraction of a pixel at the edge is not cut off: 2 em at 16.26 pixels gives
// 33, not 32.
QSize mathPixelSize(const TypesetFormula& formula, double fontPixelSize) {
  const double em = mathEmPixels(fontPixelSize);
  return {int(std::ceil(formula.widthEm * em)), int(std::ceil(formula.heightEm * em))};
}

InlineMathPlacement placeInlineMath(const TypesetFormula& formula, double fontPixelSize) {
  const QSize own = mathPixelSize(formula, fontPixelSize);
  const double em = mathEmPixels(fontPixelSize);
  const double depth = formula.depthEm * em;
  const double above = own.height() - depth;
  const double halfX = fontPixelSize * xHeightPerPixel() / 2.0;
  // Qt gives a middle-aligned picture of height H an ascent of (H + halfX) / 2: pad until that is `above`.
  const double topPadding = std::max(0.0, depth - above + halfX);
  // The two paddings are each other's negatives before the clamp, so at most one is above zero.
  // With height 20, depth 4 and halfX 3.5, above is 16, the top gets 0 and the bottom 8.5; (28.5 +
  // 3.5) / 2 is then 16, as wanted.
  const double bottomPadding = std::max(0.0, above - depth - halfX);
  return {QSize(own.width(), int(std::lround(own.height() + topPadding + bottomPadding))), int(std::lround(topPadding))};
}

QImage renderMath(const TypesetFormula& formula, double fontPixelSize, const QColor& color, QSize size, int topPadding,
                  qreal dpr) {
  // Allocated in device pixels; with the ratio set on the image, the painter below still works in
  // logical ones.
  QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  QByteArray svg = formula.svg;
  svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(svg);
  // An SVG that does not parse leaves a transparent picture of the full size, so the layout holds.
  if (!renderer.isValid()) return image;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(QPointF(0, topPadding), QSizeF(mathPixelSize(formula, fontPixelSize))));
  return image;
}

QString mathSourceText(const QString& tex, bool display) {
  const QString dollars = display ? QStringLiteral("$$") : QStringLiteral("$");
  return dollars + tex + dollars;
}

MathSourceColors mathSourceColors(bool rejected) {
  return rejected ? MathSourceColors{QColor(0xB4, 0x23, 0x18), QColor(0xFE, 0xF3, 0xF2)}
                  : MathSourceColors{QColor(0x34, 0x40, 0x54), QColor(0xF2, 0xF4, 0xF7)};
}

QString mathSourceHtml(const QString& tex, bool rejected, const QString& family) {
  const QString font = family.isEmpty() ? QString() : QStringLiteral("font-family:'%1';").arg(family);
  const MathSourceColors colors = mathSourceColors(rejected);
  // The four values go in with one arg() call, so a %1 inside the tex is not taken for a
  // placeholder. Escaping keeps a formula such as a < b from being read as a tag.
  return QStringLiteral("<span style=\"%1white-space:pre-wrap;background-color:%2;color:%3;\">%4</span>")
      .arg(font, colors.background.name().toUpper(), colors.text.name().toUpper(),
           mathSourceText(tex, false).toHtmlEscaped());
}

}  // namespace dorvane
