// The dashed outline: nothing for an empty area, dashes and gaps from the outline's start with the last dash cut
// where the outline ends, the stroke inside the area, and a repaint only for a changed value.
#include "cases/guide/dashed_frame_item.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace dorvane {
namespace {

int dashCount(const QPainterPath& path) {
  int count = 0;
  for (int i = 0; i < path.elementCount(); ++i) count += path.elementAt(i).isMoveTo() ? 1 : 0;
  return count;
}

TEST(DashedFrameItemTest, NothingIsDrawnForAnAreaWithoutWidthOrHeight) {
  for (const QSizeF size : {QSizeF(0, 10), QSizeF(10, 0), QSizeF(-5, 10), QSizeF(0, 0)}) {
    EXPECT_FALSE(DashedFrameItem::outlineRect(size).has_value());
    EXPECT_TRUE(DashedFrameItem::dashes(size, 24, 6, 4).isEmpty());
  }
}

TEST(DashedFrameItemTest, TheOutlineIsInsetByHalfAPixel) {
  EXPECT_EQ(DashedFrameItem::outlineRect({850, 386}), QRectF(QPointF(0.5, 0.5), QPointF(849.5, 385.5)));
}

TEST(DashedFrameItemTest, DashesAndGapsRepeatAndTheLastDashIsCutAtTheEnd) {
  struct Case {
    QSizeF size;  // without corners: the outline's length is 2 × (w − 1 + h − 1)
    int dashes;
    double inked;
  };
  const Case cases[] = {
      {{99, 50}, 30, 29 * 6 + 4},   // 294: the 30th dash starts at 290 and keeps 4
      {{101, 50}, 30, 30 * 6},      // 298: the 30th dash fits whole
      {{4, 4}, 2, 6 + 2},           // 12: one dash, a gap, then 2
  };
  for (const Case& c : cases) {
    const QPainterPath path = DashedFrameItem::dashes(c.size, 0, 6, 4);
    EXPECT_EQ(dashCount(path), c.dashes) << c.size.width();
    EXPECT_NEAR(path.length(), c.inked, 0.05) << c.size.width();
  }
}

TEST(DashedFrameItemTest, RoundedCornersKeepTheDashesOnTheOutline) {
  const QPainterPath path = DashedFrameItem::dashes({850, 386}, 24, 6, 4);
  QPainterPath outline;
  outline.addRoundedRect(*DashedFrameItem::outlineRect({850, 386}), 24, 24);
  const double length = outline.length();
  EXPECT_EQ(dashCount(path), static_cast<int>(std::ceil(length / 10)));
  const QRectF bounds = path.boundingRect();
  EXPECT_GE(bounds.left(), 0.5 - 1e-6);
  EXPECT_LE(bounds.right(), 849.5 + 1e-6);
}

TEST(DashedFrameItemTest, OnlyAChangedValueAsksForARepaint) {
  DashedFrameItem item;
  QSignalSpy changes(&item, &DashedFrameItem::frameChanged);
  item.setRadius(24);
  item.setDashLength(6);
  item.setGapLength(4);
  item.setStrokeWidth(1);
  item.setColor(QColor(0, 0, 0, 38));
  EXPECT_EQ(changes.count(), 0) << "the defaults are the guide's values";
  item.setGapLength(5);
  item.setColor(Qt::red);
  EXPECT_EQ(changes.count(), 2);
}

}  // namespace
}  // namespace dorvane
