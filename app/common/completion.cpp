/*
 * Queues the function even on the application's own thread, never running it inline.
 */
#include "common/completion.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace dorvane {

void settleLater(std::function<void()> settle) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(settle), Qt::QueuedConnection);
}

}  // namespace dorvane
