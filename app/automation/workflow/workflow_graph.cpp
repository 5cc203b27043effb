/*
 * Builds, copies and compares the immutable node and graph values. Constructors pack the fields
 * into one constant block behind a shared pointer, which plain copies share. The copyWith methods
 * of nodes and graphs build a new block even when no change is given, so the result may equal its
 * source without being sameAs() it. Comparisons try the pointer first and fall back to the fields.
 */
#include "automation/workflow/workflow_graph.h"

namespace dorvane {

WorkflowViewport WorkflowViewport::copyWith(const Changes& changes) const {
  // An unset change keeps the current value: {.scale = 2} on (1, 0, 0) gives (2, 0, 0). The list
  // must follow the declaration order of the fields.
  return {changes.scale.value_or(scale), changes.offsetX.value_or(offsetX), changes.offsetY.value_or(offsetY)};
}

// Even an empty node owns a block, because the accessors dereference the pointer unchecked. A
// moved-from node has none and must not be read.
WorkflowNode::WorkflowNode() : d_(std::make_shared<const Data>()) {}

WorkflowNode::WorkflowNode(QString id, QString type, QString title, QPointF position, WorkflowParams params,
                           QList<WorkflowPort> inputs, QList<WorkflowPort> outputs)
    : d_(std::make_shared<const Data>(Data{std::move(id), std::move(type), std::move(title), position,
                                           std::move(params), std::move(inputs), std::move(outputs)})) {}

WorkflowNode WorkflowNode::copyWith(const Changes& changes) const {
  return WorkflowNode(d_->id, d_->type, changes.title.value_or(d_->title), changes.position.value_or(d_->position),
                      changes.params.value_or(d_->params), d_->inputs, d_->outputs);
}

bool operator==(const WorkflowNode& a, const WorkflowNode& b) {
  // QPointF compares approximately, so positions that differ by a rounding error still count as
  // equal below.
  if (a.d_ == b.d_) return true;
  const auto& x = *a.d_;
  const auto& y = *b.d_;
  return x.id == y.id && x.type == y.type && x.title == y.title && x.position == y.position &&
         x.params == y.params && x.inputs == y.inputs && x.outputs == y.outputs;
}

WorkflowGraph::WorkflowGraph() : WorkflowGraph(empty(WorkflowTime())) {}

WorkflowGraph::WorkflowGraph(int schemaVersion, QString id, QString name, QList<WorkflowNode> nodes,
                             QList<WorkflowEdge> edges, WorkflowViewport viewport, WorkflowTime updatedAt)
    : d_(std::make_shared<const Data>(Data{schemaVersion, std::move(id), std::move(name), std::move(nodes),
                                           std::move(edges), viewport, updatedAt})) {}

WorkflowGraph WorkflowGraph::empty(WorkflowTime now) {
  return WorkflowGraph(kSchemaVersion, defaultId(), defaultName(), {}, {}, WorkflowViewport{}, now);
}

// The pointer leads into this graph's shared block and stays valid only while some graph value
// still holds that block.
const WorkflowNode* WorkflowGraph::findNode(const QString& id) const {
  for (const WorkflowNode& node : d_->nodes) {
    if (node.id() == id) return &node;
  }
  return nullptr;
}

// Nodes copied into the new list keep their own blocks, so a node left untouched is still sameAs()
// its counterpart in the old graph.
WorkflowGraph WorkflowGraph::copyWith(const Changes& changes) const {
  return WorkflowGraph(std::make_shared<const Data>(Data{d_->schemaVersion, d_->id, d_->name,
                                                         changes.nodes.value_or(d_->nodes),
                                                         changes.edges.value_or(d_->edges),
                                                         changes.viewport.value_or(d_->viewport),
                                                         changes.updatedAt.value_or(d_->updatedAt)}));
}

bool WorkflowGraph::sameContentAs(const WorkflowGraph& other) const {
  if (d_ == other.d_) return true;
  const Data& x = *d_;
  const Data& y = *other.d_;
  // The stamp belongs to the content: two graphs that differ in updatedAt alone are not the same
  // here. The lists come last, being the costliest to compare.
  return x.schemaVersion == y.schemaVersion && x.id == y.id && x.name == y.name && x.updatedAt == y.updatedAt &&
         x.nodes == y.nodes && x.edges == y.edges;
}

bool operator==(const WorkflowGraph& a, const WorkflowGraph& b) {
  return a.sameContentAs(b) && a.viewport() == b.viewport();
}

}  // namespace dorvane
