#include "shell/app_assembly.h"

#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include "backend/backend_services.h"
#include "backend/preferences_stack.h"
#include "backend/update_service.h"
#include "chat/chat_services.h"
#include "common/clock.h"
#include "common/frame_scheduler.h"
#include "common/message_bar_service.h"
#include "common/qml_module.h"
#include "common/qquick_window_port.h"
#include "common/system_url_opener.h"
#include "common/uncaught_errors.h"
#include "shell/app_root.h"
#include "shell/app_session_steps.h"
#include "shell/app_tray_service.h"
#include "shell/backend_ports.h"
#include "shell/borvik_engine_control.h"
#include "shell/shell_services.h"
#include "shell/system_tray_platform.h"

namespace dorvane {
namespace {

const QUrl kRootWindow(QStringLiteral("qrc:/Dorvane/shell/qml/RootWindow.qml"));

// The text of the whole application: the CJK face first, so Chinese never falls back glyph by glyph.
void setApplicationFont() {
  QFont font = QGuiApplication::font();
  font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("sans-serif")});
  QGuiApplication::setFont(font);
}

// Qt Quick's software scene graph frees the textures of destroyed items (every picture shown) only at its next
// frame, and never when the window goes: take the items away and let one more frame be drawn.
void releaseSceneGraph(QQuickWindow& window) {
  qDeleteAll(window.contentItem()->childItems());
  if (!window.isExposed()) return;
  QEventLoop frame;
  QObject::connect(&window, &QQuickWindow::frameSwapped, &frame, &QEventLoop::quit);
  systemClock().singleShot(std::chrono::seconds(1), &frame, [&frame] { frame.quit(); });
  window.update();
  frame.exec();
}

}  // namespace

AppAssembly::AppAssembly() {
  setApplicationFont();
  Clock& clock = systemClock();
  backend_ = std::make_unique<BackendServices>(BackendServices::Options{.clock = clock});
  ports_ = std::make_unique<BackendPorts>(*backend_);
  opener_ = std::make_unique<SystemUrlOpener>();
  updates_ = std::make_unique<UpdateService>(*ports_, *ports_, *opener_);
  messages_ = std::make_unique<MessageBarService>(clock);

  // The window first: the shell's window service works on it. The root joins it once made.
  qml_ = std::make_unique<QQmlApplicationEngine>();
  addDorvaneImportPath(*qml_);
  qml_->setInitialProperties({{QStringLiteral("messageBar"), QVariant::fromValue(messages_.get())}});
  qml_->load(kRootWindow);
  window_ = qobject_cast<QQuickWindow*>(qml_->rootObjects().value(0));
  if (!window_) return;
  frames_ = std::make_unique<WindowFrameScheduler>(window_);
  windowPort_ = std::make_unique<QQuickWindowPort>(window_);

  shell_ = std::make_unique<ShellServices>(ShellServices::Options{.backend = *backend_, .window = *windowPort_});
  ShellServices& shell = *shell_;
  chat_ = std::make_unique<ChatServices>(ChatServices::Options{
      .client = shell.engine(),
      .clientInitialized = [&shell] { return shell.engine().isInitialized(); },
      .clock = clock,
      .preferences = backend_->preferences(),
      .sorvell = &backend_->sorvell(),
      .tracking = &backend_->tracking(),
      .modelReference = [](const QString& modelId) { return buildBorvikRuntimeModel(modelId); },
      .refreshEngineConfig = [&shell] { return shell.modelConfig().refresh(); }});
  ExitSteps& exit = shell.lifecycle().exitSteps();
  exit.flushSummaries = [this] { return chat_->summaries().flushPendingSave(); };
  exit.flushDrafts = [this] { return chat_->drafts().flushPendingSave(); };

  engineControl_ = std::make_unique<BorvikEngineControl>(shell.engine());
  trayPlatform_ = std::make_unique<SystemTrayPlatform>();
  tray_ = std::make_unique<AppTrayService>(*trayPlatform_, *ports_, *ports_);
  makeRoot();
  window_->setProperty("appRoot", QVariant::fromValue(root_.get()));
}

AppAssembly::~AppAssembly() { teardown(); }

void AppAssembly::makeRoot() {
  ShellServices& shell = *shell_;
  QQuickWindow* window = window_;
  root_ = std::make_unique<AppRoot>(
      AppRoot::Services{
          .backend = *ports_,
          .tracker = *ports_,
          .log = *ports_,
          .preferences = *ports_,
          .tokens = *ports_,
          .engine = *engineControl_,
          .updates = *updates_,
          .clock = backend_->clock(),
          .lifecycle = shell.lifecycle(),
          .session = shellSessionSteps(*backend_, shell, chat_.get()),
          .tray = tray_.get(),
          .openUrl = [this](QUrl url) { return opener_->openUrl(std::move(url)); },
          .showMessage = [this](const QString& text, std::chrono::milliseconds duration) {
            messages_->show(text, duration);
          },
          .hideMessage = [this] { messages_->hideCurrent(); },
          .closeOverlays = [window] { QMetaObject::invokeMethod(window, "closeAllAbovePages"); }},
      backend_->clientVersion());
  root_->setFrameScheduler(frames_.get());
}

LifecycleChannel& AppAssembly::channel() { return shell_->channel(); }

void AppAssembly::start() {
  if (root_) startDetached(root_->start());
}

void AppAssembly::teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  if (window_) releaseSceneGraph(*window_);
  qml_.reset();
  window_ = nullptr;
  // The embedded web views went with the QML; what is left of them is the registry's bookkeeping.
  root_.reset();
  tray_.reset();
  trayPlatform_.reset();
  engineControl_.reset();
  chat_.reset();
  shell_.reset();
  windowPort_.reset();
  frames_.reset();
}

}  // namespace dorvane
