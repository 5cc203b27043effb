#pragma once

// Takes the wheel events over the canvas at the window, before Qt Quick looks for a receiver among the canvas's
// many card parts (a search through every item that costs more than the zoom itself with a few hundred cards), and
// hands each to the controller as one zoom step. A wheel over anything drawn above the canvas (a popup, a dialog)
// is left to it.
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

class WorkflowCanvasController;

class WorkflowWheelCatcher : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(dorvane::WorkflowCanvasController* controller MEMBER controller_ NOTIFY controllerChanged)

 public:
  explicit WorkflowWheelCatcher(QQuickItem* parent = nullptr);

 signals:
  void controllerChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Whether the topmost item at the window point is this item's parent canvas or lies inside it.
  bool canvasIsOnTopAt(QPointF scenePoint) const;

  QPointer<WorkflowCanvasController> controller_;
  QPointer<QQuickWindow> window_;
};

}  // namespace dorvane
