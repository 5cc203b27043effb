/*
 * Starts the program in stages: checks that may end it early, then the window and the host's end,
 * then the sources of system events, then the event loop. Sleep, wake, activation, signals and
 * further launches all arrive as calls on the one HostChannelEnd.
 */
#include <QApplication>
#include <QQuickWindow>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include "common/build_settings.h"
#include "common/clock.h"
#include "common/freed_memory.h"
#include "common/qml_module.h"
#include "markdown/math_engine_start.h"
#include "markdown/math_typesetter.h"
#include "desktop_observers.h"
#include "e2e_report.h"
#include "host_channel_end.h"
#include "session_watcher.h"
#include "shell/app_assembly.h"
#include "single_instance.h"
#include "system_check.h"
#include "system_refusal_box.h"
#include "termination_signals.h"

DORVANE_IMPORT_QML_MODULE

int main(int argc, char** argv) {
  using namespace dorvane;
  limitAllocatorHeaps();
  // Qt requires this before the application object is made.
  QtWebEngineQuick::initialize();
  QApplication app(argc, argv);
  // Otherwise Qt would end the loop once the last window closes; here ending is left to the host's
  // exit.
  QApplication::setQuitOnLastWindowClosed(false);
  QCoreApplication::setApplicationName(QStringLiteral("Dorvane"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));

  if (const auto refusal = checkMinimumSystem(currentSystemVersion())) return showSystemRefusal(*refusal);

  SingleInstance instance;
  // Only a launch that has handed its request over ends here; standalone goes on like primary.
  if (instance.claim() == SingleInstance::Role::secondary) return 0;
  TerminationSignals terminationSignals;

  AppAssembly assembly;
  QQuickWindow* window = assembly.window();
  if (!window) return 1;
  // Declared after the assembly, hence destroyed before it: the host keeps a reference to its
  // channel.
  HostChannelEnd host({.channel = assembly.channel(), .window = window, .clock = systemClock()});
  E2eReport::createFromEnvironment(assembly.root(), *window, assembly.messages(), &app);
  MathEngineStart formulas(*window, [] { MathTypesetter::shared().prepare(); });

  SessionWatcher sleepWake([&host] { host.systemWillSleep(); }, [&host] { host.systemDidWake(); });
  sleepWake.start();
  DesktopObservers desktop(app, [&host] { host.appBecameActive(); }, [&host] { host.appBecameActive(); });
  QObject::connect(&instance, &SingleInstance::reopenRequested, &host, &HostChannelEnd::reopen);
  QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &host,
                   &HostChannelEnd::requestTermination);

  assembly.start();
  const int status = app.exec();
  assembly.teardown();
  return status;
}
