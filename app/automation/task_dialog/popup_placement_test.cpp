// Where the frequency and time popups open, at the window's edges and without a laid-out box.
#include <gtest/gtest.h>

#include "automation/task_dialog/popup_placement.h"

namespace dorvane {
namespace {

// In this 1000 by 800 window a popup may reach from 12 to 988 across and from 12 to 788 down. The
// inputs are whole numbers that give exact results, so the corners are compared without a
// tolerance.
TEST(PopupPlacementTest, PlacesThePopupByTheBoxAndKeepsItInsideTheWindow) {
  const QSizeF window(1000, 800);
  // Requests are filled by position, and height comes before width: "110, 120" is a popup 110 high
  // and 120 wide. The exact fit shows the strict comparison: 464 + 36 + 6 = 506, and 506 + 282 =
  // 788 just touches the margin, so the popup stays below. Four lower would send it above.
  const struct {
    const char* what;
    PopupPlacementRequest request;
    QPointF topLeft;
  } cases[] = {
      {"three frequencies, 110 high, open upward with the bottom 6 above the box, left edges aligned",
       {QRectF(300, 500, 120, 36), window, 110, 120, true, true}, {300, 384}},
      {"upward even where there is room below",
       {QRectF(300, 100, 120, 36), window, 110, 120, true, true}, {300, 12}},
      {"time popup below the box, right edges aligned",
       {QRectF(440, 300, 120, 36), window, 282, 220, false, false}, {340, 342}},
      {"near the bottom the time popup opens above the box",
       {QRectF(440, 600, 120, 36), window, 282, 220, false, false}, {340, 312}},
      {"below does not fit and above would leave the window: below, then pulled up inside",
       {QRectF(440, 200, 120, 500), window, 282, 220, false, false}, {340, 506}},
      {"exactly fitting below stays below",
       {QRectF(440, 464, 120, 36), window, 282, 220, false, false}, {340, 506}},
      {"right edge aligned past the left margin is moved to 12",
       {QRectF(20, 300, 120, 36), window, 282, 220, false, false}, {12, 342}},
      {"left aligned past the right margin is moved inside",
       {QRectF(900, 300, 120, 36), window, 110, 120, true, true}, {868, 184}},
      {"no box: centred", {std::nullopt, window, 282, 220, false, false}, {390, 259}},
      {"no box ignores the upward flag", {std::nullopt, window, 110, 120, true, true}, {440, 345}},
      {"a window smaller than popup and margins: the top-left corner at 12",
       {QRectF(10, 10, 50, 20), QSizeF(200, 200), 282, 220, false, false}, {12, 12}},
  };
  // EXPECT lets the remaining cases run after a failure, and c.what tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(resolvePopupPosition(c.request), c.topLeft) << c.what;
}

}  // namespace
}  // namespace dorvane
