// The history bar's strip: how far the wheel and the trackpad move it, where paging lands, when the fades show;
// and the sidebar's width under the resize handle.
#include <gtest/gtest.h>

#include "cards/sidebar/history_bar_scroll.h"
#include "cards/sidebar/sidebar_width.h"

namespace dorvane {
namespace {

struct SidebarWheelCase {
  const char* name;
  QPointF pixelDelta;
  QPoint angleDelta;
  int lines;
  double expected;
};

TEST(HistoryBarScrollTest, WheelMovementsBecomePixels) {
  const SidebarWheelCase cases[] = {
      // A wheel notch down moves 3 lines of 20 pixels towards the end; up, back.
      {"notch down", {}, {0, -120}, 3, 60},
      {"notch up", {}, {0, 120}, 3, -60},
      {"half notch of a fine wheel", {}, {0, -60}, 3, 30},
      {"desktop with one line a notch", {}, {0, -120}, 1, 20},
      // A horizontal tilt moves the strip when there is no vertical part.
      {"tilt right", {}, {-120, 0}, 3, 60},
      {"vertical wins over horizontal", {}, {-240, 120}, 3, -60},
      // A trackpad's pixels count as they are.
      {"trackpad swipe down", {0, -37}, {0, -296}, 3, 37},
      {"trackpad sideways swipe", {-15, 0}, {-120, 0}, 3, 15},
      {"trackpad vertical wins", {4, -9}, {}, 3, 9},
      {"nothing moved", {}, {}, 3, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(historyBarWheelPixels(c.pixelDelta, c.angleDelta, c.lines), c.expected) << c.name;
  }
}

TEST(HistoryBarScrollTest, PagingMovesSevenTenthsOfTheWidthWithinTheStrip) {
  // 0.7 × 200 = 140.
  EXPECT_DOUBLE_EQ(historyBarPageTarget(0, 200, 500, true), 140);
  EXPECT_DOUBLE_EQ(historyBarPageTarget(140, 200, 500, true), 280);
  EXPECT_DOUBLE_EQ(historyBarPageTarget(450, 200, 500, true), 500);  // stops exactly at the end
  EXPECT_DOUBLE_EQ(historyBarPageTarget(10, 200, 500, false), 0);    // lands on the start
  EXPECT_DOUBLE_EQ(historyBarPageTarget(300, 200, 500, false), 160);
  EXPECT_DOUBLE_EQ(historyBarPageTarget(0, 200, 0, true), 0);  // nothing to scroll
}

TEST(HistoryBarScrollTest, FadesShowWhereChipsLieBeyondTheEdge) {
  EXPECT_EQ(historyBarArrows(0, 0), (HistoryBarArrows{false, false}));       // chips fit
  EXPECT_EQ(historyBarArrows(0, 120), (HistoryBarArrows{false, true}));      // more to the right
  EXPECT_EQ(historyBarArrows(60, 120), (HistoryBarArrows{true, true}));
  EXPECT_EQ(historyBarArrows(120, 120), (HistoryBarArrows{true, false}));    // scrolled to the end
  EXPECT_EQ(historyBarArrows(1, 120), (HistoryBarArrows{false, true}));      // a pixel of slack at each end
  EXPECT_EQ(historyBarArrows(119.5, 120), (HistoryBarArrows{true, false}));
}

TEST(SidebarWidthTest, DraggingLeftWidensWithinItsLimits) {
  EXPECT_DOUBLE_EQ(resizedSidebarWidth(450, -100), 550);
  EXPECT_DOUBLE_EQ(resizedSidebarWidth(450, 100), 350);
  EXPECT_DOUBLE_EQ(resizedSidebarWidth(450, 1000), 300);
  EXPECT_DOUBLE_EQ(resizedSidebarWidth(450, -1000), 900);
  EXPECT_DOUBLE_EQ(resizedSidebarWidth(899, -1), 900);
}

}  // namespace
}  // namespace dorvane
