#pragma once

// Scrolling a laid-out part of the timeline to a given place in the viewport (the platform's ensure-visible).
#include <chrono>
#include <functional>

#include <QRectF>
#include <QString>

namespace dorvane {

class ScrollPort;
class TimelineGeometry;

// Where a box goes: its top at `alignment` × (viewport height − box height) under the viewport's top (0 the
// top, 1 the bottom), or exactly `inset` pixels under it.
struct RevealPlacement {
  static RevealPlacement aligned(double alignment) { return {alignment, -1}; }
  static RevealPlacement atInset(double inset) { return {0, inset}; }

  double topWithin(double viewportHeight, double boxHeight) const {
    return inset >= 0 ? inset : alignment * (viewportHeight - boxHeight);
  }

  double alignment = 0;
  double inset = -1;
};

// The scroll offset that puts `box` at the placement, both boxes in the same (scene) coordinates, clamped to the
// scroll range.
double offsetRevealing(const ScrollPort& scroll, const QRectF& box, const QRectF& viewport, RevealPlacement placement);

// Animates the box of `key` to the placement. False, and nothing moves, while the key's box, the viewport's box
// or a scroll position is missing; otherwise `finished` (may be empty) runs when the movement ends.
bool revealInViewport(ScrollPort& scroll, const TimelineGeometry& geometry, const QString& key,
                      RevealPlacement placement, std::chrono::milliseconds duration, std::function<void()> finished);

}  // namespace dorvane
