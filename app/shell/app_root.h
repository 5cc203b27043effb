#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "backend/login_controller.h"
#include "backend/update_notifier.h"
#include "common/completion.h"
#include "common/clock.h"
#include "shell/navigation/main_navigation_controller.h"
#include "shell/runtime/runtime_bootstrap_controller.h"
#include "shell/runtime/runtime_bootstrap_service.h"

namespace dorvane {

class AppLifecycle;
class AppLog;
class AppTrayService;
class BackendCalls;
class EngineControl;
class EventTracker;
class FrameScheduler;
class ModelTokenService;
class PreferenceAccess;
class UpdateService;

// The root of what the application shows and of its session: the start-up and the face it leads to (the
// runtime bootstrap view, the login screen or the main view), the stored login and the storage version, the
// model-access token refresh and what follows each refresh, the user information refreshed every minute, an
// expired login, logging in and out, the tray, and the lifecycle with its exit sequence. Everything runs on the
// GUI thread.
class AppRoot : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the host")
  Q_PROPERTY(Home home READ home NOTIFY homeChanged)
  Q_PROPERTY(dorvane::LoginController* login READ login NOTIFY homeChanged)
  Q_PROPERTY(dorvane::MainNavigationController* mainView READ mainView NOTIFY homeChanged)
  Q_PROPERTY(dorvane::RuntimeBootstrapController* bootstrap READ bootstrap CONSTANT)

 public:
  // Starting: the start-up runs; Bootstrap: the runtime bootstrap view; Checking: a login check runs (a progress
  // indicator); Login: the login screen; Main: the main view.
  enum class Home { Starting, Bootstrap, Checking, Login, Main };
  Q_ENUM(Home)

  // The storage version of this build; stored data of another version is cleared at start.
  static constexpr char kUserStorageVersion[] = "202606221024";
  static constexpr std::chrono::seconds kUserInfoRefreshInterval{60};
  // How long open input bars get to hand their text to the draft store before logout goes on.
  static constexpr std::chrono::milliseconds kDraftFlushWait{32};

  // The session work the root drives in the shell's and the chat's services. An absent step is skipped.
  struct SessionSteps {
    using Step = std::function<QCoro::Task<void>()>;
    using Push = std::function<QCoro::Task<bool>()>;

    // The start-up sequence; true when both managed runtimes are ready.
    std::function<QCoro::Task<bool>()> startup;
    // Installs the missing managed runtimes (throws RuntimeBootstrapException), then hands them to the engine.
    std::function<QCoro::Task<RuntimeBootstrapResult>(RuntimeBootstrapService::ProgressCallback)> bootstrap;
    std::function<QCoro::Task<void>(RuntimeBootstrapResult)> applyRuntimes;
    // The model configuration: the push made once when a face with runtimes ready first shows, a fresh push
    // (nothing follows it), the thinking levels reloaded, and the start of the engine's automation scheduler.
    Push firstModelPush;
    Push refreshModelConfig;
    Step reloadThinkingLevels;
    Step startAutomation;
    // The knowledge index: restart it with the new token and select the case's folder; select no folder; stop
    // its clients and release it.
    Step refreshKnowledgeIndex;
    Step deactivateKnowledgeIndex;
    Step releaseKnowledgeIndex;
    // The backend's MCP services: register them for a user (not waited for); forget the registration.
    std::function<QCoro::Task<void>(QString userId)> registerRemoteMcp;
    std::function<void()> resetRemoteMcp;
    // Before logout: open input bars hand their text to the draft store; after the wait the store flushes and
    // detaches from the user.
    std::function<void()> raiseInputDraftFlush;
    Step flushAndDetachDrafts;
    // The chat's streaming and completed sets emptied; its session summaries cleared.
    std::function<void()> clearChatActivity;
    Step clearSessionSummaries;
  };

  // What the root hands the main screen it asks for at each login: the screen's controller, made as a child of
  // `parent`, runs the start-up update flow over `flow`, leaves for an update through `exitForUpdate` and logs
  // out through `logout`.
  struct MainScreenContext {
    StartupUpdateFlow::Services flow;
    FrameScheduler& frames;
    QString runningVersion;
    UpdateViewsHost::ExitForUpdate exitForUpdate;
    std::function<QCoro::Task<void>()> logout;
    QObject* parent = nullptr;
  };
  using MainScreenFactory = std::function<MainNavigationController*(const MainScreenContext&)>;

