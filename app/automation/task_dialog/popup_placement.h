#pragma once

// Where the task form's frequency and time popups open, in the coordinates of the window's overlay: a pure
// function of the box the popup belongs to and the window's size, so every edge case is tested without a screen.
#include <optional>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace dorvane {

struct PopupPlacementRequest {
  std::optional<QRectF> field;  // the box in overlay coordinates; none when it is not laid out
  QSizeF window;
  double height = 0;
  double width = 0;
  bool alignBottomToFieldTop = false;  // open upward, the popup's bottom 6 above the box
  bool alignLeftToField = false;       // left edges aligned (else right edges)
};

// The popup's top-left corner: 6 away from the box, below it unless it only fits above, and kept 12 inside the
// window. A window smaller than the popup plus both margins puts the popup at 12 (its top-left corner stays
// visible).
QPointF resolvePopupPosition(const PopupPlacementRequest& request);

}  // namespace dorvane
