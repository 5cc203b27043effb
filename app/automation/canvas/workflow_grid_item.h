#pragma once

// The canvas's dot grid, drawn in screen space: it neither moves with a pan nor scales with a zoom, and is drawn
// again only when the canvas changes size.
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

class WorkflowGridItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit WorkflowGridItem(QQuickItem* parent = nullptr);

  void paint(QPainter* painter) override;
};

}  // namespace dorvane
