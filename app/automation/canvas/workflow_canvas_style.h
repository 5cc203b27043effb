/*
 * Exposes fixed canvas colours and sizes to QML as a singleton whose properties read static
 * getters, so C++ code can call the same getters without an instance.
 */
#pragma once

// The canvas's own colours for QML: WorkflowCanvasStyle.background, .lassoFill, .lassoStroke, .lassoStrokeWidth.
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

// The properties are CONSTANT and have no change signal, so a getter must keep returning the same
// value; a binding would not notice a change.
class WorkflowCanvasStyle : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QColor background READ background CONSTANT)
  Q_PROPERTY(double cornerRadius READ cornerRadius CONSTANT)
  Q_PROPERTY(QColor lassoFill READ lassoFill CONSTANT)
  Q_PROPERTY(QColor lassoStroke READ lassoStroke CONSTANT)
  Q_PROPERTY(double lassoStrokeWidth READ lassoStrokeWidth CONSTANT)
  Q_PROPERTY(double edgeTargetSize READ edgeTargetSize CONSTANT)

 public:
  using QObject::QObject;
  static QColor background();
  static double cornerRadius() { return 12; }
  static QColor lassoFill();
  static QColor lassoStroke();
  static double lassoStrokeWidth();
  static double edgeTargetSize();
};

}  // namespace dorvane
