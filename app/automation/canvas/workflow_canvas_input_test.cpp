// The real canvas in an offscreen window, driven by synthetic mouse, wheel and key events.
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "automation/canvas/workflow_canvas_controller.h"
#include "automation/canvas/workflow_canvas_geometry.h"
#include "automation/workflow/workflow_editor_state.h"
#include "automation/workflow/workflow_graph_controller.h"
#include "testing/rendered_screen.h"
#include "testing/virtual_clock.h"

namespace dorvane::canvas_input_tests {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;
namespace geo = workflow_canvas;

// Each test loads a graph, shows the canvas, sends events and then reads the result from the
// editor state. The window is null until show has run, so the helpers that send events or read
// items must come after it.
class CanvasInputTest : public ::testing::Test {
 protected:
  void load(QList<WorkflowNode> nodes, QList<WorkflowEdge> edges = {}, WorkflowViewport viewport = {}) {
    graph.replaceGraph(WorkflowGraph(1, u"w"_s, u"w"_s, std::move(nodes), std::move(edges), viewport, {}));
  }
  void show() {
    screen = RenderedScreen::load(u"WorkflowCanvas"_s,
                                  {.size = {900, 600}, .properties = {{u"controller"_s, QVariant::fromValue(&canvas)}}});
    // ASSERT_TRUE returns from the enclosing function on failure, which is why show is void.
    ASSERT_TRUE(screen->isReady());
    window = screen->window();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  }
  QPointF positionOf(const QString& id) const { return state.graph().findNode(id)->position(); }
  // Mouse events take whole pixels, so the mapped point is rounded. It uses the viewport of the
  // moment, so a point worked out before a pan or zoom is stale afterwards.
  QPoint onScreen(QPointF world) const { return geo::worldToScreen(world, state.graph().viewport()).toPoint(); }
  // A press, moves through the points and a release, as a user's drag.
  void drag(QPoint from, std::initializer_list<QPoint> through, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mousePress(window, Qt::LeftButton, modifiers, from);
    for (QPoint p : through) QTest::mouseMove(window, p);
    QTest::mouseRelease(window, Qt::LeftButton, modifiers, *(through.end() - 1));
  }
  // sendEvent delivers directly and returns after handling, so a test can check the state on the
  // next line. The repeat flag is set on both the press and the release.
  void sendKey(int key, bool autoRepeat = false) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(window, &release);
  }
  void wheel(QPoint at, int deltaY) {
    // The pixel delta stays empty and the movement goes into the angle delta, where 120 is one
    // notch of an ordinary wheel.
    QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &event);
  }
  int geometryBuilds() {
    // The frame has to be drawn before the counter is read, or a pending rebuild would be missed.
    screen->waitForFrame();
    return screen->item(u"workflowEdgeLayer"_s)->property("geometryBuilds").toInt();
  }

  // The order of these members matters. Each controller takes references to objects declared above
  // it, and destruction runs in reverse, so the screen goes away while the canvas controller it
  // was given still exists.
  testing::VirtualClock clock;
  WorkflowEditorState state{WorkflowTime::now(clock)};
  WorkflowGraphController graph{state, clock};
  WorkflowCanvasController canvas{state, graph};
  std::unique_ptr<RenderedScreen> screen;
  QQuickWindow* window = nullptr;
};

WorkflowEdge canvasEdge(const QString& id, const QString& from, const QString& to) {
  return {id, from, u"out"_s, to, u"in"_s};
}

TEST_F(CanvasInputTest, DraggingACardAtHalfScaleMovesItTwiceAsFarAndSnapsOnRelease) {
  load({WorkflowNode(u"a"_s, u"llm"_s, u"摘要"_s, {100, 40})}, {}, {0.5, 0, 0});
  show();
  const QPoint grab = onScreen({200, 90});  // the middle of the card
  // Both points are offsets from the grab point, so the total move is (33, 7), not the sum of the
  // two.
  drag(grab, {grab + QPoint(20, 0), grab + QPoint(33, 7)});
  // 33 × 7 screen units at scale 0.5 are 66 × 14 world units: (166, 54), snapped to (160, 60).
  EXPECT_EQ(positionOf(u"a"_s), QPointF(160, 60));
}

