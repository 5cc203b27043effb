#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "backend/login_controller.h"
#include "common/completion.h"
#include "backend/update_notifier.h"
#include "shell/main_placeholder_controller.h"

namespace dorvane {

class AppLog;
class BackendCalls;
class Clock;
class EngineControl;
class EventTracker;
class FrameScheduler;
class ModelTokenService;
class PreferenceAccess;
class UpdateService;

// The root of what the application shows and of its session: the preferences health check and the engine start,
// the stored login and the storage version, the login screen or the main view, the model-access token refresh
// with the engine configuration it drives, the reaction to an expired login, logout, and the exit sequence.
// Everything runs on the GUI thread.
class AppRoot : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the host")
  Q_PROPERTY(Home home READ home NOTIFY homeChanged)
  Q_PROPERTY(dorvane::LoginController* login READ login NOTIFY homeChanged)
  Q_PROPERTY(dorvane::MainPlaceholderController* mainView READ mainView NOTIFY homeChanged)

 public:
  // Checking: a login check runs (a progress indicator); Login: the login screen; Main: the main view.
  enum class Home { Checking, Login, Main };
  Q_ENUM(Home)

  // The storage version of this build; stored data of another version is cleared at start.
  static constexpr char kUserStorageVersion[] = "202606221024";

  struct Services {
    BackendCalls& backend;
    EventTracker& tracker;
    AppLog& log;
    PreferenceAccess& preferences;
    ModelTokenService& tokens;
    EngineControl& engine;
    UpdateService& updates;
    Clock& clock;
    // Loads the preferences, purging stored data that does not parse.
    std::function<QCoro::Task<void>()> ensurePreferencesHealthy;
    LoginController::UrlOpener openUrl;
    // The snack bar: one text for a while; hide the one shown.
    std::function<void(const QString&, std::chrono::milliseconds)> showMessage;
    std::function<void()> hideMessage;
    // Asks the host to end the process.
    std::function<void()> exitApp;
  };

  // `baseDir`: the application's base directory, also the engine's. `runningVersion`: the package version.
  AppRoot(Services services, QString baseDir, QString runningVersion, QObject* parent = nullptr);
  ~AppRoot() override;

  // The frames of the window that shows the root; needed before the main view appears.
  void setFrameScheduler(FrameScheduler* frames) { frames_ = frames; }

  Home home() const { return home_; }
  LoginController* login() const { return login_; }
  MainPlaceholderController* mainView() const { return mainView_; }
  UpdateNotifier& updateNotifier() { return *notifier_; }
  bool engineStarted() const { return engineStartDone_ && engineStartOk_; }

  // Start-up: the preferences health check, then the engine start beside the first login check. Completes when
  // that check has decided the home; the engine start may still run.
  QCoro::Task<void> start();
  // The login screen's success callback.
  QCoro::Task<void> handleLoginSuccess();
  // The backend rejected the login: log out, back to the login screen with a notice. Once at a time.
  QCoro::Task<void> handleUnauthorized();
  QCoro::Task<void> logout();
  // The exit sequence (also the update views' exit): flush tracking, stop and shut the engine down, drain the
  // preferences, ask the host to end the process. Each failing step is logged and the next runs.
  QCoro::Task<void> exitApplication();
  // After each successful model-token refresh: push the engine configuration, then start automation.
  QCoro::Task<void> onTokenRefreshed();
  // After each failed refresh: stop every engine session and automation.
  QCoro::Task<void> onTokenRefreshFailed();

 signals:
  void homeChanged();
  void engineStartFinished(bool started);

 private:
  QCoro::Task<void> startEngine();
  QCoro::Task<void> waitForEngineStart();
  QCoro::Task<void> followLoginCheck();
  QCoro::Task<bool> checkLoginStatus();
  QCoro::Task<bool> checkUserStorageVersion();
  QCoro::Task<void> clearAllCache();
  QCoro::Task<void> startTokenRefresh(QString userId, QString loginToken);

  QCoro::Task<void> stopEngineWork(QString doneLine, QString failurePrefix);
  QCoro::Task<void> cleanupEngineOnExit();
  void setHome(Home home);
  void showMessage(const QString& text, std::chrono::milliseconds duration = std::chrono::seconds(4));

  Services services_;
  QString baseDir_;
  QString runningVersion_;
  std::unique_ptr<UpdateNotifier> notifier_;
  FrameScheduler* frames_ = nullptr;
  Home home_ = Home::Checking;
  QPointer<LoginController> login_;
  QPointer<MainPlaceholderController> mainView_;
  int sessionGeneration_ = 0;
  bool engineStartDone_ = false;
  bool engineStartOk_ = false;
  // Settled when the engine start has ended, or when the root goes (waiters then find `destroying_` set).
  Completion<void> engineStart_;
  bool destroying_ = false;
  bool handlingUnauthorized_ = false;
  bool engineCleanedUp_ = false;
  bool exitTracked_ = false;
  std::chrono::milliseconds launchedAt_{0};
};

// The user id of the stored user information's "data": the first present of "userId", "id", "user_id" and
// "uid", as text; none when there is none or the stored text is not a user-information envelope.
std::optional<QString> storedUserId(const QString& userInfoJson);

}  // namespace dorvane
