/*
 * Writes a formula's id, font size and colour into an image address, and draws the picture when
 * the address comes back. Both functions must agree on the order and scaling of the parts.
 */
#include "markdown/math_image_provider.h"

#include <cmath>

#include "markdown/math_image.h"
#include "markdown/math_typesetter.h"

namespace dorvane {

QString MathImageProvider::url(int formulaId, double fontPixelSize, const QColor& color) {
  // Hundredths keep fractional sizes: 14.5 is written as 1450. The colour loses its #, which would
  // begin a URL fragment.
  return QStringLiteral("image://%1/%2/%3/%4")
      .arg(QLatin1String(kName))
      .arg(formulaId)
      .arg(std::lround(fontPixelSize * 100))
      .arg(color.name(QColor::HexRgb).mid(1));
}

QImage MathImageProvider::requestImage(const QString& id, QSize* size, const QSize&) {
  const QStringList parts = id.split(u'/');
  if (parts.size() != 3) return {};
  const int formulaId = parts[0].toInt();
  const double fontPixelSize = parts[1].toDouble() / 100.0;
  const QColor color(u'#' + parts[2]);
  const TypesetFormula formula = MathTypesetter::shared().formula(formulaId);
  // A formula without an SVG, such as one still pending, gives a null image.
  if (formula.svg.isEmpty() || fontPixelSize <= 0) return {};
  const InlineMathPlacement placement = placeInlineMath(formula, fontPixelSize);
  if (size != nullptr) *size = placement.size;
  return renderMath(formula, fontPixelSize, color, placement.size, placement.topPadding);
}

}  // namespace dorvane