TEST_F(CanvasInputTest, ControlAndShiftClicksToggleAndAPlainClickSelectsOne) {
  load({WorkflowNode(u"a"_s, u"llm"_s, u""_s, {40, 40}), WorkflowNode(u"b"_s, u"llm"_s, u""_s, {400, 40}),
        WorkflowNode(u"c"_s, u"llm"_s, u""_s, {40, 300})});
  show();
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, onScreen({170, 90}));
  QTest::mouseClick(window, Qt::LeftButton, Qt::ControlModifier, onScreen({530, 90}));
  QTest::mouseClick(window, Qt::LeftButton, Qt::ShiftModifier, onScreen({170, 350}));
  EXPECT_EQ(state.selectedNodeIds(), QStringList({u"a"_s, u"b"_s, u"c"_s}));
  QTest::mouseClick(window, Qt::LeftButton, Qt::ControlModifier, onScreen({170, 90}));
  EXPECT_EQ(state.selectedNodeIds(), QStringList({u"b"_s, u"c"_s}));
  // b is already selected together with c here, so the plain click has to narrow the selection,
  // not merely add to it.
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, onScreen({530, 90}));
  EXPECT_EQ(state.selectedNodeIds(), QStringList({u"b"_s}));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(800, 550));  // the background
  EXPECT_TRUE(state.selectedNodeIds().isEmpty());
}

TEST_F(CanvasInputTest, AShiftDragDrawsALassoAndSelectsWhatItOverlaps) {
  load({WorkflowNode(u"a"_s, u"input"_s, u""_s, {40, 40}), WorkflowNode(u"b"_s, u"output"_s, u""_s, {300, 40}),
        WorkflowNode(u"c"_s, u"output"_s, u""_s, {600, 400})});
  show();
  // The press has to miss the cards. Card a ends at y = 96, or 114 with the hit margin, so (20,
  // 150) is background.
  QTest::mousePress(window, Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 150));
  QTest::mouseMove(window, QPoint(200, 100));
  QTest::mouseMove(window, QPoint(350, 60));
  screen->waitForFrame();
  QQuickItem* lasso = screen->item(u"workflowCanvasLasso"_s);
  EXPECT_TRUE(lasso->isVisible());
  // Read while the button is still down. The rectangle spans the press point and the latest move,
  // (20, 150) and (350, 60); the move in between leaves no trace.
  EXPECT_EQ(QRectF(lasso->x(), lasso->y(), lasso->width(), lasso->height()), QRectF(20, 60, 330, 90));
  screen->save(u"automation"_s, u"workflow_canvas_lasso"_s);
  QTest::mouseRelease(window, Qt::LeftButton, Qt::ShiftModifier, QPoint(350, 60));
  EXPECT_EQ(state.selectedNodeIds(), QStringList({u"a"_s, u"b"_s}));
  EXPECT_FALSE(state.lasso().has_value());
  // An unchanged viewport shows that the Shift drag did not pan the canvas as well.
  EXPECT_EQ(state.graph().viewport(), WorkflowViewport{});
}

TEST_F(CanvasInputTest, DeleteRemovesTheClickedEdgeAndTheNodesAndAHeldKeyActsOnce) {
  load({WorkflowNode(u"a"_s, u"input"_s, u""_s, {40, 40}), WorkflowNode(u"b"_s, u"llm"_s, u""_s, {300, 200}),
        WorkflowNode(u"c"_s, u"output"_s, u""_s, {700, 40}), WorkflowNode(u"d"_s, u"output"_s, u""_s, {700, 400})},
       {canvasEdge(u"ab"_s, u"a"_s, u"b"_s), canvasEdge(u"bc"_s, u"b"_s, u"c"_s),
        canvasEdge(u"bd"_s, u"b"_s, u"d"_s)});
  show();
  // The hit square of a→b sits on the midpoint of (188, 68) and (300, 250).
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, onScreen({244, 159}));
  EXPECT_EQ(state.selectedEdgeId(), u"ab"_s);
  // The Control click adds c while edge ab stays selected, so the next Delete has both to remove.
  QTest::mouseClick(window, Qt::LeftButton, Qt::ControlModifier, onScreen({770, 68}));
  EXPECT_EQ(state.selectedNodeIds(), QStringList({u"c"_s}));
  sendKey(Qt::Key_Delete);
  QStringList edges;
  for (const WorkflowEdge& edge : state.graph().edges()) edges.append(edge.id);
  // ab goes because it was selected and bc because its end c is removed; bd touches neither.
  EXPECT_EQ(edges, QStringList({u"bd"_s}));
  EXPECT_EQ(state.graph().nodes().size(), 3);

  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, onScreen({770, 428}));  // d
  QTest::mouseClick(window, Qt::LeftButton, Qt::ShiftModifier, onScreen({432, 250}));  // b
  sendKey(Qt::Key_Delete, true);  // a repeat of a held key: passed on
  // The repeat arrives while b and d are still selected, so a count of 3 shows that it was ignored
  // and not that there was nothing to delete.
  EXPECT_EQ(state.graph().nodes().size(), 3);
  sendKey(Qt::Key_Delete);
  sendKey(Qt::Key_Delete, true);
  sendKey(Qt::Key_Delete, true);
  ASSERT_EQ(state.graph().nodes().size(), 1);
  EXPECT_EQ(state.graph().nodes()[0].id(), u"a"_s);
}

