/*
 * Checks the geometry functions by value, with no window or event loop. Most tests walk a table of
 * cases placed on or just beside a boundary, such as a half grid step, a hit margin or a touching
 * side, because that is where a changed comparison or rounding rule would show. Expected numbers
 * are written out instead of being computed from the header's constants, so changing a card size,
 * margin or colour means updating the tables here as well.
 */
#include "automation/canvas/workflow_canvas_geometry.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane::workflow_canvas::geometry_tests {

using namespace Qt::StringLiterals;

TEST(WorkflowCanvasGeometryTest, NodeTableByLowercasedTypeWithGreyFallback) {
  struct Case {
    QString type;
    QSizeF size;
    QString label;
    QColor accent;
  };
  const Case cases[] = {
      {u"input"_s, {148, 56}, u"输入"_s, QColor(0x4C, 0x6F, 0xFF)},
      {u"output"_s, {148, 56}, u"输出"_s, QColor(0x06, 0xC2, 0x70)},
      {u"llm"_s, {264, 100}, u"大模型"_s, QColor(0x7A, 0x5A, 0xF8)},
      {u"LLM"_s, {264, 100}, u"大模型"_s, QColor(0x7A, 0x5A, 0xF8)},
      {u"Code"_s, {264, 100}, u"代码节点"_s, QColor(0x02, 0x84, 0xC7)},
      // Any other type keeps its own text as the label, not lowercased.
      {u"Filter"_s, {184, 88}, u"Filter"_s, QColor(0x66, 0x70, 0x85)},
      {QString(), {184, 88}, QString(), QColor(0x66, 0x70, 0x85)},
  };
  for (const Case& c : cases) {
    // Puts the type text into each failure message, since the three checks below do not print it
    // themselves.
    SCOPED_TRACE(c.type.toStdString());
    EXPECT_EQ(nodeSize(c.type), c.size);
    EXPECT_EQ(typeLabel(c.type), c.label);
    EXPECT_EQ(typeAccent(c.type), c.accent);
  }
}

TEST(WorkflowCanvasGeometryTest, AnchorsSitMidwayUpTheSideEdges) {
  // An llm card is 264 × 100, so the anchors are at y = 40 + 50 = 90 and the right edge is at x =
  // 100 + 264 = 364.
  EXPECT_EQ(inputAnchor({100, 40}, u"llm"_s), QPointF(100, 90));
  EXPECT_EQ(outputAnchor({100, 40}, u"llm"_s), QPointF(364, 90));
  EXPECT_EQ(outputAnchor({-10, 0}, u"input"_s), QPointF(138, 28));
}

TEST(WorkflowCanvasGeometryTest, SnapsToTwentyWithHalvesAwayFromZero) {
  // The half steps tell rounding rules apart. Half-to-even would send 10 to 0 and 50 to 40, and
  // floor(x + 0.5) would send −10 to 0 and −50 to −40.
  const std::pair<double, double> cases[] = {
      {0, 0},    {9.99, 0},  {10, 20},   {-10, -20}, {-9.99, 0}, {29.9, 20},
      {30, 40},  {-30, -40}, {133, 140}, {47, 40},   {50, 60},   {-50, -60},
  };
  // Exact comparison works because the results are whole multiples of 20. −9.99 gives negative
  // zero, which equals 0.
  for (const auto& [value, expected] : cases) EXPECT_EQ(snap(value), expected) << value;
  EXPECT_EQ(snapOffset({133, 47}), QPointF(140, 40));
}

TEST(WorkflowCanvasGeometryTest, HitMarginIsEighteenAndHalfOpen) {
  const QRectF box = nodeBox({100, 100}, u"input"_s);  // 148 × 56: right 248, bottom 156
  struct Case {
    QPointF point;
    bool hit;
  };
  // With the margin the hit area runs from 82 to 266 in x and from 82 to 174 in y.
  const Case cases[] = {
      {{82, 100}, true},       // left − 18 is inside
      {{81.99, 100}, false},   //
      {{265.99, 100}, true},   // just short of right + 18
      {{266, 100}, false},     // right + 18 is outside
      {{100, 82}, true},       // top − 18
      {{100, 174}, false},     // bottom + 18
      {{100, 173.99}, true},   //
      {{90, 128}, true},       // 10 left of the card
  };
  for (const Case& c : cases) EXPECT_EQ(nodeHit(box, c.point), c.hit) << c.point.x() << "," << c.point.y();
}

TEST(WorkflowCanvasGeometryTest, LassoOverlapNeedsSharedAreaNotATouchingSide) {
  const QRectF box(100, 100, 148, 56);
  struct Case {
    QRectF lasso;
    bool overlaps;
  };
  // The box ends at x = 248 and y = 156. The last row relies on spannedRect putting the corners in
  // order: with left at 400 and right at 0 the overlap test would fail.
  const Case cases[] = {
      {spannedRect({0, 0}, {100, 200}), false},      // right side on the box's left edge
      {spannedRect({0, 0}, {100.5, 200}), true},     // a sliver in
      {spannedRect({248, 0}, {400, 200}), false},    // left side on the box's right edge
      {spannedRect({0, 156}, {400, 300}), false},    // top on the box's bottom edge
      {spannedRect({120, 110}, {130, 120}), true},   // inside the box
      {spannedRect({400, 300}, {0, 0}), true},       // dragged up and left, covering it
  };
  for (const Case& c : cases) EXPECT_EQ(lassoOverlaps(c.lasso, box), c.overlaps) << c.lasso.left() << "," << c.lasso.right();
}

