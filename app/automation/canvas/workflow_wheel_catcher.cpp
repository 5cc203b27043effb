#include "automation/canvas/workflow_wheel_catcher.h"

#include <QQuickWindow>
#include <QWheelEvent>

#include "automation/canvas/workflow_canvas_controller.h"

namespace dorvane {

WorkflowWheelCatcher::WorkflowWheelCatcher(QQuickItem* parent) : QQuickItem(parent) {}

void WorkflowWheelCatcher::itemChange(ItemChange change, const ItemChangeData& data) {
  if (change == ItemSceneChange) {
    if (window_) window_->removeEventFilter(this);
    window_ = data.window;
    if (window_) window_->installEventFilter(this);
  }
  QQuickItem::itemChange(change, data);
}

bool WorkflowWheelCatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel || watched != window_ || !controller_ || !isVisible()) return false;
  auto* wheel = static_cast<QWheelEvent*>(event);
  const QPointF local = mapFromScene(wheel->position());
  if (!contains(local) || !canvasIsOnTopAt(wheel->position())) return false;
  controller_->wheel(local, wheel->angleDelta().y());
  wheel->accept();
  return true;
}

bool WorkflowWheelCatcher::canvasIsOnTopAt(QPointF scenePoint) const {
  const QQuickItem* canvas = parentItem();
  if (!canvas || !window_) return false;
  // Down from the window's root along the topmost child under the point, until the canvas is reached; another
  // item on the way (an overlay, a popup) is on top.
  const QQuickItem* item = window_->contentItem();
  while (item) {
    if (item == canvas) return true;
    if (!item->isAncestorOf(canvas)) return false;
    const QPointF local = item->mapFromScene(scenePoint);
    item = item->childAt(local.x(), local.y());
  }
  return false;
}

}  // namespace dorvane
