// The graph controller's operations on the editor's graph cell: what each changes, what it stamps, and the
// connection rules (no self-loop, no duplicate, one edge into an input).
#include "automation/workflow/workflow_graph_controller.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "automation/workflow/workflow_editor_state.h"
#include "testing/qt_printers.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace workflow_graph_controller_test {

// Uses the port ids "out" and "in", the pair connectPorts writes, so an edge built here can count
// as a duplicate of a new connection.
WorkflowEdge edge(const QString& id, const QString& from, const QString& to) {
  return WorkflowEdge{id, from, QStringLiteral("out"), to, QStringLiteral("in")};
}

// Repeated ids stay in the list, in graph order, so one comparison checks both membership and
// order.
QStringList nodeIds(const WorkflowGraph& graph) {
  QStringList ids;
  for (const WorkflowNode& node : graph.nodes()) ids.append(node.id());
  return ids;
}

// Gives each edge as "id:from>to", for example "e1:a>c". Ports are left out, so a test that
// depends on them reads fromPortId or toPortId itself.
QStringList edgeDescriptions(const WorkflowGraph& graph) {
  QStringList edges;
  for (const WorkflowEdge& e : graph.edges()) edges.append(e.id + ":" + e.fromNodeId + ">" + e.toNodeId);
  return edges;
}

// The member order matters: start_, state_ and controller_ are initialised from clock_, and
// controller_ is also given state_, so each must be declared after what it uses.
class WorkflowGraphControllerTest : public ::testing::Test {
 protected:
  WorkflowGraphControllerTest() : state_(WorkflowTime::now(clock_)), controller_(state_, clock_) {}

  // Installs the graph stamped at the start time, then moves the clock on so that a stamp shows.
  void load(QList<WorkflowNode> nodes, QList<WorkflowEdge> edges = {}) {
    // replaceGraph stamps with the clock, which still stands at start_ on a test's first load.
    // Tests that expect no stamp can therefore compare updatedAt with start_.
    controller_.replaceGraph(WorkflowGraph::empty(start_).copyWith({.nodes = nodes, .edges = edges}));
    clock_.advance(std::chrono::milliseconds(5));
  }
  // The title is the same text as the id, which the title test relies on when it expects the
  // second node to still be called "b".
  static WorkflowNode node(const QString& id, QPointF position = {}) {
    return WorkflowNode(id, QStringLiteral("llm"), id, position);
  }
  const WorkflowGraph& graph() const { return state_.graph(); }
  WorkflowTime now() const { return WorkflowTime::now(clock_); }

  testing::VirtualClock clock_;
  WorkflowTime start_ = WorkflowTime::now(clock_);
  WorkflowEditorState state_;
  WorkflowGraphController controller_;
};

TEST_F(WorkflowGraphControllerTest, ReplaceGraphStampsItNow) {
  clock_.advance(std::chrono::milliseconds(1));
  // The graph arrives with a default-constructed time, so the expected stamp has to come from
  // replaceGraph and not from the graph handed in.
  controller_.replaceGraph(WorkflowGraph::empty(WorkflowTime()).copyWith({.nodes = QList{node("a")}}));
  EXPECT_EQ(nodeIds(graph()), QStringList{"a"});
  EXPECT_EQ(graph().updatedAt(), now());
}

TEST_F(WorkflowGraphControllerTest, MoveNodeMovesEveryNodeWithTheIdAndStampsEvenWithoutOne) {
  // The two "a" nodes stand on either side of "b", so a move that stopped at the first match would
  // leave the last node at (1, 1).
  load({node("a"), node("b", {5, 5}), node("a", {1, 1})});
  const WorkflowNode untouched = graph().nodes()[1];
  controller_.moveNode("a", QPointF(10, 20));
  EXPECT_EQ(graph().nodes()[0].position(), QPointF(10, 20));
  EXPECT_EQ(graph().nodes()[2].position(), QPointF(10, 20));
  EXPECT_TRUE(graph().nodes()[1].sameAs(untouched)) << "other nodes keep their value";
  EXPECT_EQ(graph().updatedAt(), now());

  clock_.advance(std::chrono::milliseconds(5));
  // Only the node lists are compared with this copy, because the stamp is expected to differ.
  const WorkflowGraph before = graph();
  controller_.moveNode("nobody", QPointF(1, 1));
  EXPECT_EQ(graph().nodes(), before.nodes());
  EXPECT_EQ(graph().updatedAt(), now()) << "stamped although nothing moved";
}

