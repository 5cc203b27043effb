#include <QApplication>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include "backend/backend_services.h"
#include "backend/local_paths.h"
#include "backend/update_service.h"
#include "common/build_settings.h"
#include "common/clock.h"
#include "common/frame_scheduler.h"
#include "common/message_bar_service.h"
#include "common/qml_module.h"
#include "common/qquick_window_port.h"
#include "common/system_url_opener.h"
#include "common/uncaught_errors.h"
#include "desktop_observers.h"
#include "e2e_report.h"
#include "engine_client/borvik_client.h"
#include "host_channel_end.h"
#include "session_watcher.h"
#include "shell/app_lifecycle.h"
#include "shell/app_root.h"
#include "shell/backend_ports.h"
#include "shell/borvik_engine_control.h"
#include "shell/embedded_web_view_registry.h"
#include "shell/lifecycle_channel.h"
#include "shell/window_mode_service.h"
#include "single_instance.h"
#include "system_check.h"
#include "system_refusal_box.h"
#include "termination_signals.h"

DORVANE_IMPORT_QML_MODULE

namespace dorvane {
namespace {

// Qt Quick's software scene graph frees the textures of destroyed items (every picture shown) only at its next
// frame, and never when the window goes: take the items away and let one more frame be drawn before exiting.
void releaseSceneGraph(QQuickWindow& window) {
  qDeleteAll(window.contentItem()->childItems());
  if (!window.isExposed()) return;
  QEventLoop frame;
  QObject::connect(&window, &QQuickWindow::frameSwapped, &frame, &QEventLoop::quit);
  systemClock().singleShot(std::chrono::seconds(1), &frame, [&frame] { frame.quit(); });
  window.update();
  frame.exec();
}

QCoro::Task<void> stopAllSessions(BorvikClient& engine) { co_await engine.sessionStopAll(); }

// The application's services, root and root window, with the application's end of the lifecycle channel.
// Made in the order they depend on each other; torn down by teardown() in a fixed order.
class Assembly {
 public:
  Assembly()
      : backend_({.clock = clock_}),
        ports_(backend_),
        engineClient_(BorvikClientOptions{.clock = &clock_}),
        engine_(engineClient_),
        updates_(ports_, ports_, opener_),
        messages_(clock_) {}

  // False when the root window could not be made.
  bool create() {
    root_ = std::make_unique<AppRoot>(
        AppRoot::Services{
            .backend = ports_,
            .tracker = ports_,
            .log = ports_,
            .preferences = ports_,
            .tokens = ports_,
            .engine = engine_,
            .updates = updates_,
            .clock = clock_,
            .ensurePreferencesHealthy = [this]() { return backend_.preferencesStack().ensureHealthy(); },
            .openUrl = [this](QUrl url) { return opener_.openUrl(std::move(url)); },
            .showMessage = [this](const QString& text,
                                  std::chrono::milliseconds duration) { messages_.show(text, duration); },
            .hideMessage = [this]() { messages_.hideCurrent(); },
            .exitApp = [this]() { startDetached(lifecycle_->exitAppFromTray()); }},
        resolveBorvikBaseDir(), QString::fromLatin1(kApplicationVersion));

    qml_ = std::make_unique<QQmlApplicationEngine>();
    addDorvaneImportPath(*qml_);
    QObject::connect(qml_.get(), &QQmlApplicationEngine::objectCreationFailed, qml_.get(),
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    qml_->setInitialProperties({{QStringLiteral("appRoot"), QVariant::fromValue(root_.get())},
                                {QStringLiteral("messageBar"), QVariant::fromValue(&messages_)}});
    qml_->load(QUrl(QStringLiteral("qrc:/Dorvane/shell/qml/RootWindow.qml")));
    window_ = qobject_cast<QQuickWindow*>(qml_->rootObjects().value(0));
    if (!window_) return false;
    frames_ = std::make_unique<WindowFrameScheduler>(window_);
    root_->setFrameScheduler(frames_.get());
    E2eReport::createFromEnvironment(*root_, *window_, messages_, qml_.get());
    return true;
  }

  LifecycleChannel& channel() { return channel_; }
  QQuickWindow* window() const { return window_; }

  // The services over the window system that the application uses (window management, with the application's
  // end of the lifecycle channel over it), once the host's end of the channel is in place.
  void registerNativeServices() {
    windowPort_ = std::make_unique<QQuickWindowPort>(window_);
    windowMode_ = std::make_unique<WindowModeService>(*windowPort_, backend_.preferences(), clock_,
                                                      EmbeddedWebViewRegistry::instance());
    lifecycle_ = std::make_unique<AppLifecycle>(AppLifecycle::Services{
        .channel = channel_,
        .clock = clock_,
        .tracking = backend_.tracking(),
        .window = *windowMode_,
        .webViews = EmbeddedWebViewRegistry::instance(),
        .exitSteps = exitSteps(),
        .trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); }});
  }

