#pragma once

// The rules of the workflow canvas: what a tap, a drag, a wheel step or a key does to the editor state and the
// graph. WorkflowCanvas.qml forwards its input here (screen points, Qt keyboard modifiers) and draws what the
// properties below say; it decides nothing itself.
//
// The editor state's cells are read and written directly (selection, hover, draft connection, lasso); the graph
// is changed only through the WorkflowGraphController.
#include <memory>
#include <optional>

#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "automation/canvas/workflow_edge_scene.h"
#include "automation/workflow/workflow_graph.h"

namespace dorvane {

class WorkflowEditorState;      // automation/workflow/workflow_editor_state.h
class WorkflowGraphController;  // automation/workflow/workflow_graph_controller.h
class WorkflowCanvasRowsModel;

class WorkflowCanvasController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the workflow page")
  // One row a node, in the graph's node order, keyed by the node id. Roles: nodeId, title, type, subtitle,
  // duration, runStatus (empty when the node has none), selected, connectTarget, worldX, worldY, nodeWidth,
  // nodeHeight (the card's box in world units).
  Q_PROPERTY(QObject* nodes READ nodesModel CONSTANT)
  // One row an edge whose two nodes exist, keyed by the edge id. Roles: edgeId, targetX, targetY, targetSize: the hit
  // square in world units.
  Q_PROPERTY(QObject* edgeTargets READ edgeTargetsModel CONSTANT)
  // The lasso rectangle in screen units while a lasso is drawn.
  Q_PROPERTY(bool hasLasso READ hasLasso NOTIFY lassoChanged)
  Q_PROPERTY(QRectF lassoRect READ lassoRect NOTIFY lassoChanged)
  // The world layer's transform: screen = world × scale + (offsetX, offsetY).
  Q_PROPERTY(double scale READ scale NOTIFY viewportChanged)
  Q_PROPERTY(double offsetX READ offsetX NOTIFY viewportChanged)
  Q_PROPERTY(double offsetY READ offsetY NOTIFY viewportChanged)

 public:
  WorkflowCanvasController(WorkflowEditorState& state, WorkflowGraphController& graph, QObject* parent = nullptr);
  ~WorkflowCanvasController() override;

  WorkflowEditorState& editorState() const { return state_; }
  QObject* nodesModel() const;
  QObject* edgeTargetsModel() const;
  bool hasLasso() const;
  QRectF lassoRect() const;
  double scale() const;
  double offsetX() const;
  double offsetY() const;
  // What the edge layer draws; a new scene only when what it shows changed (never for a pan or a zoom).
  std::shared_ptr<const WorkflowEdgeScene> edgeScene() const { return edgeScene_; }

  // Background (any point not claimed by a card, a port or an edge target), in screen units.
  Q_INVOKABLE void backgroundTap();
  Q_INVOKABLE void backgroundDragStart(QPointF point, int modifiers);
  Q_INVOKABLE void backgroundDragUpdate(QPointF point);
  Q_INVOKABLE void backgroundDragEnd();
  // One zoom step about the pointer per wheel event; only the sign of deltaY counts.
  Q_INVOKABLE void wheel(QPointF point, double deltaY);
  // A key press (Qt::Key); true when the canvas used it. Repeats are passed on.
  Q_INVOKABLE bool key(int key, bool isAutoRepeat);

  // Node cards; movements in screen units.
  Q_INVOKABLE void nodeTap(const QString& nodeId, int modifiers);
  Q_INVOKABLE void nodeDragUpdate(const QString& nodeId, double dx, double dy);
  Q_INVOKABLE void nodeDragEnd(const QString& nodeId);
  // Ports of the cards.
  Q_INVOKABLE void outputPortTap(const QString& nodeId);
  Q_INVOKABLE void outputPortDragStart(const QString& nodeId);
  Q_INVOKABLE void outputPortDragUpdate(const QString& nodeId, double dx, double dy);
  Q_INVOKABLE void outputPortDragEnd(const QString& nodeId);
  Q_INVOKABLE void inputPortTap(const QString& nodeId);
  // Edge hit targets.
  Q_INVOKABLE void edgeHover(const QString& edgeId, bool entered);
  Q_INVOKABLE void edgeTap(const QString& edgeId);

  // The top-most node whose box, widened by the hit margin, holds the world point.
  std::optional<QString> findNodeAt(QPointF world) const;
  // The node (not `sourceId`) whose input anchor is nearest to the world point and closer than the drop radius.
  std::optional<QString> findInputTargetNodeId(const QString& sourceId, QPointF world) const;

 signals:
  void lassoChanged();
  void viewportChanged();
  void edgeSceneChanged();
  // The canvas asks for keyboard focus (a tap on the background or a card, a background drag start).
  void focusRequested();

 private:
  void deleteSelected();
  void finishLasso();
  void refreshNodes();
  void refreshEdgeTargets();
  void rebuildEdgeScene();

  WorkflowEditorState& state_;
  WorkflowGraphController& graph_;
  WorkflowCanvasRowsModel* nodes_;
  WorkflowCanvasRowsModel* edgeTargets_;
  bool panning_ = false;
  QPointF lastPanPoint_;
  bool lassoing_ = false;
  QPointF lassoStart_;
  std::shared_ptr<const WorkflowEdgeScene> edgeScene_;
  // What the card rows were last built from.
  QList<WorkflowNode> rowsNodes_;
  QStringList rowsSelection_;
  QMap<QString, QString> rowsStatuses_;
  std::optional<QString> rowsConnectTarget_;
};

}  // namespace dorvane
