#pragma once

// The application's side of its life with the host: the handler of the lifecycle channel, the reaction to the
// application's own state (suspended, hidden, active), the recovery after sleep or reactivation (at most once a
// second), the first reveal of the window, and the one exit sequence that every way of quitting runs. Owned by
// the application root; everything runs on the GUI thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QObject>

#include <qcoro/qcorotask.h>

#include "common/clock.h"
#include "common/completion.h"

namespace dorvane {

class EmbeddedWebViewRegistry;
class LifecycleChannel;
class TrackingService;
class WindowModeService;

// The steps of the exit sequence that reach other parts of the application, in the order they run.
struct ExitSteps {
  using Step = std::function<QCoro::Task<void>()>;

  Step flushTracking;
  // The engine clean-up: stop every session, the MCP server, the knowledge-index clients and runtime, the engine
  // client, the cases database. A failing step skips the rest; a later exit repeats them all.
  Step stopAllSessions;
  Step stopMcp;
  Step stopKnowledgeIndexClients;
  Step disposeKnowledgeIndex;
  Step shutdownEngine;
  Step closeCases;
  // The chat's stored summaries and drafts (one guard: a failing first skips the second).
  Step flushSummaries;
  Step flushDrafts;
  Step saveWindowState;
  Step drainPreferences;
};

class AppLifecycle : public QObject {
  Q_OBJECT

 public:
  struct Services {
    LifecycleChannel& channel;
    Clock& clock;
    TrackingService& tracking;
    WindowModeService& window;
    EmbeddedWebViewRegistry& webViews;
    ExitSteps exitSteps;
    // Whether the desktop shows the application's tray icon: closing the window then hides it, else minimises it.
    std::function<bool()> trayAvailable = [] { return false; };
  };
  static constexpr std::chrono::milliseconds kRecoveryInterval{1000};

  explicit AppLifecycle(Services services, QObject* parent = nullptr);
  ~AppLifecycle() override;

  // Until start(): the host's calls are taken already, "requestTerminate" running `exit` (the root's exit, which
  // waits for the start-up): the host asks to terminate only once, and a close or a second launch while the
  // application starts must not be lost either.
  void takeCallsBeforeStart(std::function<QCoro::Task<void>()> exit);
  // Takes the channel's calls and follows the application's state; the launch time starts now.
  void start();

  // The channel's handler: answers null, also for a method it does not know (the host ignores the answers).
  QCoro::Task<QVariant> handleLifecycleCall(QString method, QVariantList arguments);
  void onApplicationStateChanged(Qt::ApplicationState state);
  void recoverAfterWake();
  QCoro::Task<void> forceNativeRedraw();
  void showAndFocusMainWindow();
  // After the root's first frame: restore the saved window state, then tell the host.
  QCoro::Task<void> restoreWindowAndReveal();
  // The exit sequence. Each step guards itself; only a failed "exitApp" leaves the application running.
  QCoro::Task<void> exitAppFromTray();
  QCoro::Task<void> exitAppForUpdate() { return exitAppFromTray(); }

  int recoveryCount() const { return recoveries_; }
  // For the parts that join later (the chat's stored summaries and drafts) and the tray's state.
  ExitSteps& exitSteps() { return services_.exitSteps; }
  void setTrayAvailable(std::function<bool()> available) { services_.trayAvailable = std::move(available); }

 private:
  void trackAppExitIfNeeded();
  QCoro::Task<void> cleanupBorvikOnExit();

  Services services_;
  QDateTime launchedAt_;
  bool exitTracked_ = false;
  bool borvikCleanedUp_ = false;
  std::optional<Completion<void>> cleanupRunning_;
  std::optional<std::chrono::milliseconds> lastRecoveryAt_;  // steady time
  int recoveries_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dorvane