TEST(WorkflowCanvasGeometryTest, SpannedRectTakesTheCornersEitherWayRound) {
  EXPECT_EQ(spannedRect({10, 50}, {0, 20}), QRectF(QPointF(0, 20), QPointF(10, 50)));
}

TEST(WorkflowCanvasGeometryTest, ControlPointsReachAtLeastFortyOut) {
  struct Case {
    QPointF start;
    QPointF end;
    double c;
  };
  const Case cases[] = {
      {{0, 0}, {0, 200}, 40},      // straight below: still 40 to each side
      {{0, 0}, {50, 0}, 40},       // 0.45 × 50 = 22.5 is raised to 40
      {{0, 0}, {200, 30}, 90},     // 0.45 × 200
      {{300, 0}, {100, 30}, 90},   // target to the left: an S, same distance
  };
  for (const Case& c : cases) {
    const LinkCurve curve = linkCurve(c.start, c.end);
    EXPECT_EQ(curve.control1, QPointF(c.start.x() + c.c, c.start.y()));
    EXPECT_EQ(curve.control2, QPointF(c.end.x() - c.c, c.end.y()));
    // At t = 0 and t = 1 the control points have zero weight, so the curve meets its anchors
    // whatever the control distance is.
    EXPECT_EQ(curvePoint(curve, 0), c.start);
    EXPECT_EQ(curvePoint(curve, 1), c.end);
  }
}

TEST(WorkflowCanvasGeometryTest, EdgeTargetSitsOnTheStraightMidpoint) {
  // The midpoint is (200, 140), and half of 28 is taken off each coordinate. In the next check
  // both anchors coincide and the square keeps its full size.
  EXPECT_EQ(edgeTargetRect({300, 100}, {100, 180}), QRectF(186, 126, 28, 28));
  EXPECT_EQ(edgeTargetRect({0, 0}, {0, 0}), QRectF(-14, -14, 28, 28));
}

TEST(WorkflowCanvasGeometryTest, ArrowHeadPointsRightFromTheTip) {
  const auto head = arrowHead({50, 20});
  EXPECT_EQ(head[0], QPointF(51, 20));
  // QPointF's == tolerates tiny rounding errors, so the result of 20 − 3.6 can be compared with
  // 16.4 directly.
  EXPECT_EQ(head[1], QPointF(44.5, 16.4));
  EXPECT_EQ(head[2], QPointF(44.5, 23.6));
}

TEST(WorkflowCanvasGeometryTest, EdgeColourBySelectionThenTargetStatus) {
  const QColor red(0xD9, 0x2D, 0x20), orange(0xF7, 0x90, 0x09), green(0x12, 0xB7, 0x6A), blue(0x61, 0x77, 0xFF);
  struct Case {
    bool selected;
    bool hovered;
    QString status;
    EdgeStyle style;
  };
  // The selected rows carry a status of their own to show that red wins over green and orange. The
  // hovered row without selection gets the wide line but keeps the 0.2 halo.
  const Case cases[] = {
      {false, false, QString(), {blue, 2.2, 0.2, 5.2}},
      {false, false, u"idle"_s, {blue, 2.2, 0.2, 5.2}},
      {false, false, u"running"_s, {orange, 2.2, 0.2, 5.2}},
      {false, false, u"success"_s, {green, 2.2, 0.2, 5.2}},
      {false, false, u"failed"_s, {red, 2.2, 0.2, 5.2}},
      {true, false, u"success"_s, {red, 3, 0.35, 6}},
      {false, true, QString(), {blue, 3, 0.2, 6}},
      {true, true, u"running"_s, {red, 3, 0.35, 6}},
  };
  for (const Case& c : cases) {
    const EdgeStyle style = edgeStyle(c.selected, c.hovered, c.status);
    EXPECT_EQ(style.color, c.style.color) << c.selected << c.hovered << c.status.toStdString();
    // The fields are compared one by one because EdgeStyle's == is exact on doubles, while the
    // halo width is a sum, 2.2 + 3, that may differ from 5.2 in the last bits.
    EXPECT_DOUBLE_EQ(style.width, c.style.width);
    EXPECT_DOUBLE_EQ(style.haloOpacity, c.style.haloOpacity);
    EXPECT_DOUBLE_EQ(style.haloWidth, c.style.haloWidth);
  }
}

TEST(WorkflowCanvasGeometryTest, MajorDotsEveryFifthRowAndColumnFromTheOrigin) {
  EXPECT_TRUE(isMajorGridDot(0, 0));
  EXPECT_TRUE(isMajorGridDot(5, 10));
  // One index that is a multiple of 5 is not enough.
  EXPECT_FALSE(isMajorGridDot(5, 1));
  EXPECT_FALSE(isMajorGridDot(4, 0));
}

TEST(WorkflowCanvasGeometryTest, WheelStepsByTheSignOnly) {
  // The size of the delta has no effect, so −0.1 zooms as far as −500. Zero counts as a step out.
  EXPECT_DOUBLE_EQ(zoomFactorForWheel(-0.1), 1.08);
  EXPECT_DOUBLE_EQ(zoomFactorForWheel(-500), 1.08);
  EXPECT_DOUBLE_EQ(zoomFactorForWheel(0), 0.92);
  EXPECT_DOUBLE_EQ(zoomFactorForWheel(120), 0.92);
}

}  // namespace dorvane::workflow_canvas::geometry_tests
