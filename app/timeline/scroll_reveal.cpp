/*
 * Turns a key's laid-out box into a scroll offset and moves the port there; the boxes are read
 * once, at the start.
 */
#include "timeline/scroll_reveal.h"

#include <algorithm>

#include "timeline/scroll_port.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_keys.h"

namespace dorvane {

double offsetRevealing(const ScrollPort& scroll, const QRectF& box, const QRectF& viewport, RevealPlacement placement) {
  const double desiredTop = placement.topWithin(viewport.height(), box.height());
  // With offset 100, box top 250, viewport top 50 and inset 20, the target is 100 + 200 - 20 =
  // 280.
  const double target = scroll.offset() + (box.top() - viewport.top()) - desiredTop;
  // The inner max keeps the upper bound from dropping below 0, which std::clamp does not allow.
  return std::clamp(target, 0.0, std::max(0.0, scroll.maxExtent()));
}

bool revealInViewport(ScrollPort& scroll, const TimelineGeometry& geometry, const QString& key,
                      RevealPlacement placement, std::chrono::milliseconds duration, std::function<void()> finished) {
  if (!scroll.hasPosition()) return false;
  const auto box = geometry.boxOf(key);
  const auto viewport = geometry.boxOf(timelineViewportKey());
  if (!box || !viewport) return false;
  scroll.animateTo(offsetRevealing(scroll, *box, *viewport, placement), duration, std::move(finished));
  return true;
}

}  // namespace dorvane
