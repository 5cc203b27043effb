/*
 * Carries out edits on the graph held by the editor state. An edit reads the current graph,
 * changes copies of its lists, builds a new graph and passes it to store(), whose call to setGraph
 * decides which signals go out. Edits of nodes and edges also take a new stamp from the clock,
 * whereas a viewport change keeps the old one.
 */
#include "automation/workflow/workflow_graph_controller.h"

#include "automation/workflow/workflow_editor_state.h"

namespace dorvane {
namespace {

const QString kWorkflowOutPort = QStringLiteral("out");
const QString kWorkflowInPort = QStringLiteral("in");

}  // namespace

// The state is a QObject and cannot be copied, so it is held by reference and must outlive the
// controller.
WorkflowGraphController::WorkflowGraphController(WorkflowEditorState& state, Clock& clock)
    : state_(state), clock_(clock) {}

// Refers to the state's own graph, not a copy, so after store() the same reference shows the new
// graph.
const WorkflowGraph& WorkflowGraphController::graph() const { return state_.graph(); }

void WorkflowGraphController::moveNode(const QString& nodeId, QPointF position) {
  const WorkflowGraph& current = graph();
  QList<WorkflowNode> nodes = current.nodes();
  // The loop changes the copied list, and the stored graph keeps its nodes. It does not stop at
  // the first match, so nodes sharing the id all move. An unknown id still leads to a store with a
  // new stamp.
  for (WorkflowNode& node : nodes) {
    if (node.id() == nodeId) node = node.copyWith({.position = position});
  }
  store(current.copyWith({.nodes = std::move(nodes), .updatedAt = now()}));
}

void WorkflowGraphController::moveNodeBy(const QString& nodeId, QPointF offset) {
  const WorkflowNode* node = graph().findNode(nodeId);
  if (!node) return;
  // The sum is computed before moveNode replaces the graph that the node pointer leads into: (60,
  // 180) moved by (10, -20) becomes (70, 160). Unlike moveNode, an unknown id has already returned
  // without a new stamp.
  moveNode(nodeId, node->position() + offset);
}

bool WorkflowGraphController::connectPorts(const QString& sourceNodeId, const QString& targetNodeId) {
  // A false result means the graph was left as it was, stamp included; here because a node may not
  // feed itself.
  if (sourceNodeId == targetNodeId) return false;
  const WorkflowGraph& current = graph();
  QList<WorkflowEdge> edges;
  edges.reserve(current.edges().size() + 1);
  QSet<QString> edgeIds;
  for (const WorkflowEdge& edge : current.edges()) {
    if (edge.fromNodeId == sourceNodeId && edge.fromPortId == kWorkflowOutPort && edge.toNodeId == targetNodeId &&
        edge.toPortId == kWorkflowInPort) {
      // The list being built is simply discarded, so an existing connection keeps its id and its
      // place in the edge order.
      return false;
    }
    // Must precede the skip below, so that the ids of replaced edges are recorded too and the new
    // edge does not reuse one.
    edgeIds.insert(edge.id);
    // An input port takes one edge: the new connection replaces what ended there.
    if (edge.toNodeId == targetNodeId && edge.toPortId == kWorkflowInPort) continue;
    edges.append(edge);
  }
  // Read once, so the edge id and updatedAt start from the same time. If "edge_1000" and
  // "edge_1001" exist at stamp 1000, the new edge becomes "edge_1002" while updatedAt stays 1000.
  const WorkflowTime stamp = now();
  // Two connections within one tick of the clock would otherwise share an id (and be removed together).
  qint64 micros = stamp.micros();
  while (edgeIds.contains(QStringLiteral("edge_%1").arg(micros))) ++micros;
  edges.append(WorkflowEdge{.id = QStringLiteral("edge_%1").arg(micros),
                            .fromNodeId = sourceNodeId,
                            .fromPortId = kWorkflowOutPort,
                            .toNodeId = targetNodeId,
                            .toPortId = kWorkflowInPort});
  store(current.copyWith({.edges = std::move(edges), .updatedAt = stamp}));
  return true;
}

void WorkflowGraphController::disconnectEdge(const QString& edgeId) {
  const WorkflowGraph& current = graph();
  QList<WorkflowEdge> edges = current.edges();
  // Removes all edges with this id, not just the first.
  edges.removeIf([&](const WorkflowEdge& edge) { return edge.id == edgeId; });
  store(current.copyWith({.edges = std::move(edges), .updatedAt = now()}));
}

void WorkflowGraphController::removeNodes(const QSet<QString>& nodeIds) {
  // Without this return, an empty set would still store a new stamp and so announce a change of
  // content.
  if (nodeIds.isEmpty()) return;
  const WorkflowGraph& current = graph();
  QList<WorkflowNode> nodes = current.nodes();
  nodes.removeIf([&](const WorkflowNode& node) { return nodeIds.contains(node.id()); });
  QList<WorkflowEdge> edges = current.edges();
  // Edges touching a removed node at either end go in the same store, so no listener sees an edge
  // whose node has just vanished. Removing b from a > b > c drops both edges and does not join a
  // to c.
  edges.removeIf([&](const WorkflowEdge& edge) {
    return nodeIds.contains(edge.fromNodeId) || nodeIds.contains(edge.toNodeId);
  });
  store(current.copyWith({.nodes = std::move(nodes), .edges = std::move(edges), .updatedAt = now()}));
}

void WorkflowGraphController::removeNode(const QString& nodeId) { removeNodes(QSet<QString>{nodeId}); }

void WorkflowGraphController::updateNodeParam(const QString& nodeId, const QString& key, const QString& value) {
  const WorkflowGraph& current = graph();
  QList<WorkflowNode> nodes = current.nodes();
  for (WorkflowNode& node : nodes) {
    // The matching node becomes a new value even if the text is unchanged, so sameAs() reports it
    // as rebuilt.
    if (node.id() == nodeId) node = node.copyWith({.params = node.params().withText(key, value)});
  }
  store(current.copyWith({.nodes = std::move(nodes), .updatedAt = now()}));
}

void WorkflowGraphController::updateNodeTitle(const QString& nodeId, const QString& title) {
  const QString trimmed = title.trimmed();
  // A title of blanks alone leaves the old title and stamp in place; "  Ask  " is stored as "Ask".
  if (trimmed.isEmpty()) return;
  const WorkflowGraph& current = graph();
  QList<WorkflowNode> nodes = current.nodes();
  for (WorkflowNode& node : nodes) {
    if (node.id() == nodeId) node = node.copyWith({.title = trimmed});
  }
  store(current.copyWith({.nodes = std::move(nodes), .updatedAt = now()}));
}

void WorkflowGraphController::setViewport(const WorkflowViewport& viewport) {
  // Leaving updatedAt out is what keeps this a pure viewport change: a new stamp would count as
  // content and emit graphChanged on each pan or zoom.
  store(graph().copyWith({.viewport = viewport}));
}

void WorkflowGraphController::replaceGraph(const WorkflowGraph& graph) {
  // The incoming graph keeps its id, name and viewport but loses its own stamp. Selection and run
  // statuses are not reset here.
  store(graph.copyWith({.updatedAt = now()}));
}

void WorkflowGraphController::store(WorkflowGraph graph) { state_.setGraph(std::move(graph)); }

WorkflowTime WorkflowGraphController::now() const { return WorkflowTime::now(clock_); }

}  // namespace dorvane
