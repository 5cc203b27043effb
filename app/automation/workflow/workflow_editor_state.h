#pragma once

// The workflow editor's state cells, one application-wide object: the graph being edited and what the editor shows
// around it. Each cell holds an immutable value; a setter stores a new value and emits the cell's signal, and a
// setter given the value already held emits nothing. Leaving the workflow page keeps every cell.
//
// Only WorkflowGraphController writes the graph. A change of the viewport alone emits viewportChanged and not
// graphChanged, so whatever depends on nodes and edges only (the canvas's edge geometry) is not rebuilt by a pan
// or a zoom; a graph whose content and viewport both changed emits both.
#include <optional>

#include <QMap>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "automation/workflow/workflow_graph.h"

namespace dorvane {

// The connection being dragged out of a node's output port.
struct WorkflowDraftConnection {
  QString fromNodeId;
  QString fromPortId = QStringLiteral("out");
  QPointF pointer;  // the free end of the rubber band, in graph coordinates

  // The same source ("out"), the new free end.
  WorkflowDraftConnection copyWith(QPointF newPointer) const { return {fromNodeId, QStringLiteral("out"), newPointer}; }
  friend bool operator==(const WorkflowDraftConnection&, const WorkflowDraftConnection&) = default;
};

// The lasso being dragged, in the canvas's own (screen) coordinates.
struct WorkflowLasso {
  QPointF start;
  QPointF end;

  // Spanned by the two points whichever way the drag went (left and top the smaller coordinates).
  QRectF rect() const;
  friend bool operator==(const WorkflowLasso&, const WorkflowLasso&) = default;
};

// Run statuses of nodes.
namespace workflow_run_status {
inline QString idle() { return QStringLiteral("idle"); }
inline QString running() { return QStringLiteral("running"); }
inline QString success() { return QStringLiteral("success"); }
inline QString failed() { return QStringLiteral("failed"); }
}  // namespace workflow_run_status

class WorkflowEditorState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
  Q_PROPERTY(QStringList selectedNodeIds READ selectedNodeIds NOTIFY selectedNodeIdsChanged)

 public:
  // The graph starts as WorkflowGraph::empty(now).
  explicit WorkflowEditorState(WorkflowTime now, QObject* parent = nullptr);

  const WorkflowGraph& graph() const { return graph_; }
  // For WorkflowGraphController only.
  void setGraph(WorkflowGraph graph);

  // Ids of the selected nodes in insertion order, without repeats (the setter drops later repeats); the first is
  // the node the properties panel shows.
  const QStringList& selectedNodeIds() const { return selectedNodeIds_; }
  void setSelectedNodeIds(QStringList ids);
  const std::optional<QString>& selectedEdgeId() const { return selectedEdgeId_; }
  void setSelectedEdgeId(std::optional<QString> id);
  // The node whose input a dragged connection would attach to.
  const std::optional<QString>& hoverNodeId() const { return hoverNodeId_; }
  void setHoverNodeId(std::optional<QString> id);
  // The edge under the pointer.
  const std::optional<QString>& hoverEdgeId() const { return hoverEdgeId_; }
  void setHoverEdgeId(std::optional<QString> id);
  const std::optional<WorkflowDraftConnection>& draftConnection() const { return draftConnection_; }
  void setDraftConnection(std::optional<WorkflowDraftConnection> draft);
  const std::optional<WorkflowLasso>& lasso() const { return lasso_; }
  void setLasso(std::optional<WorkflowLasso> lasso);
  // Node id -> "idle", "running", "success" or "failed"; not cleared when another graph is loaded.
  const QMap<QString, QString>& nodeRunStatus() const { return nodeRunStatus_; }
  void setNodeRunStatus(QMap<QString, QString> statuses);
  // A copy of the statuses with one entry changed.
  void setNodeRunStatusOf(const QString& nodeId, const QString& status);
  bool isRunning() const { return isRunning_; }
  void setIsRunning(bool running);

 signals:
  // Nodes, edges, time stamp, id or name changed.
  void graphChanged();
  void viewportChanged();
  void selectedNodeIdsChanged();
  void selectedEdgeIdChanged();
  void hoverNodeIdChanged();
  void hoverEdgeIdChanged();
  void draftConnectionChanged();
  void lassoChanged();
  void nodeRunStatusChanged();
  void isRunningChanged();

 private:
  WorkflowGraph graph_;
  QStringList selectedNodeIds_;
  std::optional<QString> selectedEdgeId_;
  std::optional<QString> hoverNodeId_;
  std::optional<QString> hoverEdgeId_;
  std::optional<WorkflowDraftConnection> draftConnection_;
  std::optional<WorkflowLasso> lasso_;
  QMap<QString, QString> nodeRunStatus_;
  bool isRunning_ = false;
};

}  // namespace dorvane