TEST_F(CanvasInputTest, EscapeDuringAConnectionDragLeavesNothingToConnect) {
  load({WorkflowNode(u"a"_s, u"input"_s, u""_s, {40, 40}), WorkflowNode(u"b"_s, u"output"_s, u""_s, {400, 40})});
  show();
  // a's output dot (b, an output node, has none); the drag's end starts at a's output anchor (188, 68) and
  // moves with the pointer, so 212 to the right lands on b's input anchor (400, 68).
  QQuickItem* dot = qobject_cast<QQuickItem*>(screen->findAll(u"nodeOutputPort"_s).value(0));
  ASSERT_TRUE(dot && dot->isVisible());
  const QPoint port = dot->mapToScene({dot->width() / 2, dot->height() / 2}).toPoint();
  const QPoint target = port + QPoint(212, 0);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, port);
  QTest::mouseMove(window, port + QPoint(40, 0));
  QTest::mouseMove(window, target);
  // Without an active draft and b under the pointer, the checks after Escape would pass even if
  // the drag had never started.
  ASSERT_TRUE(state.draftConnection().has_value());
  EXPECT_EQ(state.hoverNodeId(), u"b"_s);
  screen->waitForFrame();
  screen->save(u"automation"_s, u"workflow_canvas_draft"_s);
  sendKey(Qt::Key_Escape);
  EXPECT_FALSE(state.draftConnection().has_value());
  // The button is still down after Escape. This release over b is the moment that would create the
  // edge.
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, target);
  EXPECT_TRUE(state.graph().edges().isEmpty());

  // Without Escape the same drag connects.
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, port);
  QTest::mouseMove(window, port + QPoint(40, 0));
  QTest::mouseMove(window, target);
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, target);
  EXPECT_EQ(state.graph().edges().size(), 1);
}

TEST_F(CanvasInputTest, PanAndZoomMoveTheWorldLayerAndBuildNoEdgeGeometry) {
  load({WorkflowNode(u"a"_s, u"input"_s, u""_s, {40, 40}), WorkflowNode(u"b"_s, u"llm"_s, u""_s, {300, 200})},
       {canvasEdge(u"ab"_s, u"a"_s, u"b"_s)});
  show();
  // The baseline is taken after the first frame, so the initial build is not counted against the
  // pan and zoom.
  const int builds = geometryBuilds();
  EXPECT_GE(builds, 1);
  QQuickItem* grid = screen->item(u"workflowCanvasGrid"_s);
  // The scene position of the grid's origin is compared again after the pan and zoom, to show that
  // the grid item itself stays put.
  const QPointF gridBefore = grid->mapToScene({0, 0});

  // The drag starts right of card b, which ends at x = 564, so it moves the canvas and not a card.
  drag(QPoint(800, 500), {QPoint(790, 500), QPoint(780, 493)});  // a pan of (−20, −7)
  EXPECT_EQ(state.graph().viewport(), (WorkflowViewport{1, -20, -7}));
  wheel(QPoint(450, 300), -120);
  wheel(QPoint(450, 300), -120);
  // onScreen is called after the two zoom steps, so the point still falls on card a, which covers
  // (40, 40) to (188, 96).
  wheel(onScreen({100, 60}), 120);  // over a card: still a zoom step
  // Two steps in and one out give about 1.0731. The tolerance absorbs rounding from the repeated
  // multiplication.
  EXPECT_NEAR(state.graph().viewport().scale, 1.08 * 1.08 * 0.92, 1e-12);
  EXPECT_EQ(geometryBuilds(), builds);
  EXPECT_EQ(grid->mapToScene({0, 0}), gridBefore);
  screen->save(u"automation"_s, u"workflow_canvas_panned_zoomed"_s);

  // Moving a node does change the edge's shape. Exactly one more build shows that the counter
  // reacts, so the equal counts above mean something.
  canvas.nodeDragUpdate(u"b"_s, 10, 0);
  EXPECT_EQ(geometryBuilds(), builds + 1);
}

}  // namespace dorvane::canvas_input_tests
