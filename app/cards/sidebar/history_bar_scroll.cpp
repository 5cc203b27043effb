#include "cards/sidebar/history_bar_scroll.h"

#include <algorithm>

namespace dorvane {

namespace {

double historyBarClamp(double value, double maxOffset) { return std::clamp(value, 0.0, std::max(0.0, maxOffset)); }

}  // namespace

double historyBarWheelPixels(QPointF pixelDelta, QPoint angleDelta, int scrollLines) {
  // Qt's deltas are positive for a movement up or left (towards the start); the strip's offset grows the other way.
  if (!pixelDelta.isNull()) return -(pixelDelta.y() != 0 ? pixelDelta.y() : pixelDelta.x());
  const int angle = angleDelta.y() != 0 ? angleDelta.y() : angleDelta.x();
  return -angle / 120.0 * std::max(1, scrollLines) * kWheelLinePixels;
}

double historyBarPageTarget(double offset, double viewWidth, double maxOffset, bool forward) {
  const double step = 0.7 * viewWidth;
  return historyBarClamp(forward ? offset + step : offset - step, maxOffset);
}

HistoryBarArrows historyBarArrows(double offset, double maxOffset) {
  return {offset > 1, offset < maxOffset - 1};
}

}  // namespace dorvane
