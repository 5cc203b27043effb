/*
 * Turns the host's lifecycle calls and Qt's application state changes into actions on the window,
 * the web views and tracking, and runs the exit sequence. Before start() a first handler sends
 * "requestTerminate" to the caller's exit; start() puts the ordinary handler in its place. Exits
 * can overlap at any suspension, so the clean-up keeps a shared completion that later exits wait
 * for. Handlers and exit coroutines hold a copy of the shared alive flag and look at it before
 * they touch the object again.
 */
#include "shell/lifecycle/app_lifecycle.h"

#include <array>

#include <QGuiApplication>

#include "backend/app_logger.h"
#include "backend/tracking_service.h"
#include "common/uncaught_errors.h"
#include "account/web/embedded_web_view_registry.h"
#include "shell/lifecycle/lifecycle_channel.h"
#include "shell/lifecycle/window_mode_service.h"

namespace dorvane {
namespace {

const QString kExitCleanupFailure = QStringLiteral("退出清理失败");

// An empty step counts as done. The step is taken by reference, so the caller must keep it alive
// across the suspension; both callers hold a copy of ExitSteps in their own frame.
QCoro::Task<void> runExitStep(const ExitSteps::Step& step) {
  if (step) co_await step();
}

}  // namespace

AppLifecycle::AppLifecycle(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), launchedAt_(services_.clock.now()) {}

// The flag outlives the object in every copy, so a resumed coroutine can learn that `this` is gone
// without reading a member.
AppLifecycle::~AppLifecycle() { *alive_ = false; }

void AppLifecycle::takeCallsBeforeStart(std::function<QCoro::Task<void>()> exit) {
  const auto alive = alive_;
  services_.channel.setAppHandler(
      [this, alive, exit](QString method, QVariantList arguments) -> QCoro::Task<QVariant> {
        if (!*alive) throw MethodCallError::notImplemented(method);
        if (method != QLatin1String("requestTerminate")) {
          auto call = handleLifecycleCall(std::move(method), std::move(arguments));
          co_return co_await std::move(call);
        }
        co_await exit();
        co_return QVariant();
      });
}

void AppLifecycle::start() {
  // Replaces the time taken by the constructor, so the session length leaves out the start-up.
  launchedAt_ = services_.clock.now();
  exitTracked_ = false;
  const auto alive = alive_;
  services_.channel.setAppHandler([this, alive](QString method, QVariantList arguments) -> QCoro::Task<QVariant> {
    if (!*alive) throw MethodCallError::notImplemented(method);
    return handleLifecycleCall(std::move(method), std::move(arguments));
  });
  // The cast gives null when there is no GUI application, and the state is then not followed.
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(application, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::onApplicationStateChanged);
  }
}

QCoro::Task<QVariant> AppLifecycle::handleLifecycleCall(QString method, QVariantList arguments) {
  if (method == QLatin1String("requestClose")) {
    // Without a tray the hidden window could only be reached by launching the application again.
    if (services_.trayAvailable()) {
      services_.window.hideWindow();
    } else {
      services_.window.minimizeWindow();
    }
  } else if (method == QLatin1String("requestTerminate")) {
    // The object may be gone when this returns; nothing after it uses a member.
    co_await exitAppFromTray();
  } else if (method == QLatin1String("requestShowWindow")) {
    showAndFocusMainWindow();
    recoverAfterWake();
  } else if (method == QLatin1String("onSystemSleep")) {
    services_.webViews.pauseAll();
  } else if (method == QLatin1String("onSystemWake") || method == QLatin1String("onAppBecomeActive")) {
    recoverAfterWake();
  }
  co_return QVariant();
}

// Other states, such as inactive, change nothing. The flush is detached because a slot cannot wait
// for it.
void AppLifecycle::onApplicationStateChanged(Qt::ApplicationState state) {
  if (state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden) {
    startDetached(services_.tracking.flush());
    services_.webViews.pauseAll();
  } else if (state == Qt::ApplicationActive) {
    recoverAfterWake();
  }
}

void AppLifecycle::recoverAfterWake() {
  const std::chrono::milliseconds now = services_.clock.steadyTime();
  // A skipped call leaves lastRecoveryAt_ alone, so the interval runs from the last recovery made:
  // after one at 0 ms, a call at 999 ms is dropped and one at 1000 ms recovers.
  if (lastRecoveryAt_ && now - *lastRecoveryAt_ < kRecoveryInterval) return;
  lastRecoveryAt_ = now;
  ++recoveries_;
  AppLogger::info(QStringLiteral("[Lifecycle] recover after wake/active"));
  services_.webViews.resumeAll();
  services_.window.requestWarmUpFrame();
  startDetached(forceNativeRedraw());
}

QCoro::Task<void> AppLifecycle::forceNativeRedraw() {
  try {
    co_await services_.channel.invokeOnHost(QStringLiteral("forceRedraw"));
  } catch (...) {
    // A host that cannot redraw changes nothing here.
  }
}

void AppLifecycle::showAndFocusMainWindow() { services_.window.showAndFocusWindow(); }

QCoro::Task<void> AppLifecycle::restoreWindowAndReveal() {
  const bool restored = services_.window.restoreWindowState();
  try {
    const QString method = QStringLiteral("windowReadyToShow");
    const QVariantList arguments{restored};
    co_await services_.channel.invokeOnHost(method, arguments);
  } catch (...) {
    AppLogger::warning(QStringLiteral("通知原生层显示窗口失败: ") + errorText(std::current_exception()));
  }
}

