/*
 * Drives the canvas controller by the calls the canvas makes and checks the editor state, the
 * graph, the row models and the edge scene that result. The state and the graph controller are the
 * real ones, so each test covers the whole path from input through the change signals to the
 * refreshed rows. A test loads a small graph, sends taps, drags, wheel steps or keys, and
 * compares. Expected points are worked out by hand from the card sizes, for instance 264 × 100 for
 * an llm card, and from the anchors at half a card's height.
 */
#include "automation/canvas/workflow_canvas_controller.h"

#include <gtest/gtest.h>

#include "automation/canvas/workflow_canvas_geometry.h"
#include "automation/canvas/workflow_canvas_rows_model.h"
#include "automation/workflow/workflow_editor_state.h"
#include "automation/workflow/workflow_graph_controller.h"
#include "testing/qt_printers.h"
#include "testing/row_signal_log.h"
#include "testing/virtual_clock.h"

namespace dorvane::canvas_controller_tests {

using namespace Qt::StringLiterals;
namespace geo = workflow_canvas;

// Uses the port names "out" and "in"; the controller starts its drafts from "out" as well.
WorkflowEdge edgeBetween(const QString& id, const QString& from, const QString& to) {
  return {id, from, u"out"_s, to, u"in"_s};
}

// The editor cells, the graph controller and the canvas controller over a graph of the test's making.
class CanvasControllerTest : public ::testing::Test {
 protected:
  // Replaces the graph through the graph controller, after the canvas was built, so the rows and
  // the scene follow by way of the change signal. A test may call it again to start over with a
  // new graph.
  void load(QList<WorkflowNode> nodes, QList<WorkflowEdge> edges = {}, WorkflowViewport viewport = {}) {
    graph.replaceGraph(WorkflowGraph(1, u"w"_s, u"w"_s, std::move(nodes), std::move(edges), viewport, {}));
  }
  // The id must be in the graph: the found pointer is used without a check.
  QPointF positionOf(const QString& id) const { return state.graph().findNode(id)->position(); }
  QStringList edgeIds() const {
    QStringList ids;
    for (const WorkflowEdge& edge : state.graph().edges()) ids.append(edge.id);
    return ids;
  }
  QStringList nodeIds() const {
    QStringList ids;
    for (const WorkflowNode& node : state.graph().nodes()) ids.append(node.id());
    return ids;
  }
  // Drags a connection out of `from` so that its end lands on `end` (world units).
  void dragConnectionTo(const QString& from, QPointF end) {
    canvas.outputPortDragStart(from);
    // The drag update divides its movement by the scale, so the world distance is multiplied by it
    // here. `from` must exist, or there is no draft to read the pointer from.
    const QPointF move = (end - state.draftConnection()->pointer) * state.graph().viewport().scale;
    canvas.outputPortDragUpdate(from, move.x(), move.y());
    canvas.outputPortDragEnd(from);
  }