  struct Services {
    BackendCalls& backend;
    EventTracker& tracker;
    AppLog& log;
    PreferenceAccess& preferences;
    ModelTokenService& tokens;
    EngineControl& engine;
    UpdateService& updates;
    Clock& clock;
    AppLifecycle& lifecycle;
    SessionSteps session;
    AppTrayService* tray = nullptr;
    LoginController::UrlOpener openUrl;
    // The snack bar: one text for a while; hide the one shown.
    std::function<void(const QString&, std::chrono::milliseconds)> showMessage;
    std::function<void()> hideMessage;
    // Closes every page and dialog above the first one (an expired login); none when no navigator exists yet.
    std::function<void()> closeOverlays;
    // Makes the main screen's controller; the main face stays empty without it.
    MainScreenFactory makeMainScreen{};
  };

  AppRoot(Services services, QString runningVersion, QObject* parent = nullptr);
  ~AppRoot() override;

  // The frames of the window that shows the root; needed before the main view appears.
  void setFrameScheduler(FrameScheduler* frames) { frames_ = frames; }

  Home home() const { return home_; }
  LoginController* login() const { return login_; }
  MainNavigationController* mainView() const { return mainView_; }
  RuntimeBootstrapController* bootstrap() const { return bootstrap_.get(); }
  UpdateNotifier& updateNotifier() { return *notifier_; }
  AppLifecycle& lifecycle() { return services_.lifecycle; }
  bool userInfoTimerRunning() const { return userInfoTimer_ != nullptr; }

  // Start: the lifecycle, the tray, the expired-login hook, the launch event, the start-up sequence; then the
  // login check, or the bootstrap when the runtimes are not ready. Completes when the face is decided (a
  // bootstrap runs on). After the window's first frame the saved window state is restored.
  QCoro::Task<void> start();
  // The bootstrap view's retry; does nothing while a bootstrap runs.
  QCoro::Task<void> runBootstrap();
  // The login screen's success callback.
  QCoro::Task<void> handleLoginSuccess();
  // The backend rejected the login: log out, back to the login screen with a notice. Once at a time.
  QCoro::Task<void> handleUnauthorized();
  QCoro::Task<void> logout();
  // The exit sequence (the tray's exit, the host's terminate request and the update views'). Asked for during
  // the start-up, it waits for the start-up to end (the engine is never shut down while it starts), and the
  // start-up then leads to no face.
  QCoro::Task<void> exitApplication();
  // After each successful model-token refresh: push the configuration, reload the thinking levels, refresh the
  // knowledge index, register the backend's MCP services.
  QCoro::Task<void> onTokenRefreshed(QString userId);
  // After each failed refresh: stop every engine session and automation, select no knowledge-index folder.
  QCoro::Task<void> onTokenRefreshFailed();
  // One tick of the user-information timer.
  QCoro::Task<void> refreshUserInfoIfLoggedIn();

 signals:
  void homeChanged();
  // A login check found a login: at start with a stored one, and after each login on the login screen.
  void loggedIn();

 private:
  QCoro::Task<void> showFirstFace();
  QCoro::Task<void> followLoginCheck();
  QCoro::Task<bool> checkLoginStatus();
  QCoro::Task<bool> checkUserStorageVersion();
  QCoro::Task<void> clearAllCache();
  QCoro::Task<void> startTokenRefresh(QString userId, QString loginToken);
  QCoro::Task<void> stopEngineWork(QString doneLine, QString failurePrefix);
  QCoro::Task<void> releaseKnowledgeIndex();
  void initializeTray();
  void startUserInfoTimerIfNeeded();
  void stopUserInfoTimer();
  void setRuntimeFace();
  void setHome(Home home);
  void showMessage(const QString& text, std::chrono::milliseconds duration = std::chrono::seconds(4));

  Services services_;
  QString runningVersion_;
  std::unique_ptr<UpdateNotifier> notifier_;
  std::unique_ptr<RuntimeBootstrapController> bootstrap_;
  FrameScheduler* frames_ = nullptr;
  Home home_ = Home::Starting;
  QPointer<LoginController> login_;
  QPointer<MainNavigationController> mainView_;
  std::unique_ptr<AppTimer> userInfoTimer_;
  int sessionGeneration_ = 0;
  bool runtimeReady_ = false;
  bool bootstrapRunning_ = false;
  bool firstPushStarted_ = false;
  bool handlingUnauthorized_ = false;
  // Settled when the start-up sequence has ended (or the root goes).
  Completion<void> startupDone_;
  // An exit was asked for: a start-up that ends after it leads to no face (no bootstrap, no login check).
  bool exitRequested_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The user id of the stored user information's "data": the first present of "userId", "id", "user_id" and
// "uid", as text; none when there is none or the stored text is not a user-information envelope.
std::optional<QString> storedUserId(const QString& userInfoJson);

}  // namespace dorvane