TEST_F(WorkflowGraphControllerTest, MoveNodeByStartsFromTheFirstNodeWithTheIdAndIgnoresUnknownIds) {
  load({node("a", {10, 10}), node("a", {100, 100})});
  // The first "a" goes from (10, 10) to (15, 5). The second lands there too, not at (105, 95),
  // because the offset is turned into one position that moveNode gives to every node with the id.
  controller_.moveNodeBy("a", QPointF(5, -5));
  EXPECT_EQ(graph().nodes()[0].position(), QPointF(15, 5));
  EXPECT_EQ(graph().nodes()[1].position(), QPointF(15, 5));

  clock_.advance(std::chrono::milliseconds(5));
  const WorkflowGraph before = graph();
  controller_.moveNodeBy("nobody", QPointF(5, 5));
  EXPECT_TRUE(graph().sameAs(before)) << "no new graph, no stamp";
}

TEST_F(WorkflowGraphControllerTest, ConnectPortsRefusesSelfLoopsAndDuplicatesWithoutTouchingTheGraph) {
  // Two edges already end at "c". The duplicate a>c has to be found before the edges into that
  // input are dropped, or the refused call would still have removed e2.
  load({node("a"), node("b"), node("c")}, {edge("e1", "a", "c"), edge("e2", "b", "c")});
  const WorkflowGraph before = graph();
  EXPECT_FALSE(controller_.connectPorts("a", "a"));
  EXPECT_FALSE(controller_.connectPorts("a", "c"));
  EXPECT_TRUE(graph().sameAs(before));
  EXPECT_EQ(graph().updatedAt(), start_);
}

TEST_F(WorkflowGraphControllerTest, ANewConnectionReplacesWhatEndedAtTheTargetsInput) {
  // e1 and e2 both end at "c" and must go, while e0 stays although it leaves the same node as e1.
  // The new edge is expected at the end of the list.
  load({node("a"), node("b"), node("c"), node("d")},
       {edge("e1", "a", "c"), edge("e0", "a", "b"), edge("e2", "b", "c")});
  ASSERT_TRUE(controller_.connectPorts("d", "c"));
  // The id can be worked out here because the clock has not moved since connectPorts used it.
  const QString id = QStringLiteral("edge_%1").arg(now().micros());
  EXPECT_EQ(edgeDescriptions(graph()), (QStringList{"e0:a>b", id + ":d>c"}));
  EXPECT_EQ(graph().edges().last().fromPortId, "out");
  EXPECT_EQ(graph().edges().last().toPortId, "in");
  EXPECT_EQ(graph().updatedAt(), now());
}

TEST_F(WorkflowGraphControllerTest, AnEdgeFromAnotherPortIsNotADuplicateAndNodesAreNotChecked) {
  // The edge joins the same two nodes but leaves from the port "other", so it is no duplicate. It
  // ends at the "in" of "x", so the new edge takes its place and the count stays at one.
  load({node("a")}, {WorkflowEdge{"e1", "a", "other", "x", "in"}});
  EXPECT_TRUE(controller_.connectPorts("a", "x")) << "a loaded edge from another port is replaced, not matched";
  ASSERT_EQ(graph().edges().size(), 1);
  EXPECT_EQ(graph().edges()[0].fromPortId, "out");
  EXPECT_TRUE(controller_.connectPorts("x", "a")) << "a cycle and a node that does not exist are the run's affair";
}

TEST_F(WorkflowGraphControllerTest, TwoConnectionsInOneClockTickGetDistinctIds) {
  load({node("a"), node("b"), node("c")});
  ASSERT_TRUE(controller_.connectPorts("a", "b"));
  // The second target differs on purpose: another edge into "b" would replace the first one
  // instead of joining it.
  ASSERT_TRUE(controller_.connectPorts("a", "c"));
  ASSERT_EQ(graph().edges().size(), 2);
  EXPECT_NE(graph().edges()[0].id, graph().edges()[1].id);
  // disconnectEdge removes every edge with the id, so two connections sharing an id could no
  // longer be removed separately.
  controller_.disconnectEdge(graph().edges()[0].id);
  EXPECT_EQ(edgeDescriptions(graph()).size(), 1) << "removing one keeps the other";
}

TEST_F(WorkflowGraphControllerTest, DisconnectEdgeRemovesEveryEdgeWithTheIdAndStampsAlways) {
  // Two edges share the id "x". One is the loop b>b, which connectPorts would refuse but a graph
  // stored through replaceGraph can hold.
  load({node("a"), node("b")}, {edge("x", "a", "b"), edge("y", "b", "a"), edge("x", "b", "b")});
  controller_.disconnectEdge("x");
  EXPECT_EQ(edgeDescriptions(graph()), QStringList{"y:b>a"});
  EXPECT_EQ(graph().updatedAt(), now());
  // Without this step the stamp of the first call would already equal now(), and the second call's
  // stamp would not show.
  clock_.advance(std::chrono::milliseconds(5));
  controller_.disconnectEdge("nothing");
  EXPECT_EQ(edgeDescriptions(graph()), QStringList{"y:b>a"});
  EXPECT_EQ(graph().updatedAt(), now());
}

