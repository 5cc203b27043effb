/*
 * Paints a grid of dots from the item's top left corner, larger or smaller as the geometry code
 * classes each one, and repaints when the width or height changes.
 */
#include "automation/canvas/workflow_grid_item.h"

#include <QPainter>

#include "automation/canvas/workflow_canvas_geometry.h"

namespace dorvane {

WorkflowGridItem::WorkflowGridItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
  connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void WorkflowGridItem::paint(QPainter* painter) {
  using namespace workflow_canvas;
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  const QBrush major(majorDotColor());
  const QBrush minor(minorDotColor());
  // The limit is inclusive, so a dot exactly on the far edge is drawn. A step of 20 and a width of
  // 50 would give columns 0, 1 and 2.
  for (int column = 0; column * kGridStep <= width(); ++column) {
    for (int row = 0; row * kGridStep <= height(); ++row) {
      const bool isMajor = isMajorGridDot(column, row);
      const double radius = isMajor ? kMajorDotRadius : kMinorDotRadius;
      painter->setBrush(isMajor ? major : minor);
      painter->drawEllipse(QPointF(column * kGridStep, row * kGridStep), radius, radius);
    }
  }
}

}  // namespace dorvane
