#pragma once

// A workflow: a small directed graph of text-processing nodes, as the editor holds it, the runner runs it and a
// file stores it (workflow_graph_json.h). Every type here is an immutable value: a change builds a new value with
// copyWith. WorkflowNode and WorkflowGraph share their data behind a pointer, so copies are cheap and sameAs()
// tells an untouched value from a rebuilt one (a canvas redraws only the nodes that are not the same).
#include <memory>
#include <optional>

#include <QList>
#include <QPointF>
#include <QString>

#include "automation/workflow/workflow_params.h"
#include "automation/workflow/workflow_time.h"

namespace dorvane {

// An input or output port of a node. The editor and the runner always connect "out" to "in", whatever a node
// lists; label, dataType and multiple are only carried and saved.
struct WorkflowPort {
  QString id;
  QString label;
  QString dataType = QStringLiteral("dynamic");
  bool multiple = false;

  friend bool operator==(const WorkflowPort&, const WorkflowPort&) = default;
};

// A directed edge from a node's output port to another node's input port.
struct WorkflowEdge {
  QString id;
  QString fromNodeId;
  QString fromPortId;
  QString toNodeId;
  QString toPortId;

  friend bool operator==(const WorkflowEdge&, const WorkflowEdge&) = default;
};

// How the canvas shows the graph: a graph point p is drawn at p * scale + (offsetX, offsetY).
struct WorkflowViewport {
  double scale = 1.0;
  double offsetX = 0.0;
  double offsetY = 0.0;

  struct Changes {
    std::optional<double> scale{};
    std::optional<double> offsetX{};
    std::optional<double> offsetY{};
  };
  WorkflowViewport copyWith(const Changes& changes) const;

  friend bool operator==(const WorkflowViewport&, const WorkflowViewport&) = default;
};

// A node. `type` is "input", "code", "llm" or "output" (any other text passes its input on); `position` is the
// top-left corner of its card in graph coordinates.
class WorkflowNode {
 public:
  WorkflowNode();  // every field empty
  WorkflowNode(QString id, QString type, QString title, QPointF position, WorkflowParams params = {},
               QList<WorkflowPort> inputs = {}, QList<WorkflowPort> outputs = {});

  const QString& id() const { return d_->id; }
  const QString& type() const { return d_->type; }
  const QString& title() const { return d_->title; }
  QPointF position() const { return d_->position; }
  const WorkflowParams& params() const { return d_->params; }
  const QList<WorkflowPort>& inputs() const { return d_->inputs; }
  const QList<WorkflowPort>& outputs() const { return d_->outputs; }

  // id, type and the ports always carry over. node.copyWith({.position = QPointF(60, 180)})
  struct Changes {
    std::optional<QString> title{};
    std::optional<QPointF> position{};
    std::optional<WorkflowParams> params{};
  };
  WorkflowNode copyWith(const Changes& changes) const;

  bool sameAs(const WorkflowNode& other) const { return d_ == other.d_; }
  friend bool operator==(const WorkflowNode& a, const WorkflowNode& b);

 private:
  struct Data {
    QString id;
    QString type;
    QString title;
    QPointF position;
    WorkflowParams params;
    QList<WorkflowPort> inputs;
    QList<WorkflowPort> outputs;
  };
  std::shared_ptr<const Data> d_;
};

class WorkflowGraph {
 public:
  static constexpr int kSchemaVersion = 1;
  static QString defaultId() { return QStringLiteral("default-workflow"); }
  static QString defaultName() { return QStringLiteral("未命名工作流"); }

  // The empty default graph stamped at the epoch; use empty() for one stamped now.
  WorkflowGraph();
  WorkflowGraph(int schemaVersion, QString id, QString name, QList<WorkflowNode> nodes, QList<WorkflowEdge> edges,
                WorkflowViewport viewport, WorkflowTime updatedAt);
  // schemaVersion 1, "default-workflow", "未命名工作流", no nodes or edges, viewport (1, 0, 0), stamped `now`.
  static WorkflowGraph empty(WorkflowTime now);

  int schemaVersion() const { return d_->schemaVersion; }
  const QString& id() const { return d_->id; }
  const QString& name() const { return d_->name; }
  // Node order is the tie-break order of a run; edge order the order in which a node's inputs are joined.
  const QList<WorkflowNode>& nodes() const { return d_->nodes; }
  const QList<WorkflowEdge>& edges() const { return d_->edges; }
  const WorkflowViewport& viewport() const { return d_->viewport; }
  WorkflowTime updatedAt() const { return d_->updatedAt; }

  // The first node with the id (ids are unique by convention only); null when none.
  const WorkflowNode* findNode(const QString& id) const;

  // schemaVersion, id and name always carry over.
  struct Changes {
    std::optional<QList<WorkflowNode>> nodes{};
    std::optional<QList<WorkflowEdge>> edges{};
    std::optional<WorkflowViewport> viewport{};
    std::optional<WorkflowTime> updatedAt{};
  };
  WorkflowGraph copyWith(const Changes& changes) const;

  bool sameAs(const WorkflowGraph& other) const { return d_ == other.d_; }
  // Field by field.
  friend bool operator==(const WorkflowGraph& a, const WorkflowGraph& b);
  // Equal apart from the viewport: what a canvas's edges and cards depend on, besides the viewport.
  bool sameContentAs(const WorkflowGraph& other) const;

 private:
  struct Data {
    int schemaVersion = kSchemaVersion;
    QString id;
    QString name;
    QList<WorkflowNode> nodes;
    QList<WorkflowEdge> edges;
    WorkflowViewport viewport;
    WorkflowTime updatedAt;
  };
  explicit WorkflowGraph(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
  std::shared_ptr<const Data> d_;
};

}  // namespace dorvane