TEST_F(WorkflowGraphControllerTest, RemovingNodesTakesTheirEdgesAndAnEmptySetChangesNothing) {
  // "b" is the target of e1 and the source of e2, so removing it covers both directions; e3
  // touches it at neither end and must stay.
  load({node("a"), node("b"), node("c")}, {edge("e1", "a", "b"), edge("e2", "b", "c"), edge("e3", "a", "c")});
  const WorkflowGraph before = graph();
  controller_.removeNodes({});
  EXPECT_TRUE(graph().sameAs(before));

  controller_.removeNode("b");
  EXPECT_EQ(nodeIds(graph()), (QStringList{"a", "c"}));
  EXPECT_EQ(edgeDescriptions(graph()), QStringList{"e3:a>c"});
  EXPECT_EQ(graph().updatedAt(), now());

  controller_.removeNodes({"a", "c"});
  EXPECT_TRUE(graph().nodes().isEmpty());
  EXPECT_TRUE(graph().edges().isEmpty());
}

TEST_F(WorkflowGraphControllerTest, UpdateNodeParamSetsTheTextOnEveryNodeWithTheId) {
  // One call covers both cases: the first "a" already has "value", which is replaced after
  // "subtitle", and the second has no parameters, so the key is added.
  load({WorkflowNode("a", "input", "A", {}, WorkflowParams().withText("subtitle", "s").withText("value", "old")),
        node("a")});
  // The blanks around the text must survive, since parameter texts are not trimmed as titles are.
  controller_.updateNodeParam("a", "value", "  new ");
  EXPECT_EQ(graph().nodes()[0].params().keys(), (QStringList{"subtitle", "value"})) << "replaced where it stood";
  EXPECT_EQ(graph().nodes()[0].params().text("value"), "  new ");
  EXPECT_EQ(graph().nodes()[1].params().text("value"), "  new ");
  EXPECT_EQ(graph().updatedAt(), now());

  clock_.advance(std::chrono::milliseconds(5));
  controller_.updateNodeParam("nobody", "value", "x");
  EXPECT_EQ(graph().updatedAt(), now()) << "stamped without a node";
}

TEST_F(WorkflowGraphControllerTest, UpdateNodeTitleTrimsAndIgnoresBlankTitles) {
  // Position, parameters and both port lists are filled so that a rename which lost one of them
  // would fail the whole-node comparison below.
  const QList<WorkflowPort> ports{WorkflowPort{.id = "in", .label = "输入"}};
  load({WorkflowNode("a", "code", "a", QPointF(7, 8), WorkflowParams().withText("code", "x"), ports, ports),
        node("b")});
  const WorkflowGraph before = graph();
  controller_.updateNodeTitle("a", "   ");
  EXPECT_TRUE(graph().sameAs(before));
  controller_.updateNodeTitle("a", "  审查要点 ");
  EXPECT_EQ(graph().nodes()[0].title(), "审查要点");
  EXPECT_EQ(graph().nodes()[0], WorkflowNode("a", "code", "审查要点", QPointF(7, 8),
                                             WorkflowParams().withText("code", "x"), ports, ports))
      << "everything but the title carries over";
  EXPECT_EQ(graph().nodes()[1].title(), "b");
  EXPECT_EQ(graph().updatedAt(), now());
}

TEST_F(WorkflowGraphControllerTest, SetViewportKeepsTheStampAndSignalsOnlyTheViewport) {
  load({node("a")});
  // The spies are attached after load, so the graph change made by loading is not counted.
  QSignalSpy graphChanged(&state_, &WorkflowEditorState::graphChanged);
  QSignalSpy viewportChanged(&state_, &WorkflowEditorState::viewportChanged);
  controller_.setViewport(WorkflowViewport{2.0, 10, -4});
  EXPECT_EQ(graph().viewport(), (WorkflowViewport{2.0, 10, -4}));
  EXPECT_EQ(graph().updatedAt(), start_);
  EXPECT_EQ(viewportChanged.count(), 1);
  EXPECT_EQ(graphChanged.count(), 0) << "a pan or zoom is not a content change";

  controller_.setViewport(WorkflowViewport{2.0, 10, -4});
  EXPECT_EQ(viewportChanged.count(), 1) << "the same viewport again notifies nobody";
  // The counts add up over the test: the move brings graphChanged to 1, and viewportChanged stays
  // at the 1 from the first setViewport.
  controller_.moveNode("a", QPointF(3, 3));
  EXPECT_EQ(graphChanged.count(), 1);
  EXPECT_EQ(viewportChanged.count(), 1);
}

}  // namespace workflow_graph_controller_test
}  // namespace dorvane
