#pragma once

// The only writer of the editor's graph. Each operation reads the current graph, builds a new one and stores it
// in the editor state; none fails. "Stamped" operations set the new graph's updatedAt to the current time; where
// several nodes share an id (possible only in a loaded file) every one of them is affected. The controller
// never touches the selection, hover, draft, lasso or run-status cells.
#include <QPointF>
#include <QSet>
#include <QString>

#include "automation/workflow/workflow_graph.h"

namespace dorvane {

class Clock;
class WorkflowEditorState;

class WorkflowGraphController {
 public:
  WorkflowGraphController(WorkflowEditorState& state, Clock& clock);

  const WorkflowGraph& graph() const;

  // Every node with the id gets the position. Stamped, also when no node has the id.
  void moveNode(const QString& nodeId, QPointF position);
  // moveNode of the first node with the id to its position plus the offset; nothing when there is none.
  void moveNodeBy(const QString& nodeId, QPointF offset);
  // Connects the source's "out" to the target's "in", replacing the edges that ended at the target's "in".
  // False, changing nothing, for a self-loop or an edge that already exists. The new edge's id is "edge_" and the
  // current time in microseconds. Nodes are not checked to exist; cycles are refused only by a run.
  bool connectPorts(const QString& sourceNodeId, const QString& targetNodeId);
  // Removes every edge with the id. Stamped, also when none matched.
  void disconnectEdge(const QString& edgeId);
  // Removes the nodes and every edge from or to them. Stamped; an empty set changes nothing.
  void removeNodes(const QSet<QString>& nodeIds);
  void removeNode(const QString& nodeId);
  // Sets the key of every node with the id to the text. Stamped, also when no node has the id.
  void updateNodeParam(const QString& nodeId, const QString& key, const QString& value);
  // The trimmed title for every node with the id; a blank title changes nothing. Stamped.
  void updateNodeTitle(const QString& nodeId, const QString& title);
  // Not stamped.
  void setViewport(const WorkflowViewport& viewport);
  // Stores the graph stamped now.
  void replaceGraph(const WorkflowGraph& graph);

 private:
  void store(WorkflowGraph graph);
  WorkflowTime now() const;

  WorkflowEditorState& state_;
  Clock& clock_;
};

}  // namespace dorvane
