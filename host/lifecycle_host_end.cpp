/*
 * Installs the one handler that maps a method name to an exit, a repaint or an exception.
 */
#include "lifecycle_host_end.h"

#include <QCoreApplication>
#include <QQuickWindow>

#include "shell/lifecycle_channel.h"

namespace dorvane {

void installLifecycleHostEnd(LifecycleChannel& channel, QPointer<QQuickWindow> window, std::function<void(int)> exit) {
  if (!exit) exit = [](int status) { QCoreApplication::exit(status); };
  channel.setHostHandler([window, exit](QString method, QVariantList) -> QCoro::Task<QVariant> {
    if (method == QLatin1String("exitApp")) {
      exit(0);
    } else if (method == QLatin1String("forceRedraw")) {
      // A window already destroyed, or not given, is skipped and the call still answers null.
      if (window) window->update();
    } else {
      throw MethodCallError::notImplemented(method);
    }
    co_return QVariant();
  });
}

}  // namespace dorvane
