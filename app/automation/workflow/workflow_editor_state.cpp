/*
 * Holds the editor's values and announces their changes. A setter first compares the new value
 * with the held one and returns if they are equal, then stores, then emits, so a directly
 * connected slot already reads the new value. The graph setter splits its announcement in two, one
 * signal for content and one for the viewport.
 */
#include "automation/workflow/workflow_editor_state.h"

#include <QSet>

namespace dorvane {

// A drag from (10, 50) to (0, 20) gives a size of -10 by -30, which normalized() turns into the
// rectangle at (0, 20) sized 10 by 30.
QRectF WorkflowLasso::rect() const { return QRectF(start, end).normalized(); }

WorkflowEditorState::WorkflowEditorState(WorkflowTime now, QObject* parent)
    : QObject(parent), graph_(WorkflowGraph::empty(now)) {}

void WorkflowEditorState::setGraph(WorkflowGraph graph) {
  if (graph.sameAs(graph_)) return;
  // Both comparisons must come before the move below, which overwrites the old graph and empties
  // the new one.
  const bool contentChanged = !graph.sameContentAs(graph_);
  const bool viewportChanged = !(graph.viewport() == graph_.viewport());
  graph_ = std::move(graph);
  if (contentChanged) emit graphChanged();
  // The local flag hides the signal of the same name, hence this->.
  if (viewportChanged) emit this->viewportChanged();
}

void WorkflowEditorState::setSelectedNodeIds(QStringList ids) {
  QSet<QString> seen;
  QStringList unique;
  for (QString& id : ids) {
    if (!seen.contains(id)) {
      // The id has to enter the set before it is moved into the list, since the move may leave it
      // empty.
      seen.insert(id);
      unique.append(std::move(id));
    }
  }
  if (unique == selectedNodeIds_) return;
  selectedNodeIds_ = std::move(unique);
  emit selectedNodeIdsChanged();
}

void WorkflowEditorState::setSelectedEdgeId(std::optional<QString> id) {
  if (id == selectedEdgeId_) return;
  selectedEdgeId_ = std::move(id);
  emit selectedEdgeIdChanged();
}

void WorkflowEditorState::setHoverNodeId(std::optional<QString> id) {
  if (id == hoverNodeId_) return;
  hoverNodeId_ = std::move(id);
  emit hoverNodeIdChanged();
}

void WorkflowEditorState::setHoverEdgeId(std::optional<QString> id) {
  if (id == hoverEdgeId_) return;
  hoverEdgeId_ = std::move(id);
  emit hoverEdgeIdChanged();
}

void WorkflowEditorState::setDraftConnection(std::optional<WorkflowDraftConnection> draft) {
  if (draft == draftConnection_) return;
  draftConnection_ = std::move(draft);
  emit draftConnectionChanged();
}

void WorkflowEditorState::setLasso(std::optional<WorkflowLasso> lasso) {
  if (lasso == lasso_) return;
  lasso_ = std::move(lasso);
  emit lassoChanged();
}

void WorkflowEditorState::setNodeRunStatus(QMap<QString, QString> statuses) {
  if (statuses == nodeRunStatus_) return;
  nodeRunStatus_ = std::move(statuses);
  emit nodeRunStatusChanged();
}

void WorkflowEditorState::setNodeRunStatusOf(const QString& nodeId, const QString& status) {
  // Works on a copy so that setNodeRunStatus can still compare against the old map; setting a
  // status the node already has therefore emits nothing.
  QMap<QString, QString> statuses = nodeRunStatus_;
  statuses.insert(nodeId, status);
  setNodeRunStatus(std::move(statuses));
}

void WorkflowEditorState::setIsRunning(bool running) {
  if (running == isRunning_) return;
  isRunning_ = running;
  emit isRunningChanged();
}

}  // namespace dorvane
