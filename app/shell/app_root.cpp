/*
 * Decides which face the application shows and carries the session behind it. start() runs the
 * start-up sequence, then the runtime bootstrap or a login check, and followLoginCheck() turns
 * each check's answer into the login or the main screen. Logging in and out change the stored
 * preferences and then run a new check, so the face follows what is stored. The services are held
 * by reference or pointer, and the root may be destroyed while one of its coroutines is suspended;
 * a QPointer taken before an await and tested after it tells whether members may still be touched.
 */
#include "shell/app_root.h"

#include <nlohmann/json.hpp>

#include "backend/app_log.h"
#include "backend/backend_calls.h"
#include "backend/event_tracker.h"
#include "backend/log_printer.h"
#include "backend/preference_access.h"
#include "backend/update_service.h"
#include "common/clock_delay.h"
#include "common/frame_scheduler.h"
#include "common/uncaught_errors.h"
#include "shell/lifecycle/app_lifecycle.h"
#include "shell/lifecycle/app_tray_service.h"
#include "shell/engine_control/engine_control.h"
#include "shell/engine_control/model_token_service.h"

namespace dorvane {

using namespace Qt::StringLiterals;

namespace {

// The type under which both failure branches of runBootstrap() are tracked; the cause itself goes
// into the message.
const QString kBootstrapFailure = u"运行环境初始化失败"_s;

// Awaits a step, or completes at once when the step is absent. The step is taken by reference, so
// the std::function must live until the await ends; the SessionSteps copies in onTokenRefreshed()
// and logout() see to that even if the root goes meanwhile.
QCoro::Task<void> runSessionStep(const AppRoot::SessionSteps::Step& step) {
  if (step) co_await step();
}

// Calls a member of the root unless the root is gone (a coroutine function: its arguments live in its frame).
QCoro::Task<void> whileAlive(QPointer<AppRoot> root, QString userId) {
  if (!root) co_return;
  co_await root->onTokenRefreshed(std::move(userId));
}

// Turns the push's Task<bool> into a Task<void> and drops the answer. The callable is a by-value
// parameter, so it lives in the coroutine frame while the detached push runs.
QCoro::Task<void> pushOnce(AppRoot::SessionSteps::Push push) { co_await push(); }

// The counterpart of whileAlive() for a refresh that failed, with the same guard.
QCoro::Task<void> failedWhileAlive(QPointer<AppRoot> root) {
  if (!root) co_return;
  co_await root->onTokenRefreshFailed();
}

}  // namespace

// Walks envelope, "data", then the id keys in their fixed order. {"data":{"id":"a","uid":"b"}}
// gives "a", and {"data":{"userId":7}} gives "7". An id that is an empty string comes back as an
// empty string, not as nullopt, so the caller tests for both.
std::optional<QString> storedUserId(const QString& userInfoJson) {
  if (userInfoJson.isEmpty()) return std::nullopt;
  // With exceptions switched off, malformed text yields a discarded value, which is no object and
  // so ends in the next return.
  const nlohmann::json envelope = nlohmann::json::parse(userInfoJson.toStdString(), nullptr, false);
  if (!envelope.is_object()) return std::nullopt;
  nlohmann::json data = nlohmann::json::object();
  if (const auto it = envelope.find("data"); it != envelope.end() && !it->is_null()) {
    if (!it->is_object()) return std::nullopt;
    data = *it;
  }
  // A "member" that is present but neither null nor a boolean disqualifies the whole envelope,
  // even when it holds a usable id.
  if (const auto member = data.find("member"); member != data.end() && !member->is_null() && !member->is_boolean()) {
    return std::nullopt;
  }
  for (const char* key : {"userId", "id", "user_id", "uid"}) {
    const auto it = data.find(key);
    if (it == data.end() || it->is_null()) continue;
    // dump() writes a number as its digits; on a string it would add quotation marks, hence the
    // separate branch.
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
  }
  return std::nullopt;
}

AppRoot::AppRoot(Services services, QString runningVersion, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      runningVersion_(std::move(runningVersion)),
      notifier_(std::make_unique<UpdateNotifier>(services_.updates, services_.tracker, services_.log,
                                                 [this] { return runningVersion_; })),
      bootstrap_(std::make_unique<RuntimeBootstrapController>()) {
  // With the root as context object, the connection ends when the root does.
  connect(bootstrap_.get(), &RuntimeBootstrapController::retryRequested, this,
          [this] { startDetached(runBootstrap()); });
}

AppRoot::~AppRoot() {
  *alive_ = false;
  // Settles the wait of an exitApplication() that was asked for before the start-up ended.
  startupDone_.resolve();
  stopUserInfoTimer();
  // The hook captures a bare `this`, and the backend is not owned here, so the hook must be taken
  // back before the root is gone.
  services_.backend.setOnUnauthorized(nullptr);
  if (services_.tray) services_.tray->dispose();
  services_.tokens.stopAutoRefresh();
  // Both controllers are children of the root, but ~QObject would delete them only after the
  // root's members are destroyed. They were handed references to *notifier_ and callbacks on
  // `this`, so they go first.
  delete login_.data();
  delete mainView_.data();
}

// Nothing that depends on the start-up (tray, expired-login hook, launch event, face) is set up
// until the sequence has ended. A throwing start-up is rethrown before any of it, so the root then
// stays in Home::Starting.
QCoro::Task<void> AppRoot::start() {
  QPointer<AppRoot> self(this);
  // Registered before the first await, so an exit request that arrives while the start-up is
  // suspended already has a handler.
  services_.lifecycle.takeCallsBeforeStart([self]() -> QCoro::Task<void> {
    if (self) co_await self->exitApplication();
  });
  bool runtimeReady = true;
  std::exception_ptr failure;
  try {
    if (services_.session.startup) runtimeReady = co_await services_.session.startup();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // Comes before the rethrow: an exit waiting for the start-up has to go on even when the start-up
  // failed.
  startupDone_.resolve();
  if (failure) std::rethrow_exception(failure);

  services_.lifecycle.start();
  initializeTray();
  services_.backend.setOnUnauthorized([this]() { return handleUnauthorized(); });
  nlohmann::ordered_json launch = nlohmann::ordered_json::object();
  launch["vellomir_is_cold_start"] = true;
  services_.tracker.track(u"vellomir_app_launch"_s, std::move(launch));
  if (frames_) {
    AppLifecycle* lifecycle = &services_.lifecycle;
    frames_->afterFrame(this, [lifecycle] { startDetached(lifecycle->restoreWindowAndReveal()); });
  }

  runtimeReady_ = runtimeReady;
  // exitRequested_ may have been set while the start-up was suspended. The readiness is recorded
  // first, but neither a login check nor a bootstrap begins.
  if (exitRequested_) co_return;
  co_await showFirstFace();
}

// The login check is awaited but the bootstrap is detached, so start() completes while an
// installation may still be running.
QCoro::Task<void> AppRoot::showFirstFace() {
  if (runtimeReady_) {
    setRuntimeFace();
    co_await followLoginCheck();
  } else {
    setHome(Home::Bootstrap);
    startDetached(runBootstrap());
  }
}

void AppRoot::initializeTray() {
  AppTrayService* tray = services_.tray;
  if (!tray) return;
  AppLifecycle* lifecycle = &services_.lifecycle;
  QPointer<AppRoot> self(this);
  // The tray service is not owned by the root, so its exit callback holds a guard; showing the
  // window needs just the lifecycle.
  const bool shown = tray->initialize({.showWindow = [lifecycle] { lifecycle->showAndFocusMainWindow(); },
                                       .showAbout = nullptr,
                                       .exit = [self] {
                                         if (self) startDetached(self->exitApplication());
                                       }});
  // Where the desktop shows no icon, closing the window must not hide it out of reach.
  lifecycle->setTrayAvailable([tray] { return tray->isInitialized(); });
  if (!shown) services_.log.info(u"[Tray] 无系统托盘，关闭窗口时将最小化"_s);
}

void AppRoot::setRuntimeFace() {
  // The root's one push of the model configuration in the application's life.
  if (firstPushStarted_ || !services_.session.firstModelPush) return;
  // Set before the push runs, so a push that fails or answers false is not repeated by a later
  // call.
  firstPushStarted_ = true;
  startDetached(pushOnce(services_.session.firstModelPush));
}

// One attempt at installing the runtimes and handing them over. The running flag is set before the
// first await, which makes a second call return at once. On success the login check follows; on
// failure the view gets the error and retry is allowed again.
QCoro::Task<void> AppRoot::runBootstrap() {
  if (bootstrapRunning_) co_return;
  QPointer<AppRoot> self(this);
  bootstrapRunning_ = true;
  bootstrap_->setRetryAllowed(false);
  bootstrap_->setProgress({});
  std::exception_ptr failure;
  try {
    // A missing bootstrap step is turned into an ordinary failure, so it reaches the view through
    // the same path as the others.
    if (!services_.session.bootstrap) throw std::runtime_error("no runtime bootstrap");
    RuntimeBootstrapController* view = bootstrap_.get();
    const RuntimeBootstrapService::ProgressCallback onProgress = [self, view](const RuntimeBootstrapProgress& p) {
      if (self) view->setProgress(p);
    };
    RuntimeBootstrapResult result = co_await services_.session.bootstrap(onProgress);
    if (!self) co_return;
    // Still inside the try: runtimes that were installed but could not be applied count as a
    // failed bootstrap, and runtimeReady_ stays false.
    if (services_.session.applyRuntimes) co_await services_.session.applyRuntimes(std::move(result));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (!failure) {
    runtimeReady_ = true;
    bootstrapRunning_ = false;
    bootstrap_->setProgress(
        {.stage = RuntimeStage::ready, .pythonProgress = 1.0, .nodeProgress = 1.0, .error = std::nullopt});
    setRuntimeFace();
    startDetached(followLoginCheck());
    co_return;
  }
  RuntimeBootstrapProgress shown;
  try {
    // Rethrown to tell the two kinds apart. A RuntimeBootstrapException brings the progress to
    // show; for other errors the fractions last shown are kept and only the stage and the text
    // change.
    std::rethrow_exception(failure);
  } catch (const RuntimeBootstrapException& e) {
    services_.tracker.trackSystemException(QString::fromUtf16(kLevelFatal), e.message(), kBootstrapFailure, failure);
    shown = e.progress();
  } catch (...) {
    const QString text = errorText(failure);
    services_.tracker.trackSystemException(QString::fromUtf16(kLevelFatal), text, kBootstrapFailure, failure);
    const RuntimeBootstrapProgress& current = bootstrap_->progress();
    shown = {.stage = RuntimeStage::error,
             .pythonProgress = current.pythonProgress,
             .nodeProgress = current.nodeProgress,
             .error = text};
  }
  bootstrapRunning_ = false;
  bootstrap_->setProgress(shown);
  bootstrap_->setRetryAllowed(true);
}

QCoro::Task<void> AppRoot::followLoginCheck() {
  // Checks can overlap. If check 1 is suspended when a login starts check 2, the counter stands at
  // 2; check 1 then compares its own 1 with 2 and leaves the face and the timer alone.
  const int generation = ++sessionGeneration_;
  setHome(Home::Checking);
  QPointer<AppRoot> self(this);
  bool loggedIn = false;
  bool failed = false;
  try {
    loggedIn = co_await checkLoginStatus();
  } catch (...) {
    // A check that failed counts as logged out; the user-information timer stays as it was.
    failed = true;
    if (self) services_.log.warning(u"[Auth] 登录状态检查失败: "_s + errorText(std::current_exception()));
  }
  // Only the newest check acts on its result.
  if (!self || generation != sessionGeneration_) co_return;
  // A refresh runs at once because the timer's first tick comes a full interval later.
  if (!failed) {
    if (loggedIn) {
      startDetached(refreshUserInfoIfLoggedIn());
      startUserInfoTimerIfNeeded();
    } else {
      stopUserInfoTimer();
    }
  }
  services_.log.info(u"[Auth] 重建首页 home="_s + (loggedIn ? u"Main"_s : u"Login"_s));
  setHome(loggedIn ? Home::Main : Home::Login);
  // Written with `this->` because the local bool hides the signal of the same name. It follows
  // setHome(), so a listener finds the main view in place.
  if (loggedIn) emit this->loggedIn();
}

// A missing version counts as a mismatch, so a first start clears the cache too. The current
// version is not written here; handleLoginSuccess() does that.
QCoro::Task<bool> AppRoot::checkUserStorageVersion() {
  const std::optional<QString> stored = services_.preferences.getString(u"user_storage_version"_s);
  if (stored == QLatin1String(kUserStorageVersion)) {
    services_.log.info(u"用户存储版本号匹配: "_s + *stored);
    co_return true;
  }
  services_.log.info(u"用户存储版本号不匹配: 本地="_s + stored.value_or(u"null"_s) + u", 项目="_s +
                     QLatin1String(kUserStorageVersion));
  co_await clearAllCache();
  co_return false;
}

QCoro::Task<void> AppRoot::clearAllCache() {
  PreferenceAccess& preferences = services_.preferences;
  // Read before the clear and written back after it: the device id is the one value that outlives
  // a version change. An empty or missing id is not written.
  const QString deviceId = preferences.getString(u"tracking_device_id"_s).value_or(QString());
  co_await preferences.clear();
  if (!deviceId.isEmpty()) co_await preferences.setString(u"tracking_device_id"_s, deviceId);
  services_.log.info(u"已清除所有本地缓存（用户存储版本号不匹配）"_s);
}

// Answers whether a usable login is stored and brings the backend in line with the answer. A
// complete login needs the flag, a token and a token type. After a version mismatch the store has
// just been emptied, so there is nothing left to read.
QCoro::Task<bool> AppRoot::checkLoginStatus() {
  QPointer<AppRoot> self(this);
  const bool versionMatches = co_await checkUserStorageVersion();
  if (!self || !versionMatches) co_return false;
  PreferenceAccess& preferences = services_.preferences;
  const bool loggedIn = preferences.getBool(u"is_logged_in"_s).value_or(false);
  const QString token = preferences.getString(u"token"_s).value_or(QString());
  const QString tokenType = preferences.getString(u"token_type"_s).value_or(QString());
  if (loggedIn && !token.isEmpty() && !tokenType.isEmpty()) {
    const std::optional<QString> userId = storedUserId(preferences.getString(u"user_info"_s).value_or(QString()));
    services_.backend.setAuthToken(tokenType, token);
    // Without a user id the login still counts, but no model-token refresh starts.
    if (userId && !userId->isEmpty()) co_await startTokenRefresh(*userId, token);
    co_return true;
  }
  // An incomplete login is marked as logged out, while the stored token and token type are left as
  // they are.
  co_await preferences.setBool(u"is_logged_in"_s, false);
  if (!self) co_return false;
  services_.backend.setAuthToken(QString(), QString());
  co_await services_.tokens.clearConfig();
  co_return false;
}

QCoro::Task<void> AppRoot::startTokenRefresh(QString userId, QString loginToken) {
  ModelTokenService& tokens = services_.tokens;
  // The callbacks reach the root through a guard: the token service may outlive it.
  QPointer<AppRoot> self(this);
  // Ordinary lambdas that return a helper's task. Were they coroutines themselves, their captures
  // would live in the lambda object and not in the coroutine frame.
  ModelTokenService::Callback refreshed = [self, userId]() { return whileAlive(self, userId); };
  ModelTokenService::Callback failed = [self]() { return failedWhileAlive(self); };
  co_await tokens.forceRefreshToken(loginToken, refreshed, userId, failed);
  if (!self) co_return;
  // The two calls take the callbacks in opposite order, and both have the same type, so a swap
  // would compile. This call follows whichever callback the forced refresh ran, unless that
  // refresh threw.
  co_await tokens.startAutoRefresh(loginToken, failed, refreshed, userId);
}

QCoro::Task<void> AppRoot::onTokenRefreshed(QString userId) {
  QPointer<AppRoot> self(this);
  // A copy, so the step being awaited stays alive if the root and its services_ go during the
  // await.
  const SessionSteps session = services_.session;
  bool applied = false;
  if (session.refreshModelConfig) {
    applied = co_await session.refreshModelConfig();
    if (!self) co_return;
    if (!applied) {
      services_.tracker.trackSystemException(QString::fromUtf16(kLevelError), u"Sorvell token 刷新后模型配置应用失败"_s,
                                             u"Borvik模型配置失败"_s);
    }
  }
  co_await runSessionStep(session.reloadThinkingLevels);
  if (!self) co_return;
  // Automation runs with the levels the configuration was pushed with, so it starts after they are reloaded.
  if (applied) {
    co_await runSessionStep(session.startAutomation);
    if (!self) co_return;
  }
  co_await runSessionStep(session.refreshKnowledgeIndex);
  if (!self) co_return;
  // Detached: a slow registration does not hold back the refresh that called this.
  if (session.registerRemoteMcp) startDetached(session.registerRemoteMcp(userId));
}

QCoro::Task<void> AppRoot::onTokenRefreshFailed() {
  QPointer<AppRoot> self(this);
  // stopEngineWork() reports its own failure instead of throwing, so the knowledge index is
  // deactivated even when the engine could not be stopped.
  co_await stopEngineWork(u"[Sorvell] Token 刷新失败，已停止 Borvik 会话和自动化任务"_s,
                          u"[Sorvell] 停止 Borvik 任务失败: "_s);
  if (!self) co_return;
  try {
    co_await runSessionStep(services_.session.deactivateKnowledgeIndex);
  } catch (...) {
    if (self) services_.log.warning(u"[Sorvell] Token 刷新失败后停止 Pellan 失败: "_s + errorText(std::current_exception()));
  }
}

QCoro::Task<void> AppRoot::stopEngineWork(QString doneLine, QString failurePrefix) {
  // The service references are taken before the awaits, so the code after them does not go through
  // the root. If stopping the sessions throws, automationStop() is not called and the failure is
  // logged in place of doneLine.
  EngineControl& engine = services_.engine;
  AppLog& log = services_.log;
  std::exception_ptr failure;
  try {
    co_await engine.sessionStopAll();
    co_await engine.automationStop();
    log.info(doneLine);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) log.error(failurePrefix + errorText(failure), failure);
}

QCoro::Task<void> AppRoot::refreshUserInfoIfLoggedIn() {
  QPointer<AppRoot> self(this);
  AppLog& log = services_.log;
  std::exception_ptr failure;
  try {
    PreferenceAccess& preferences = services_.preferences;
    const bool loggedIn = preferences.getBool(u"is_logged_in"_s).value_or(false);
    const QString token = preferences.getString(u"token"_s).value_or(QString());
    const QString tokenType = preferences.getString(u"token_type"_s).value_or(QString());
    // The login is read anew on each call, so a tick that comes after a logout asks the backend
    // for nothing.
    if (!loggedIn || token.isEmpty() || tokenType.isEmpty()) co_return;
    BackendCalls& backend = services_.backend;
    backend.setAuthToken(tokenType, token);
    nlohmann::ordered_json envelope = co_await backend.getUserInfo();
    co_await backend.persistUserInfoResponse(std::move(envelope));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) log.warning(u"定时刷新用户信息失败: "_s + errorText(failure));
}

void AppRoot::startUserInfoTimerIfNeeded() {
  // A running timer keeps its rhythm when a further login check succeeds.
  if (userInfoTimer_) return;
  userInfoTimer_ = services_.clock.createTimer();
  userInfoTimer_->setSingleShot(false);
  connect(userInfoTimer_.get(), &AppTimer::timeout, this, [this] { startDetached(refreshUserInfoIfLoggedIn()); });
  userInfoTimer_->start(kUserInfoRefreshInterval);
}

void AppRoot::stopUserInfoTimer() { userInfoTimer_.reset(); }

// Both values must be stored before the new check: without the matching version it would clear the
// cache, the fresh login included.
QCoro::Task<void> AppRoot::handleLoginSuccess() {
  QPointer<AppRoot> self(this);
  PreferenceAccess& preferences = services_.preferences;
  co_await preferences.setBool(u"is_logged_in"_s, true);
  co_await preferences.setString(u"user_storage_version"_s, QLatin1String(kUserStorageVersion));
  if (!self) co_return;
  services_.log.info(u"登录成功，已保存用户存储版本号: "_s + QLatin1String(kUserStorageVersion));
  startDetached(followLoginCheck());
}

QCoro::Task<void> AppRoot::releaseKnowledgeIndex() {
  std::exception_ptr failure;
  try {
    co_await runSessionStep(services_.session.releaseKnowledgeIndex);
    services_.log.info(u"[Logout] Pellan Runtime 已释放"_s);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) services_.log.warning(u"[Logout] 释放 Pellan 失败: "_s + errorText(failure), failure);
}

// The order matters: drafts are flushed while the login is still stored, then the engine and the
// knowledge index stop, and after that the credentials are removed. Engine and index failures are
// logged and do not end the logout.
QCoro::Task<void> AppRoot::logout() {
  QPointer<AppRoot> self(this);
  const SessionSteps session = services_.session;
  PreferenceAccess& preferences = services_.preferences;
  BackendCalls& backend = services_.backend;
  ModelTokenService& tokens = services_.tokens;
  stopUserInfoTimer();
  if (session.raiseInputDraftFlush) {
    session.raiseInputDraftFlush();
    co_await delayFor(services_.clock, kDraftFlushWait, this);
    if (!self) co_return;
  }
  co_await runSessionStep(session.flushAndDetachDrafts);
  if (!self) co_return;
  co_await stopEngineWork(u"[Logout] Borvik 会话和自动化任务已停止"_s, u"[Logout] 停止 Borvik 任务失败: "_s);
  if (!self) co_return;
  co_await releaseKnowledgeIndex();
  if (!self) co_return;
  if (session.clearChatActivity) session.clearChatActivity();
  co_await runSessionStep(session.clearSessionSummaries);
  // The storage version is not among the keys removed, so the check that follows takes the
  // ordinary logged-out path and clears no cache.
  for (const QString& key : {u"token"_s, u"token_type"_s, u"user_info"_s, u"user_member"_s}) {
    co_await preferences.remove(key);
  }
  co_await preferences.setBool(u"is_logged_in"_s, false);
  if (!self) co_return;
  backend.setAuthToken(QString(), QString());
  tokens.stopAutoRefresh();
  co_await tokens.clearConfig();
  if (session.resetRemoteMcp) session.resetRemoteMcp();
  if (!self) co_return;
  startDetached(followLoginCheck());
}

QCoro::Task<void> AppRoot::handleUnauthorized() {
  if (handlingUnauthorized_) co_return;
  // Several requests can be rejected at about the same time; while the first is handled, the
  // others return here without a second logout or notice.
  handlingUnauthorized_ = true;
  QPointer<AppRoot> self(this);
  std::exception_ptr failure;
  try {
    services_.tracker.track(u"vellomir_auth_session_expired"_s);
    // The page stack exists once the runtimes are ready.
    const bool navigator = runtimeReady_;
    services_.log.warning(u"[Auth] 登录已过期，执行踢登 navigator="_s + (navigator ? u"true"_s : u"false"_s));
    if (navigator && services_.closeOverlays) services_.closeOverlays();
    co_await logout();
    if (self) {
      if (services_.hideMessage) services_.hideMessage();
      showMessage(u"登录已过期，请重新登录"_s, std::chrono::seconds(4));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Reset on failure as well, before the rethrow; otherwise a later expiry would be ignored.
  if (self) handlingUnauthorized_ = false;
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> AppRoot::exitApplication() {
  QPointer<AppRoot> self(this);
  AppLifecycle& lifecycle = services_.lifecycle;
  // Set before waiting, since start() reads it once the start-up sequence has ended.
  exitRequested_ = true;
  if (!startupDone_.isSettled()) {
    services_.log.info(u"[Lifecycle] 启动尚未完成，退出将在启动结束后进行"_s);
    // A local copy to wait on, so the await does not depend on the root's member.
    const Completion<void> started = startupDone_;
    co_await started;
    if (!self) co_return;
  }
  co_await lifecycle.exitAppFromTray();
}

void AppRoot::setHome(Home home) {
  LoginController* oldLogin = login_;
  MainNavigationController* oldMain = mainView_;
  // Nothing to do when the face is already shown and its controller exists. Login or Main without
  // a controller is built again, even if home_ already has that value.
  if (home == home_ && (home != Home::Login || oldLogin) && (home != Home::Main || oldMain)) return;
  home_ = home;
  login_.clear();
  mainView_.clear();
  if (home == Home::Login) {
    login_ = new LoginController(
        {services_.backend, services_.tracker, services_.preferences, services_.clock, services_.openUrl},
        [this]() { return handleLoginSuccess(); }, this);
    connect(login_, &LoginController::message, this, [this](const QString& text) { showMessage(text); });
  } else if (home == Home::Main) {
    Q_ASSERT(frames_ != nullptr);
    if (services_.makeMainScreen) {
      mainView_ = services_.makeMainScreen(
          {.flow = {services_.backend, *notifier_, services_.updates, services_.tracker, services_.log, services_.clock},
           .frames = *frames_,
           .runningVersion = runningVersion_,
           .exitForUpdate = [this]() { return exitApplication(); },
           .logout = [this]() { return logout(); },
           .parent = this});
    }
  }
  emit homeChanged();
  // The old screen's view unloads with this change; its controller goes after it.
  if (oldLogin) oldLogin->deleteLater();
  // Deferred deletion, because this change can be reached from a callback that the old controller
  // itself is still running, such as its login or logout.
  if (oldMain) oldMain->deleteLater();
}

void AppRoot::showMessage(const QString& text, std::chrono::milliseconds duration) {
  if (services_.showMessage) services_.showMessage(text, duration);
}

}  // namespace dorvane