  void start() {
    lifecycle_->start();
    startDetached(revealWindow(this));
    startDetached(root_->start());
  }

  // The saved position and size are applied as soon as the preferences are loaded; the window's own moves are
  // saved only from then on (a save before the restore would overwrite the state it is about to read).
  static QCoro::Task<void> revealWindow(Assembly* self) {
    const QPointer<QQuickWindow> window = self->window_;
    co_await self->backend_.preferencesStack().ensureHealthy();
    if (!window) co_return;
    self->windowMode_->initialize();
    co_await self->lifecycle_->restoreWindowAndReveal();
  }

  // After "exitApp": the QML first (its views and the web views in them), then what WebEngine still has
  // pending for those views, then the root and the engine client.
  void teardown() {
    if (window_) releaseSceneGraph(*window_);
    lifecycle_.reset();
    windowMode_.reset();
    windowPort_.reset();
    frames_.reset();
    qml_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    root_.reset();
  }

 private:
  ExitSteps exitSteps() {
    ExitSteps steps;
    steps.flushTracking = [this] { return backend_.tracking().flush(); };
    steps.stopAllSessions = [this] { return stopAllSessions(engineClient_); };
    steps.shutdownEngine = [this] { return engineClient_.shutdown(); };
    steps.saveWindowState = [this] { return windowMode_->saveCurrentState(); };
    steps.drainPreferences = [this] { return backend_.preferencesStack().drain(); };
    return steps;
  }

  Clock& clock_ = systemClock();
  BackendServices backend_;
  BackendPorts ports_;
  BorvikClient engineClient_;
  BorvikEngineControl engine_;
  SystemUrlOpener opener_;
  UpdateService updates_;
  MessageBarService messages_;
  LifecycleChannel channel_;
  std::unique_ptr<AppRoot> root_;
  std::unique_ptr<QQmlApplicationEngine> qml_;
  QQuickWindow* window_ = nullptr;
  std::unique_ptr<WindowFrameScheduler> frames_;
  std::unique_ptr<QQuickWindowPort> windowPort_;
  std::unique_ptr<WindowModeService> windowMode_;
  std::unique_ptr<AppLifecycle> lifecycle_;
};

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  using namespace dorvane;
  QtWebEngineQuick::initialize();
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QCoreApplication::setApplicationName(QStringLiteral("Dorvane"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));

  if (const auto refusal = checkMinimumSystem(currentSystemVersion())) return showSystemRefusal(*refusal);

  SingleInstance instance;
  if (instance.claim() == SingleInstance::Role::secondary) return 0;
  TerminationSignals terminationSignals;

  Assembly assembly;
  if (!assembly.create()) return 1;
  HostChannelEnd host({.channel = assembly.channel(), .window = assembly.window(), .clock = systemClock()});
  // The native services, all in one step at this point of the start.
  assembly.registerNativeServices();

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
