#include <QApplication>
#include <QEventLoop>
#include <QQuickItem>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

#include "backend/backend_services.h"
#include "backend/local_paths.h"
#include "backend/update_service.h"
#include "common/build_settings.h"
#include "common/clock.h"
#include "common/frame_scheduler.h"
#include "common/message_bar_service.h"
#include "common/qml_module.h"
#include "common/system_url_opener.h"
#include "e2e_report.h"
#include "engine_client/borvik_client.h"
#include "shell/app_root.h"
#include "shell/backend_ports.h"
#include "shell/borvik_engine_control.h"
#include "termination_signals.h"

DORVANE_IMPORT_QML_MODULE

namespace {

// Qt Quick's software scene graph frees the textures of destroyed items (every picture shown) only at its next
// frame, and never when the window goes: take the items away and let one more frame be drawn before exiting.
void releaseSceneGraph(QQuickWindow& window) {
  qDeleteAll(window.contentItem()->childItems());
  if (!window.isExposed()) return;
  QEventLoop frame;
  QObject::connect(&window, &QQuickWindow::frameSwapped, &frame, &QEventLoop::quit);
  dorvane::systemClock().singleShot(std::chrono::seconds(1), &frame, [&frame] { frame.quit(); });
  window.update();
  frame.exec();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dorvane;
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Dorvane"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
  TerminationSignals terminationSignals;

  Clock& clock = systemClock();
  BackendServices backend({.clock = clock});
  BackendPorts ports(backend);
  BorvikClient engineClient(BorvikClientOptions{.clock = &clock});
  BorvikEngineControl engine(engineClient);
  SystemUrlOpener opener;
  UpdateService updates(ports, ports, opener);
  MessageBarService messages(clock);

  AppRoot root(
      {.backend = ports,
       .tracker = ports,
       .log = ports,
       .preferences = ports,
       .tokens = ports,
       .engine = engine,
       .updates = updates,
       .clock = clock,
       .ensurePreferencesHealthy = [&backend]() { return backend.preferencesStack().ensureHealthy(); },
       .openUrl = [&opener](QUrl url) { return opener.openUrl(std::move(url)); },
       .showMessage = [&messages](const QString& text, std::chrono::milliseconds duration) {
         messages.show(text, duration);
       },
       .hideMessage = [&messages]() { messages.hideCurrent(); },
       .exitApp = []() { QCoreApplication::quit(); }},
      resolveBorvikBaseDir(), QString::fromLatin1(kApplicationVersion));

  // Made after the root, so the window (and everything it shows) goes before the root and its controllers.
  QQmlApplicationEngine qml;
  addDorvaneImportPath(qml);
  QObject::connect(&qml, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
                   Qt::QueuedConnection);
  qml.setInitialProperties({{QStringLiteral("appRoot"), QVariant::fromValue(&root)},
                            {QStringLiteral("messageBar"), QVariant::fromValue(&messages)}});
  qml.load(QUrl(QStringLiteral("qrc:/Dorvane/shell/qml/RootWindow.qml")));
  auto* window = qobject_cast<QQuickWindow*>(qml.rootObjects().value(0));
  if (!window) return 1;
  WindowFrameScheduler frames(window);
  root.setFrameScheduler(&frames);
  E2eReport::createFromEnvironment(root, *window, messages, &app);

  // Every way of quitting runs the exit sequence, which ends the event loop.
  QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &root,
                   [&root] { root.exitApplication(); });
  root.start();
  const int status = app.exec();
  releaseSceneGraph(*window);
  return status;
}
