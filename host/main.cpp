#include <QApplication>
#include <QQuickWindow>

#include "common/build_settings.h"
#include "common/qml_module.h"
#include "e2e_report.h"
#include "lifecycle_host_end.h"
#include "shell/app_assembly.h"
#include "shell/app_root.h"
#include "common/uncaught_errors.h"
#include "termination_signals.h"

DORVANE_IMPORT_QML_MODULE

int main(int argc, char** argv) {
  using namespace dorvane;
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Dorvane"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
  TerminationSignals terminationSignals;

  AppAssembly assembly;
  QQuickWindow* window = assembly.window();
  if (!window) return 1;
  installLifecycleHostEnd(assembly.channel(), window);
  E2eReport::createFromEnvironment(assembly.root(), *window, assembly.messages(), &app);

  // Every way of quitting runs the exit sequence, which ends the event loop.
  AppRoot& root = assembly.root();
  QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &root,
                   [&root] { startDetached(root.exitApplication()); });
  assembly.start();
  const int status = app.exec();
  assembly.teardown();
  return status;
}