  // The order of these members matters: each one is built from those above it and is destroyed
  // before them, as the canvas holds references to the state and the graph controller.
  testing::VirtualClock clock;
  WorkflowEditorState state{WorkflowTime::now(clock)};
  WorkflowGraphController graph{state, clock};
  WorkflowCanvasController canvas{state, graph};
};

TEST_F(CanvasControllerTest, ScreenAndWorldMapThroughTheViewport) {
  struct Case {
    WorkflowViewport viewport;
    QPointF screen;
    QPointF world;
  };
  // Third case: (140 - 100) / 2 = 20 and (0 + 20) / 2 = 10. The offset is taken off before
  // dividing by the scale.
  const Case cases[] = {
      {{1, 0, 0}, {30, 40}, {30, 40}},
      {{0.5, 0, 0}, {30, 40}, {60, 80}},
      {{2, 100, -20}, {140, 0}, {20, 10}},
      {{0.25, -50, 50}, {-50, 50}, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(geo::screenToWorld(c.screen, c.viewport), c.world);
    EXPECT_EQ(geo::worldToScreen(c.world, c.viewport), c.screen);
  }
}

// The world point under the pointer must be the same before and after a zoom, within rounding.
TEST_F(CanvasControllerTest, ZoomKeepsThePointUnderThePointerAndStopsAtTheLimits) {
  const WorkflowViewport start{1.2, 35, -12};
  const QPointF focus(410, 230);
  const QPointF worldUnderFocus = geo::screenToWorld(focus, start);
  for (double factor : {1.08, 0.92}) {
    const WorkflowViewport zoomed = geo::zoomAt(focus, start, factor);
    EXPECT_DOUBLE_EQ(zoomed.scale, 1.2 * factor);
    const QPointF after = geo::screenToWorld(focus, zoomed);
    EXPECT_NEAR(after.x(), worldUnderFocus.x(), 1e-9);
    EXPECT_NEAR(after.y(), worldUnderFocus.y(), 1e-9);
  }
  // 2.4 × 1.08 = 2.592 is cut to 2.5, and 0.26 × 0.92 = 0.2392 is raised to 0.25.
  EXPECT_DOUBLE_EQ(geo::zoomAt(focus, {2.4, 0, 0}, 1.08).scale, 2.5);
  EXPECT_DOUBLE_EQ(geo::zoomAt(focus, {0.26, 0, 0}, 0.92).scale, 0.25);
  const WorkflowViewport atMax{2.5, 13, 17};
  const WorkflowViewport atMin{0.25, -13, 7};
  // At a limit the whole viewport stays the same, offsets included; otherwise the canvas would
  // drift while the scale stands still.
  EXPECT_EQ(geo::zoomAt(focus, atMax, 1.08), atMax);
  EXPECT_EQ(geo::zoomAt(focus, atMin, 0.92), atMin);
}

TEST_F(CanvasControllerTest, WheelZoomsOneStepAboutThePointerOverANode) {
  load({WorkflowNode(u"a"_s, u"llm"_s, u"A"_s, {100, 100})});
  const QPointF pointer(150, 130);  // over the card
  const QPointF world = geo::screenToWorld(pointer, state.graph().viewport());
  // The viewport starts at scale 1 without offset. Keeping (150, 130) in place at scale 1.08 takes
  // the offset to (-12, -10.4).
  canvas.wheel(pointer, -480);  // a big delta is still one step
  EXPECT_DOUBLE_EQ(canvas.scale(), 1.08);
  EXPECT_EQ(canvas.findNodeAt(geo::screenToWorld(pointer, state.graph().viewport())), u"a"_s);
  const QPointF after = geo::screenToWorld(pointer, state.graph().viewport());
  EXPECT_NEAR(after.x(), world.x(), 1e-9);
  EXPECT_NEAR(after.y(), world.y(), 1e-9);
  // A delta of zero counts as a step outwards.
  canvas.wheel(pointer, 0);
  EXPECT_DOUBLE_EQ(canvas.scale(), 1.08 * 0.92);
}

TEST_F(CanvasControllerTest, FindsTheTopmostCardWithinTheMargin) {
  // The boxes are x 0 to 264, y 0 to 100 for the first card and x 100 to 248, y 50 to 106 for the
  // second. The margin adds 18 on each side, so x = -18 still hits and -18.5 does not.
  load({WorkflowNode(u"under"_s, u"llm"_s, u""_s, {0, 0}), WorkflowNode(u"over"_s, u"input"_s, u""_s, {100, 50})});
  EXPECT_EQ(canvas.findNodeAt({120, 60}), u"over"_s);   // both boxes hold it: the later card is on top
  EXPECT_EQ(canvas.findNodeAt({-18, 0}), u"under"_s);   // margin, inclusive on the left
  EXPECT_EQ(canvas.findNodeAt({266, 200}), std::nullopt);
  EXPECT_EQ(canvas.findNodeAt({-18.5, 0}), std::nullopt);
}

TEST_F(CanvasControllerTest, DropRadiusTwentyTwoSkipsTheSourceAndPrefersTheNearest) {
  // Input anchors: b (300, 128), c (300, 158), own anchor of a at (0, 28).
  load({WorkflowNode(u"a"_s, u"input"_s, u""_s, {0, 0}), WorkflowNode(u"b"_s, u"output"_s, u""_s, {300, 100}),
        WorkflowNode(u"c"_s, u"output"_s, u""_s, {300, 130})});
  struct Case {
    QPointF point;
    std::optional<QString> target;
  };
  // The point (300, 150) is exactly 22 from b, which is already too far, and 8 from c. In the tie
  // at (300, 143) both anchors are 15 away.
  const Case cases[] = {
      {{279, 128}, u"b"_s},         // 21 away
      {{278, 128}, std::nullopt},   // exactly 22
      {{300, 140}, u"b"_s},         // 12 from b, 18 from c
      {{300, 143}, u"b"_s},         // a tie: the earlier node
      {{300, 150}, u"c"_s},
      {{0, 28}, std::nullopt},      // on a's own input anchor
  };
  for (const Case& c : cases) EXPECT_EQ(canvas.findInputTargetNodeId(u"a"_s, c.point), c.target) << c.point.y();
}

TEST_F(CanvasControllerTest, ReleasingAConnectionConnectsWithinTwentyOneAndNotAtTwentyTwo) {
  // Each round loads a fresh graph, so the edge count starts from zero. The drop lands left of b's
  // input anchor at (300, 128) by the given distance.
  for (const auto& [distance, connects] : {std::pair{21.0, true}, std::pair{22.0, false}}) {
    load({WorkflowNode(u"a"_s, u"input"_s, u""_s, {0, 0}), WorkflowNode(u"b"_s, u"output"_s, u""_s, {300, 100})});
    dragConnectionTo(u"a"_s, {300 - distance, 128});
    EXPECT_EQ(state.graph().edges().size(), connects ? 1 : 0) << distance;
    // The draft and the hover mark go away after a miss just as after a connection.
    EXPECT_FALSE(state.draftConnection().has_value());
    EXPECT_FALSE(state.hoverNodeId().has_value());
  }
}

TEST_F(CanvasControllerTest, ADropNearTheSourcesOwnInputTakesTheOtherNode) {
  // b's anchor is about 12.8 from the drop point, inside the radius, so leaving out the source
  // lets b win although it is farther away.
  load({WorkflowNode(u"a"_s, u"code"_s, u""_s, {0, 0}), WorkflowNode(u"b"_s, u"output"_s, u""_s, {-10, 30})});
  // a's own input anchor (0, 50) is nearer than b's (-10, 58), but a node never connects to itself.
  dragConnectionTo(u"a"_s, {0, 50});
  ASSERT_EQ(state.graph().edges().size(), 1);
  EXPECT_EQ(state.graph().edges()[0].toNodeId, u"b"_s);
}

TEST_F(CanvasControllerTest, ADragShowsTheHoveredInputTargetOnItsCard) {
  load({WorkflowNode(u"a"_s, u"input"_s, u""_s, {0, 0}), WorkflowNode(u"b"_s, u"output"_s, u""_s, {300, 100})});
  auto* rows = static_cast<WorkflowCanvasRowsModel*>(canvas.nodesModel());
  canvas.outputPortDragStart(u"a"_s);
  EXPECT_EQ(state.draftConnection()->pointer, QPointF(148, 28));
  // The drag starts at the output anchor (148, 28). The end is about 5.4 from b's input anchor at
  // (300, 128), well inside the radius.
  canvas.outputPortDragUpdate(u"a"_s, 150, 95);  // end at (298, 123)
  EXPECT_EQ(state.hoverNodeId(), u"b"_s);
  // Row 1 is b, as the rows follow the node order.
  EXPECT_TRUE(rows->get(1).value(u"connectTarget"_s).toBool());
  EXPECT_FALSE(rows->get(0).value(u"connectTarget"_s).toBool());
}

TEST_F(CanvasControllerTest, ConnectingIntoATakenInputReplacesItsEdge) {
  load({WorkflowNode(u"a"_s, u"input"_s, u""_s, {0, 0}), WorkflowNode(u"b"_s, u"input"_s, u""_s, {0, 200}),
        WorkflowNode(u"c"_s, u"output"_s, u""_s, {400, 100})},
       {edgeBetween(u"e1"_s, u"a"_s, u"c"_s)});
  // Lands exactly on c's input anchor, which the edge from a already uses. One edge remains, and
  // it comes from b.
  dragConnectionTo(u"b"_s, {400, 128});
  ASSERT_EQ(state.graph().edges().size(), 1);
  EXPECT_EQ(state.graph().edges()[0].fromNodeId, u"b"_s);
}

// Covers connecting by two taps, where the draft outlives the first tap and waits for an input.
TEST_F(CanvasControllerTest, AnOutputTapThenAnInputTapConnectsAndARefusalKeepsTheDraft) {
  load({WorkflowNode(u"a"_s, u"input"_s, u""_s, {0, 0}), WorkflowNode(u"b"_s, u"output"_s, u""_s, {300, 0})});
  canvas.outputPortTap(u"a"_s);
  ASSERT_TRUE(state.draftConnection().has_value());
  EXPECT_EQ(state.draftConnection()->pointer, QPointF(148, 28));  // drawn from the anchor to itself
  canvas.inputPortTap(u"a"_s);  // itself: refused
  EXPECT_TRUE(state.draftConnection().has_value());
  EXPECT_TRUE(state.graph().edges().isEmpty());
  canvas.inputPortTap(u"b"_s);
  EXPECT_FALSE(state.draftConnection().has_value());
  EXPECT_EQ(state.graph().edges().size(), 1);
  canvas.inputPortTap(u"b"_s);  // no draft: nothing
  EXPECT_EQ(state.graph().edges().size(), 1);
}

TEST_F(CanvasControllerTest, EscapeMidConnectionDropsTheDraftAndTheDragEndConnectsNothing) {
  load({WorkflowNode(u"a"_s, u"input"_s, u""_s, {0, 0}), WorkflowNode(u"b"_s, u"output"_s, u""_s, {300, 100})});
  canvas.nodeTap(u"b"_s, 0);
  // Starting a connection leaves the selection alone, so Escape has both a selected node and a
  // draft to clear.
  canvas.outputPortDragStart(u"a"_s);
  // The end is at (298, 128), 2 away from b's anchor: without Escape, the release would connect.
  canvas.outputPortDragUpdate(u"a"_s, 150, 100);
  EXPECT_TRUE(canvas.key(Qt::Key_Escape, false));
  EXPECT_FALSE(state.draftConnection().has_value());
  EXPECT_TRUE(state.selectedNodeIds().isEmpty());
  // The pointer is still down after Escape, so the rest of the drag arrives. It must not bring the
  // draft back.
  canvas.outputPortDragUpdate(u"a"_s, 1, 0);
  canvas.outputPortDragEnd(u"a"_s);
  EXPECT_TRUE(state.graph().edges().isEmpty());
  EXPECT_FALSE(state.draftConnection().has_value());
}

TEST_F(CanvasControllerTest, PlainTapSelectsOneAndModifiersToggle) {
  load({WorkflowNode(u"a"_s, u"llm"_s, u""_s, {0, 0}), WorkflowNode(u"b"_s, u"llm"_s, u""_s, {400, 0}),
        WorkflowNode(u"c"_s, u"llm"_s, u""_s, {800, 0})},
       {edgeBetween(u"e"_s, u"a"_s, u"b"_s)});
  // The edge is selected first, because an edge tap clears the node selection.
  canvas.edgeTap(u"e"_s);
  canvas.nodeTap(u"a"_s, Qt::ControlModifier);
  canvas.nodeTap(u"b"_s, Qt::ShiftModifier);
  canvas.nodeTap(u"c"_s, Qt::ControlModifier);
  // The ids stand in the order they were tapped, whichever of the two modifiers was used.
  EXPECT_EQ(state.selectedNodeIds(), QStringList({u"a"_s, u"b"_s, u"c"_s}));
  EXPECT_EQ(state.selectedEdgeId(), u"e"_s);  // toggling keeps the edge
  canvas.nodeTap(u"a"_s, Qt::ShiftModifier);
  EXPECT_EQ(state.selectedNodeIds(), QStringList({u"b"_s, u"c"_s}));
  // A plain tap on a card that is already selected leaves just that card and lets go of the edge.
  canvas.nodeTap(u"c"_s, 0);
  EXPECT_EQ(state.selectedNodeIds(), QStringList({u"c"_s}));
  EXPECT_FALSE(state.selectedEdgeId().has_value());
  canvas.edgeTap(u"e"_s);
  EXPECT_TRUE(state.selectedNodeIds().isEmpty());
}

TEST_F(CanvasControllerTest, BackgroundTapClearsSelectionAndDraft) {
  load({WorkflowNode(u"a"_s, u"input"_s, u""_s, {0, 0}), WorkflowNode(u"b"_s, u"output"_s, u""_s, {300, 0})},
       {edgeBetween(u"e"_s, u"a"_s, u"b"_s)});
  canvas.nodeTap(u"a"_s, 0);
  // Clears a again; the Shift tap on b then adds a node beside the selected edge. With the draft
  // from the output tap, all three are set when the background is tapped.
  canvas.edgeTap(u"e"_s);
  canvas.nodeTap(u"b"_s, Qt::ShiftModifier);
  canvas.outputPortTap(u"a"_s);
  canvas.backgroundTap();
  EXPECT_TRUE(state.selectedNodeIds().isEmpty());
  EXPECT_FALSE(state.selectedEdgeId().has_value());
  EXPECT_FALSE(state.draftConnection().has_value());
}

// The cases run in order on one selection: a case that overlaps nothing expects the result of the
// case before it, and the first expects c from the tap.
TEST_F(CanvasControllerTest, LassoReplacesTheSelectionOnlyWhenItOverlapsSomething) {
  // At scale 0.5 the cards (264 × 100 world) are 132 × 50 on screen: a at screen (0, 0), b at (200, 0), c at
  // (400, 0).
  load({WorkflowNode(u"a"_s, u"llm"_s, u""_s, {0, 0}), WorkflowNode(u"b"_s, u"llm"_s, u""_s, {400, 0}),
        WorkflowNode(u"c"_s, u"llm"_s, u""_s, {800, 0})},
       {}, {0.5, 0, 0});
  canvas.nodeTap(u"c"_s, 0);
  struct Case {
    QPointF from;
    QPointF to;
    QStringList selection;
  };
  // In world units the second lasso covers x 240 to 500, y 80 to 120, and starts 2 below b's hit
  // margin, which ends at y = 118. The third ends at x = 400, where b begins, and sharing an edge
  // is no overlap. The last meets c in a corner of 2 × 2 units.
  const Case cases[] = {
      {{100, 300}, {500, 200}, {u"c"_s}},             // empty space: unchanged
      {{250, 60}, {120, 40}, {u"a"_s, u"b"_s}},       // partly over a and b, dragged up and left
      {{140, 90}, {200, 40}, {u"a"_s, u"b"_s}},       // right side exactly on b's left edge: touches only
      {{560, 80}, {531, 49}, {u"c"_s}},               // a sliver of c's corner
  };
  for (const Case& c : cases) {
    canvas.backgroundDragStart(c.from, Qt::ShiftModifier);
    canvas.backgroundDragUpdate(c.to);
    // During the drag the rectangle is in screen units, with its corners put in order.
    EXPECT_EQ(canvas.lassoRect(), geo::spannedRect(c.from, c.to));
    canvas.backgroundDragEnd();
    EXPECT_FALSE(state.lasso().has_value());
    EXPECT_EQ(state.selectedNodeIds(), c.selection) << c.from.x() << "," << c.from.y();
  }
  EXPECT_DOUBLE_EQ(canvas.offsetX(), 0);  // a lasso never pans
}

TEST_F(CanvasControllerTest, BackgroundDragPansUnlessItStartsNearACard) {
  load({WorkflowNode(u"a"_s, u"llm"_s, u""_s, {100, 100})});
  // The card's margin of 18 covers this point, so the drag counts as starting on the card and
  // neither pans nor draws a lasso.
  canvas.backgroundDragStart({90, 150}, 0);  // 10 left of the card
  canvas.backgroundDragUpdate({120, 170});
  canvas.backgroundDragEnd();
  EXPECT_EQ(state.graph().viewport(), WorkflowViewport{});
  EXPECT_FALSE(state.lasso().has_value());

  // The same holds with a modifier: the check for a card comes before the choice between lasso and
  // pan.
  canvas.backgroundDragStart({90, 150}, Qt::ControlModifier);
  canvas.backgroundDragUpdate({20, 20});
  EXPECT_FALSE(state.lasso().has_value());
  canvas.backgroundDragEnd();

  // Clear of the card. The steps (7, 0) and (3, -5) add up to the offset (10, -5), which shows
  // that no step is counted twice.
  canvas.backgroundDragStart({10, 10}, 0);
  canvas.backgroundDragUpdate({17, 10});
  canvas.backgroundDragUpdate({20, 5});
  canvas.backgroundDragEnd();
  EXPECT_EQ(state.graph().viewport(), (WorkflowViewport{1, 10, -5}));
}

TEST_F(CanvasControllerTest, NodeDragMovesByScreenOverScaleAndSnapsOnRelease) {
  load({WorkflowNode(u"a"_s, u"llm"_s, u""_s, {107, 33}), WorkflowNode(u"b"_s, u"llm"_s, u""_s, {400, 0})}, {},
       {0.5, 0, 0});
  canvas.nodeTap(u"b"_s, 0);
  canvas.nodeTap(u"a"_s, Qt::ControlModifier);
  // At scale 0.5 the movement (13, 7) is (26, 14) in world units, so (107, 33) becomes (133, 47).
  canvas.nodeDragUpdate(u"a"_s, 13, 7);
  EXPECT_EQ(positionOf(u"a"_s), QPointF(133, 47));  // unsnapped while the drag lasts
  EXPECT_EQ(positionOf(u"b"_s), QPointF(400, 0));   // only the dragged node moves
  canvas.nodeDragEnd(u"a"_s);
  // The nearest multiples of 20 to 133 and 47.
  EXPECT_EQ(positionOf(u"a"_s), QPointF(140, 40));
  // Dragging does not change the selection, even when several cards are selected.
  EXPECT_EQ(state.selectedNodeIds(), QStringList({u"b"_s, u"a"_s}));
}

TEST_F(CanvasControllerTest, ASnappedNodeIsNotMovedAgainOnRelease) {
  load({WorkflowNode(u"a"_s, u"llm"_s, u""_s, {140, 40})});
  const WorkflowTime stamped = state.graph().updatedAt();
  // The clock moves on so that a needless move would show up as a later update time.
  clock.advance(std::chrono::seconds(1));
  canvas.nodeDragEnd(u"a"_s);
  EXPECT_EQ(state.graph().updatedAt(), stamped);
}

TEST_F(CanvasControllerTest, DeleteRemovesTheSelectedEdgeAndNodesOnceAndPassesRepeatsOn) {
  load({WorkflowNode(u"a"_s, u"input"_s, u""_s, {0, 0}), WorkflowNode(u"b"_s, u"llm"_s, u""_s, {300, 0}),
        WorkflowNode(u"c"_s, u"llm"_s, u""_s, {700, 0}), WorkflowNode(u"d"_s, u"output"_s, u""_s, {1100, 0})},
       {edgeBetween(u"ab"_s, u"a"_s, u"b"_s), edgeBetween(u"bc"_s, u"b"_s, u"c"_s),
        edgeBetween(u"cd"_s, u"c"_s, u"d"_s)});
  // The edge tap comes first, since it would clear the nodes; the two Ctrl taps then keep the edge
  // selected.
  canvas.edgeTap(u"ab"_s);
  canvas.nodeTap(u"c"_s, Qt::ControlModifier);
  canvas.nodeTap(u"d"_s, Qt::ControlModifier);
  EXPECT_TRUE(canvas.key(Qt::Key_Delete, false));
  EXPECT_EQ(nodeIds(), QStringList({u"a"_s, u"b"_s}));
  // ab goes as the selected edge, while bc and cd go because they end at removed nodes.
  EXPECT_TRUE(edgeIds().isEmpty());
  EXPECT_FALSE(state.selectedEdgeId().has_value());
  EXPECT_TRUE(state.selectedNodeIds().isEmpty());

  canvas.nodeTap(u"b"_s, 0);
  EXPECT_FALSE(canvas.key(Qt::Key_Delete, true));  // a repeat of the held key
  EXPECT_EQ(nodeIds(), QStringList({u"a"_s, u"b"_s}));
  EXPECT_TRUE(canvas.key(Qt::Key_Backspace, false));
  EXPECT_EQ(nodeIds(), QStringList({u"a"_s}));
  // A key the canvas has no use for is reported as unused.
  EXPECT_FALSE(canvas.key(Qt::Key_A, false));
}

TEST_F(CanvasControllerTest, EdgeSceneFollowsContentNotTheViewport) {
  load({WorkflowNode(u"a"_s, u"input"_s, u""_s, {0, 0}), WorkflowNode(u"b"_s, u"output"_s, u""_s, {300, 100})},
       {edgeBetween(u"e"_s, u"a"_s, u"b"_s), edgeBetween(u"dangling"_s, u"a"_s, u"gone"_s)});
  // Holding this pointer also makes the later comparison sound: the old scene stays alive, so a
  // new one cannot take its address.
  const auto scene = canvas.edgeScene();
  ASSERT_EQ(scene->edges.size(), 1u);  // the dangling edge is neither drawn nor given a hit target
  EXPECT_EQ(canvas.edgeTargetsModel()->property("count").toInt(), 1);
  EXPECT_EQ(scene->edges[0].curve.start, QPointF(148, 28));
  EXPECT_EQ(scene->edges[0].curve.end, QPointF(300, 128));

  // Starts on empty background, so this pans; the wheel step then zooms. Neither may build a new
  // scene, as the scene is in world units.
  canvas.backgroundDragStart({500, 500}, 0);
  canvas.backgroundDragUpdate({520, 510});
  canvas.backgroundDragEnd();
  canvas.wheel({10, 10}, -1);
  EXPECT_EQ(canvas.edgeScene(), scene);

  // The status is set on b, the node the edge leads into.
  state.setNodeRunStatusOf(u"b"_s, u"running"_s);
  EXPECT_EQ(canvas.edgeScene()->edges[0].style.color, QColor(0xF7, 0x90, 0x09));
  canvas.edgeHover(u"e"_s, true);
  EXPECT_DOUBLE_EQ(canvas.edgeScene()->edges[0].style.width, 3);
  // The edge is still hovered and its target still running, so this also shows that the selected
  // colour wins over the status colour.
  canvas.edgeTap(u"e"_s);
  EXPECT_EQ(canvas.edgeScene()->edges[0].style.color, QColor(0xD9, 0x2D, 0x20));
  canvas.edgeHover(u"e"_s, false);
  EXPECT_FALSE(state.hoverEdgeId().has_value());

  // A tap without movement already gives a draft curve, which ends where it starts.
  canvas.outputPortTap(u"a"_s);
  ASSERT_TRUE(canvas.edgeScene()->draft.has_value());
  EXPECT_EQ(canvas.edgeScene()->draft->end, QPointF(148, 28));
}

TEST_F(CanvasControllerTest, CardRowsChangeInPlaceAndFollowTheirNodes) {
  load({WorkflowNode(u"a"_s, u"input"_s, u""_s, {0, 0}), WorkflowNode(u"b"_s, u"llm"_s, u""_s, {300, 0}),
        WorkflowNode(u"c"_s, u"output"_s, u""_s, {700, 0})},
       {edgeBetween(u"ab"_s, u"a"_s, u"b"_s)});
  // References to the models stay good throughout, because the controller keeps the same two
  // models and changes their rows.
  auto& rows = *static_cast<WorkflowCanvasRowsModel*>(canvas.nodesModel());
  auto& targets = *static_cast<WorkflowCanvasRowsModel*>(canvas.edgeTargetsModel());
  testing::RowSignalLog log(rows);
  testing::RowSignalLog targetLog(targets);
  // Moves b by 20 at scale 1. Just b's row and the hit square of the edge that ends at b may
  // report a change.
  canvas.nodeDragUpdate(u"b"_s, 20, 0);
  EXPECT_EQ(log.take(), std::vector<std::string>({"change 1-1"}));
  EXPECT_EQ(targetLog.take(), std::vector<std::string>({"change 0-0"}));
  EXPECT_DOUBLE_EQ(rows.get(1).value(u"worldX"_s).toDouble(), 320);

  // A new selection makes the controller build all the rows again, yet the model reports only row
  // 1, the one whose values differ.
  canvas.nodeTap(u"b"_s, 0);
  canvas.key(Qt::Key_Delete, false);
  EXPECT_EQ(log.take(), std::vector<std::string>({"change 1-1", "remove 1-1"}));
  // c moves up into the place of the removed row, and looking it up by its key must give the new
  // position.
  EXPECT_EQ(rows.indexOfKey(u"c"_s), 1);
  // The edge ab disappears together with b, and its hit square with it.
  EXPECT_EQ(targetLog.take(), std::vector<std::string>({"remove 0-0"}));
}

TEST_F(CanvasControllerTest, CardRowsCarryTextsAndStatus) {
  // The type is written in capitals here, and the card still gets the size of an llm card, 264 ×
  // 100.
  load({WorkflowNode(u"a"_s, u"LLM"_s, u"摘要"_s, {10, 20})});
  state.setNodeRunStatusOf(u"a"_s, u"failed"_s);
  const QVariantMap row = static_cast<WorkflowCanvasRowsModel*>(canvas.nodesModel())->get(0);
  EXPECT_EQ(row.value(u"title"_s).toString(), u"摘要"_s);
  EXPECT_EQ(row.value(u"runStatus"_s).toString(), u"failed"_s);
  // The node has no subtitle parameter, so the role holds an empty text.
  EXPECT_EQ(row.value(u"subtitle"_s).toString(), QString());
  EXPECT_DOUBLE_EQ(row.value(u"nodeWidth"_s).toDouble(), 264);
  EXPECT_DOUBLE_EQ(row.value(u"nodeHeight"_s).toDouble(), 100);
}

}  // namespace dorvane::canvas_controller_tests
