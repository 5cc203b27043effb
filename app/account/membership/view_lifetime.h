#pragma once

// A controller whose QML view destroys itself when the controller closes: the controller goes one event-loop turn
// later, so the view (whose own deletion was queued first) never sees its controller vanish under its bindings.
#include <QMetaObject>
#include <QObject>

namespace dorvane {

template <typename Controller, typename Signal>
void deleteAfterViewIsGone(Controller* controller, Signal closed) {
  QObject::connect(controller, closed, controller, [controller] {
    QMetaObject::invokeMethod(controller, &QObject::deleteLater, Qt::QueuedConnection);
  });
}

}  // namespace dorvane
