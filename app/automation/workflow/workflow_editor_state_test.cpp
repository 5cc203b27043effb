// The editor's cells: each signals a new value once, never the value it already holds, and a viewport-only graph
// change is told apart from a content change.
#include "automation/workflow/workflow_editor_state.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace workflow_editor_state_test {

const WorkflowTime kStart = WorkflowTime::fromMicros(1'000'000);

TEST(WorkflowEditorStateTest, StartsWithTheEmptyGraphAndNothingSelectedOrRunning) {
  const WorkflowEditorState state(kStart);
  EXPECT_EQ(state.graph(), WorkflowGraph::empty(kStart));
  EXPECT_TRUE(state.selectedNodeIds().isEmpty());
  // Each operand is an optional tested for holding a value, so a cell set to an empty string would
  // fail here too.
  EXPECT_FALSE(state.selectedEdgeId() || state.hoverNodeId() || state.hoverEdgeId() || state.draftConnection() ||
               state.lasso());
  EXPECT_TRUE(state.nodeRunStatus().isEmpty());
  EXPECT_FALSE(state.isRunning());
}

TEST(WorkflowEditorStateTest, AGraphChangeSignalsContentAndViewportSeparately) {
  WorkflowEditorState state(kStart);
  QSignalSpy content(&state, &WorkflowEditorState::graphChanged);
  QSignalSpy viewport(&state, &WorkflowEditorState::viewportChanged);
  // Kept so that the test can later return to the original stamp and viewport in one call.
  const WorkflowGraph start = state.graph();

  // The stamp is left alone, so the viewport is the sole difference and the content signal stays
  // silent.
  state.setGraph(start.copyWith({.viewport = WorkflowViewport{.scale = 2}}));
  EXPECT_EQ(content.count(), 0);
  EXPECT_EQ(viewport.count(), 1);

  state.setGraph(state.graph().copyWith({.updatedAt = WorkflowTime::fromMicros(5)}));
  EXPECT_EQ(content.count(), 1) << "a new stamp is new content";
  EXPECT_EQ(viewport.count(), 1);

  // Going back changes the stamp from 5 to 1,000,000 microseconds and the scale from 2 to 1, so
  // one call emits both signals.
  state.setGraph(start);
  EXPECT_EQ(content.count(), 2);
  EXPECT_EQ(viewport.count(), 2) << "both changed";

  // An empty set of changes still builds a new data block, so sameAs() is false here; the silence
  // comes from the field comparisons in setGraph, not from its early return.
  state.setGraph(start.copyWith({}));
  EXPECT_EQ(content.count(), 2) << "an equal graph notifies nobody";
  EXPECT_EQ(viewport.count(), 2);
}

TEST(WorkflowEditorStateTest, SelectionKeepsInsertionOrderWithoutRepeats) {
  WorkflowEditorState state(kStart);
  QSignalSpy changed(&state, &WorkflowEditorState::selectedNodeIdsChanged);
  // The first "b" and "a" are kept, the second "b" is dropped, "c" is kept and the last "a" is
  // dropped.
  state.setSelectedNodeIds({"b", "a", "b", "c", "a"});
  EXPECT_EQ(state.selectedNodeIds(), (QStringList{"b", "a", "c"}));
  // Equals the list already reduced by the first call, so the count below stays at 1 after two
  // calls.
  state.setSelectedNodeIds({"b", "a", "c"});
  EXPECT_EQ(changed.count(), 1);
  state.setSelectedNodeIds({});
  EXPECT_EQ(changed.count(), 2);
}

TEST(WorkflowEditorStateTest, EachCellSignalsOnlyWhenItsValueChanges) {
  WorkflowEditorState state(kStart);
  QSignalSpy edge(&state, &WorkflowEditorState::selectedEdgeIdChanged);
  QSignalSpy hoverNode(&state, &WorkflowEditorState::hoverNodeIdChanged);
  QSignalSpy hoverEdge(&state, &WorkflowEditorState::hoverEdgeIdChanged);
  QSignalSpy draft(&state, &WorkflowEditorState::draftConnectionChanged);
  QSignalSpy lasso(&state, &WorkflowEditorState::lassoChanged);
  QSignalSpy statuses(&state, &WorkflowEditorState::nodeRunStatusChanged);
  QSignalSpy running(&state, &WorkflowEditorState::isRunningChanged);
  // The second round builds equal values afresh, so a count of 1 per spy proves both that the
  // first setting signals and that repeats are recognised by value.
  for (int round = 0; round < 2; ++round) {
    state.setSelectedEdgeId(QStringLiteral("e"));
    state.setHoverNodeId(QStringLiteral("n"));
    state.setHoverEdgeId(QStringLiteral(""));
    state.setDraftConnection(WorkflowDraftConnection{.fromNodeId = "n", .pointer = QPointF(1, 2)});
    state.setLasso(WorkflowLasso{QPointF(1, 1), QPointF(2, 2)});
    state.setNodeRunStatus({{"n", "idle"}});
    state.setIsRunning(true);
  }
  for (const QSignalSpy* spy : {&edge, &hoverNode, &hoverEdge, &draft, &lasso, &statuses, &running}) {
    EXPECT_EQ(spy->count(), 1);
  }
  // Qt treats a null QString and "" as equal, but an optional holding either differs from an empty
  // optional, which is why clearing the cell next is a second change.
  EXPECT_EQ(state.hoverEdgeId(), QString()) << "an empty id is a value, not none";
  state.setHoverEdgeId(std::nullopt);
  EXPECT_EQ(hoverEdge.count(), 2);
}

TEST(WorkflowEditorStateTest, SettingOneStatusKeepsTheOthers) {
  WorkflowEditorState state(kStart);
  state.setNodeRunStatus({{"a", "idle"}, {"b", "idle"}});
  state.setNodeRunStatusOf("b", workflow_run_status::running());
  EXPECT_EQ(state.nodeRunStatus(), (QMap<QString, QString>{{"a", "idle"}, {"b", "running"}}));
}

TEST(WorkflowEditorStateTest, ALassoSpansItsPointsWhicheverWayTheDragWent) {
  // The expected rectangle is given by two corners here and by position and size in the next
  // check: (0, 20) to (10, 50) is 10 wide and 30 high.
  EXPECT_EQ((WorkflowLasso{QPointF(10, 50), QPointF(0, 20)}.rect()), QRectF(QPointF(0, 20), QPointF(10, 50)));
  EXPECT_EQ((WorkflowLasso{QPointF(0, 20), QPointF(10, 50)}.rect()), QRectF(0, 20, 10, 30));
}

TEST(WorkflowEditorStateTest, ADraftMovesItsFreeEndFromTheSameOutput) {
  // The port "other" is there to show that copyWith resets it to "out" while the node id carries
  // over.
  const WorkflowDraftConnection draft{.fromNodeId = "a", .fromPortId = "other", .pointer = QPointF(1, 1)};
  EXPECT_EQ(draft.copyWith(QPointF(5, 6)), (WorkflowDraftConnection{"a", "out", QPointF(5, 6)}));
}

}  // namespace workflow_editor_state_test
}  // namespace dorvane
