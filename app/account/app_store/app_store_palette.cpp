/*
 * Turns an app id into three colours: the id's hash picks a fixed base, and two HSL lightness
 * shifts of it give the shades, so one id keeps its colours.
 */
#include "account/app_store/app_store_palette.h"

#include <algorithm>
#include <array>

#include "common/text_color_index.h"

namespace dorvane {
namespace {

constexpr std::array<QRgb, 7> kBaseColors{0xFF5E5CE6, 0xFF32ADE6, 0xFF34C759, 0xFFFF9500,
                                          0xFFFF2D55, 0xFFAF52DE, 0xFF5856D6};

// The clamp matters because fromHslF refuses components outside 0 to 1; toRgb gives the shade the
// same colour spec as the base.
QColor withLightnessShift(const QColor& color, double shift) {
  float hue = 0;
  float saturation = 0;
  float lightness = 0;
  float alpha = 0;
  color.getHslF(&hue, &saturation, &lightness, &alpha);
  return QColor::fromHslF(hue, saturation, std::clamp(lightness + static_cast<float>(shift), 0.0f, 1.0f), alpha)
      .toRgb();
}

}  // namespace

AppStorePalette AppStorePalette::fromSeed(const QString& appId) {
  const QColor base = QColor::fromRgba(kBaseColors[textColorIndex(appId, static_cast<int>(kBaseColors.size()))]);
  return {.lighter = withLightnessShift(base, 0.12), .base = base, .darker = withLightnessShift(base, -0.08)};
}

}  // namespace dorvane