void AppLifecycle::trackAppExitIfNeeded() {
  if (exitTracked_) return;
  exitTracked_ = true;
  // A wall clock set back gives a negative difference, which is reported as 0.
  const qint64 seconds = std::max<qint64>(0, launchedAt_.secsTo(services_.clock.now()));
  services_.tracking.track(QStringLiteral("vellomir_app_exit"), std::nullopt,
                           Json{{"vellomir_session_duration_sec", seconds}});
}

// Runs the six engine steps once, in order, and rethrows the first failure to the exit that
// started them.
QCoro::Task<void> AppLifecycle::cleanupBorvikOnExit() {
  // Must come before the borvikCleanedUp_ test: that flag is already true while the steps run, so
  // a second exit would otherwise return at once and go on to "exitApp".
  if (cleanupRunning_) {
    // Another exit is cleaning up: wait for it rather than asking the host to end the process under it.
    const Completion<void> running = *cleanupRunning_;
    // Waiters return normally even if the clean-up failed; only the exit that ran it gets the
    // exception.
    co_await running;
    co_return;
  }
  if (borvikCleanedUp_) co_return;
  borvikCleanedUp_ = true;
  Completion<void> running;
  cleanupRunning_ = running;
  const auto alive = alive_;
  // The steps are copied because the pointers in `order` must stay valid even if the object is
  // destroyed during a step.
  const ExitSteps steps = services_.exitSteps;
  std::exception_ptr failure;
  const std::array<const ExitSteps::Step*, 6> order{&steps.stopAllSessions,       &steps.stopMcp,
                                                    &steps.stopKnowledgeIndexClients, &steps.disposeKnowledgeIndex,
                                                    &steps.shutdownEngine,          &steps.closeCases};
  try {
    for (const ExitSteps::Step* step : order) co_await runExitStep(*step);
  } catch (...) {
    failure = std::current_exception();
  }
  if (*alive) {
    // Opens the clean-up again, so the next exit repeats all six steps.
    if (failure) borvikCleanedUp_ = false;
    cleanupRunning_.reset();
  }
  // Done whether or not the object still lives, or waiters would hang. The member is reset first,
  // so a resumed waiter finds no clean-up running.
  running.resolve();
  if (failure) std::rethrow_exception(failure);
}

// Works on a copy of the steps and checks the alive flag after each guarded stage, since the
// object can be destroyed during any wait. A failure is logged and the next stage still runs.
QCoro::Task<void> AppLifecycle::exitAppFromTray() {
  const auto alive = alive_;
  const ExitSteps steps = services_.exitSteps;
  try {
    trackAppExitIfNeeded();
    co_await runExitStep(steps.flushTracking);
  } catch (...) {
    AppLogger::warning(QStringLiteral("退出前埋点 flush 失败: ") + errorText(std::current_exception()));
  }
  if (!*alive) co_return;

  std::exception_ptr cleanupFailure;
  try {
    co_await cleanupBorvikOnExit();
  } catch (...) {
    // Kept for later rather than handled here: reporting it goes through services_, which may be
    // used only after the alive check below.
    cleanupFailure = std::current_exception();
  }
  if (!*alive) co_return;
  if (cleanupFailure) {
    const QString text = errorText(cleanupFailure);
    AppLogger::error(QStringLiteral("退出前清理失败: ") + text, cleanupFailure);
    services_.tracking.trackSystemException(QString::fromUtf8(kErrorLevelWarning), text, kExitCleanupFailure,
                                            std::nullopt, cleanupFailure);
  }

  try {
    co_await runExitStep(steps.flushSummaries);
    co_await runExitStep(steps.flushDrafts);
  } catch (...) {
    AppLogger::warning(QStringLiteral("退出前刷新会话/草稿 prefs 失败: ") + errorText(std::current_exception()));
  }
  if (!*alive) co_return;

  std::exception_ptr windowFailure;
  try {
    co_await runExitStep(steps.saveWindowState);
  } catch (...) {
    windowFailure = std::current_exception();
  }
  if (!*alive) co_return;
  if (windowFailure) {
    const QString text = errorText(windowFailure);
    AppLogger::error(QStringLiteral("保存窗口状态失败: ") + text, windowFailure);
    services_.tracking.trackSystemException(QString::fromUtf8(kErrorLevelWarning),
                                            QStringLiteral("保存窗口状态失败: ") + text, kExitCleanupFailure,
                                            std::nullopt, windowFailure);
  }

  try {
    // Comes after the summaries, drafts and window state, so that preference writes they have
    // queued are waited for too.
    co_await runExitStep(steps.drainPreferences);
  } catch (...) {
    AppLogger::warning(QStringLiteral("退出前等待 SharedPreferences 写队列失败: ") +
                       errorText(std::current_exception()));
  }
  if (!*alive) co_return;

  try {
    // Every exit that gets this far asks the host, including one that only waited for another's
    // clean-up.
    co_await services_.channel.invokeOnHost(QStringLiteral("exitApp"));
  } catch (...) {
    AppLogger::error(QStringLiteral("请求退出应用失败: ") + errorText(std::current_exception()));
  }
}

}  // namespace dorvane
