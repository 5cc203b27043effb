#pragma once

// How the result history bar's chip strip scrolls: by the mouse wheel or trackpad, by paging from its edge fades,
// and when those fades show.
#include <QPoint>
#include <QPointF>

namespace dorvane {

// Pixels a wheel line moves a scroll view (QScrollArea's step), times the desktop's lines per notch.
inline constexpr double kWheelLinePixels = 20;

// How far one wheel event moves the strip, in pixels (positive: towards the end), converted as Qt's scroll views
// convert it: a trackpad's pixel delta as it is; a wheel's angle delta (1/8 degree, 120 a notch) as
// `scrollLines` lines of kWheelLinePixels a notch. The vertical movement counts when there is one, else the
// horizontal one; 0 when the event moves nothing.
double historyBarWheelPixels(QPointF pixelDelta, QPoint angleDelta, int scrollLines);

// Where paging from a fade lands: the offset moved by 0.7 of the strip's width (towards the end when `forward`),
// kept within 0 and the largest offset.
double historyBarPageTarget(double offset, double viewWidth, double maxOffset, bool forward);

// Whether content lies beyond the left and the right edge (a pixel of slack either way).
struct HistoryBarArrows {
  bool left = false;
  bool right = false;
  bool operator==(const HistoryBarArrows&) const = default;
};
HistoryBarArrows historyBarArrows(double offset, double maxOffset);

}  // namespace dorvane
