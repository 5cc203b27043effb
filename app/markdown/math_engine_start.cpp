#include "markdown/math_engine_start.h"

#include <QQuickWindow>

namespace dorvane {

MathEngineStart::MathEngineStart(QQuickWindow& window, std::function<void()> start, QObject* parent)
    : QObject(parent) {
  // In a turn of its own after the frame, not inside the frame's end.
  connect(
      &window, &QQuickWindow::frameSwapped, this,
      [this, start = std::move(start)] { QMetaObject::invokeMethod(this, start, Qt::QueuedConnection); },
      Qt::SingleShotConnection);
}

}  // namespace dorvane
