/*
 * Computes a popup's corner in two independent steps, horizontal then vertical: each picks the
 * wanted position from the box, or the centre without one, and then passes it through keepInside,
 * which has the last word.
 */
#include "automation/task_dialog/popup_placement.h"

#include <algorithm>

namespace dorvane {
namespace {

constexpr double kMargin = 12;
constexpr double kGap = 6;

// Within [kMargin, limit - size - kMargin]; the lower bound wins when the range is empty.
double keepInside(double value, double size, double limit) {
  return std::max(kMargin, std::min(value, limit - size - kMargin));
}

}  // namespace

QPointF resolvePopupPosition(const PopupPlacementRequest& request) {
  const double w = request.window.width();
  const double h = request.window.height();
  const std::optional<QRectF>& field = request.field;

  double left = (w - request.width) / 2;
  if (field) left = request.alignLeftToField ? field->left() : field->right() - request.width;
  left = keepInside(left, request.width, w);

  double top = 0;
  if (request.alignBottomToFieldTop && field) {
    top = field->top() - request.height - kGap;
  } else {
    const double below = field ? field->bottom() + kGap : (h - request.height) / 2;
    const double above = field ? field->top() - request.height - kGap : (h - request.height) / 2;
    // Goes above only when below overflows and above fits; when neither fits, below is kept and
    // keepInside pulls it up.
    top = (below + request.height > h - kMargin && above >= kMargin) ? above : below;
  }
  top = keepInside(top, request.height, h);
  return {left, top};
}

}  // namespace dorvane
