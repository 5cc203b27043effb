#pragma once

// The edge layer of the canvas: every edge as a halo, a line and an arrow head, and the connection being dragged,
// as scene-graph geometry in world units under the world layer's transform. The geometry is built again only when
// the controller publishes a new edge scene; a pan or a zoom moves the transform and builds nothing.
//
// On the software scene graph (which draws no custom geometry) the same scene is painted with QPainter.
#include <memory>

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "automation/canvas/workflow_edge_scene.h"

namespace dorvane {

class WorkflowCanvasController;

class WorkflowEdgeItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(dorvane::WorkflowCanvasController* controller READ controller WRITE setController NOTIFY
                 controllerChanged)
  // How many times the edge geometry has been built (for tests and the benchmark).
  Q_PROPERTY(int geometryBuilds READ geometryBuilds NOTIFY geometryBuildsChanged)

 public:
  explicit WorkflowEdgeItem(QQuickItem* parent = nullptr);
  ~WorkflowEdgeItem() override;

  WorkflowCanvasController* controller() const { return controller_; }
  void setController(WorkflowCanvasController* controller);
  int geometryBuilds() const { return geometryBuilds_; }

 signals:
  void controllerChanged();
  void geometryBuildsChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 private:
  void takeScene();

  QPointer<WorkflowCanvasController> controller_;
  std::shared_ptr<const WorkflowEdgeScene> scene_;
  bool sceneDirty_ = true;
  int geometryBuilds_ = 0;
};

}  // namespace dorvane
