#include "shell/app_root.h"

#include <nlohmann/json.hpp>

#include "backend/app_log.h"
#include "backend/backend_calls.h"
#include "backend/log_printer.h"
#include "backend/event_tracker.h"
#include "backend/preference_access.h"
#include "backend/update_service.h"
#include "common/clock.h"
#include "shell/engine_control.h"
#include "shell/root_model_push.h"
#include "shell/model_token_service.h"

namespace dorvane {

using namespace Qt::StringLiterals;

namespace {

const QString kEngineDatabase = u"vellomir.db"_s;

// Runs `step` of the root unless the root is gone (a coroutine function: its arguments live in its frame).
QCoro::Task<void> whileAlive(QPointer<AppRoot> root, QCoro::Task<void> (AppRoot::*step)()) {
  if (!root) co_return;
  auto task = (root.data()->*step)();
  co_await std::move(task);
}

}  // namespace

std::optional<QString> storedUserId(const QString& userInfoJson) {
  if (userInfoJson.isEmpty()) return std::nullopt;
  const nlohmann::json envelope = nlohmann::json::parse(userInfoJson.toStdString(), nullptr, false);
  if (!envelope.is_object()) return std::nullopt;
  nlohmann::json data = nlohmann::json::object();
  if (const auto it = envelope.find("data"); it != envelope.end() && !it->is_null()) {
    if (!it->is_object()) return std::nullopt;
    data = *it;
  }
  if (const auto member = data.find("member"); member != data.end() && !member->is_null() && !member->is_boolean()) {
    return std::nullopt;
  }
  for (const char* key : {"userId", "id", "user_id", "uid"}) {
    const auto it = data.find(key);
    if (it == data.end() || it->is_null()) continue;
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
  }
  return std::nullopt;
}

AppRoot::AppRoot(Services services, QString baseDir, QString runningVersion, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      baseDir_(std::move(baseDir)),
      runningVersion_(std::move(runningVersion)),
      notifier_(std::make_unique<UpdateNotifier>(services_.updates, services_.tracker, services_.log,
                                                 [this] { return runningVersion_; })) {}

AppRoot::~AppRoot() {
  destroying_ = true;
  engineStart_.resolve();
  services_.backend.setOnUnauthorized(nullptr);
  services_.tokens.stopAutoRefresh();
  delete login_.data();
  delete mainView_.data();
}

QCoro::Task<void> AppRoot::start() {
  QPointer<AppRoot> self(this);
  launchedAt_ = services_.clock.steadyTime();
  auto healthCheck = services_.ensurePreferencesHealthy();
  co_await std::move(healthCheck);
  if (!self) co_return;
  // The engine starts beside the login check: the window is not kept waiting for it, and everything that needs
  // the engine (the model configuration after a token refresh) waits for its start instead.
  startEngine();
  services_.backend.setOnUnauthorized([this]() { return handleUnauthorized(); });
  nlohmann::ordered_json launch = nlohmann::ordered_json::object();
  launch["vellomir_is_cold_start"] = true;
  services_.tracker.track(u"vellomir_app_launch"_s, std::move(launch));
  auto check = followLoginCheck();
  co_await std::move(check);
}

QCoro::Task<void> AppRoot::startEngine() {
  QPointer<AppRoot> self(this);
  EngineControl& engine = services_.engine;
  AppLog& log = services_.log;
  EventTracker& tracker = services_.tracker;
  bool started = false;
  std::exception_ptr failure;
  try {
    log.info(u"初始化 Borvik SDK..."_s);
    if (baseDir_ == u".vellomir") log.warning(u"无法解析用户目录，Borvik baseDir 将使用默认值"_s);
    auto initialize = engine.initialize(baseDir_, baseDir_ + u'/' + kEngineDatabase);
    started = co_await std::move(initialize);
    if (started) {
      log.info(u"Borvik SDK 初始化成功"_s);
      // The start-up push: automation starts after the first token refresh, not here.
      if (self) {
        auto apply = applyModelConfig(engine, services_.preferences, services_.backend.apiBaseUrl(), log, tracker);
        const bool applied = co_await std::move(apply);
        log.info(applied ? u"Borvik 模型配置应用成功"_s : u"Borvik 模型配置暂未应用（可能尚未登录），稍后将自动重试"_s);
      }
    } else {
      log.error(u"Borvik SDK 初始化失败"_s);
      tracker.trackSystemException(QString::fromUtf16(kLevelFatal), u"BorvikClient.initialize 返回 false"_s,
                                   u"Borvik SDK初始化失败"_s);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    log.error(u"Borvik SDK 初始化异常: "_s + errorText(failure), failure);
    tracker.trackSystemException(QString::fromUtf16(kLevelFatal), errorText(failure), u"Borvik SDK初始化失败"_s,
                                 failure);
  }
  if (!self) co_return;
  engineStartDone_ = true;
  engineStartOk_ = started && !failure;
  emit engineStartFinished(engineStartOk_);
  engineStart_.resolve();
}

QCoro::Task<void> AppRoot::waitForEngineStart() {
  // A copy: the wait must not touch this root once it is resumed.
  const Completion<void> started = engineStart_;
  co_await started;
}

QCoro::Task<void> AppRoot::followLoginCheck() {
  const int generation = ++sessionGeneration_;
  setHome(Home::Checking);
  QPointer<AppRoot> self(this);
  bool loggedIn = false;
  try {
    auto check = checkLoginStatus();
    loggedIn = co_await std::move(check);
  } catch (...) {
    // A check that failed counts as logged out.
    if (self) services_.log.warning(u"[Auth] 登录状态检查失败: "_s + errorText(std::current_exception()));
  }
  // Only the newest check decides the home.
  if (!self || generation != sessionGeneration_) co_return;
  services_.log.info(u"[Auth] 重建首页 home="_s + (loggedIn ? u"Main"_s : u"Login"_s));
  setHome(loggedIn ? Home::Main : Home::Login);
}

QCoro::Task<bool> AppRoot::checkUserStorageVersion() {
  const std::optional<QString> stored = services_.preferences.getString(u"user_storage_version"_s);
  if (stored == QLatin1String(kUserStorageVersion)) {
    services_.log.info(u"用户存储版本号匹配: "_s + *stored);
    co_return true;
  }
  services_.log.info(u"用户存储版本号不匹配: 本地="_s + stored.value_or(u"null"_s) + u", 项目="_s +
                     QLatin1String(kUserStorageVersion));
  auto clear = clearAllCache();
  co_await std::move(clear);
  co_return false;
}

QCoro::Task<void> AppRoot::clearAllCache() {
  PreferenceAccess& preferences = services_.preferences;
  const QString deviceId = preferences.getString(u"tracking_device_id"_s).value_or(QString());
  auto clear = preferences.clear();
  co_await std::move(clear);
  if (!deviceId.isEmpty()) {
    auto restore = preferences.setString(u"tracking_device_id"_s, deviceId);
    co_await std::move(restore);
  }
  services_.log.info(u"已清除所有本地缓存（用户存储版本号不匹配）"_s);
}

QCoro::Task<bool> AppRoot::checkLoginStatus() {
  QPointer<AppRoot> self(this);
  auto version = checkUserStorageVersion();
  const bool versionMatches = co_await std::move(version);
  if (!self || !versionMatches) co_return false;
  PreferenceAccess& preferences = services_.preferences;
  const bool loggedIn = preferences.getBool(u"is_logged_in"_s).value_or(false);
  const QString token = preferences.getString(u"token"_s).value_or(QString());
  const QString tokenType = preferences.getString(u"token_type"_s).value_or(QString());
  if (loggedIn && !token.isEmpty() && !tokenType.isEmpty()) {
    const std::optional<QString> userId = storedUserId(preferences.getString(u"user_info"_s).value_or(QString()));
    services_.backend.setAuthToken(tokenType, token);
    if (userId && !userId->isEmpty()) {
      auto refresh = startTokenRefresh(*userId, token);
      co_await std::move(refresh);
    }
    co_return true;
  }
  auto loggedOut = preferences.setBool(u"is_logged_in"_s, false);
  co_await std::move(loggedOut);
  if (!self) co_return false;
  services_.backend.setAuthToken(QString(), QString());
  auto clear = services_.tokens.clearConfig();
  co_await std::move(clear);
  co_return false;
}

QCoro::Task<void> AppRoot::startTokenRefresh(QString userId, QString loginToken) {
  ModelTokenService& tokens = services_.tokens;
  // The callbacks call members through a guard: the token service may outlive this root.
  QPointer<AppRoot> self(this);
  ModelTokenService::Callback refreshed = [self]() { return whileAlive(self, &AppRoot::onTokenRefreshed); };
  ModelTokenService::Callback failed = [self]() { return whileAlive(self, &AppRoot::onTokenRefreshFailed); };
  auto force = tokens.forceRefreshToken(loginToken, refreshed, userId, failed);
  co_await std::move(force);
  if (!self) co_return;
  auto periodic = tokens.startAutoRefresh(loginToken, failed, refreshed, userId);
  co_await std::move(periodic);
}

QCoro::Task<void> AppRoot::onTokenRefreshed() {
  QPointer<AppRoot> self(this);
  auto started = waitForEngineStart();
  co_await std::move(started);
  if (!self || destroying_) co_return;
  EngineControl& engine = services_.engine;
  AppLog& log = services_.log;
  EventTracker& tracker = services_.tracker;
  auto apply = applyModelConfig(engine, services_.preferences, services_.backend.apiBaseUrl(), log, tracker);
  const bool applied = co_await std::move(apply);
  if (!applied) {
    tracker.trackSystemException(QString::fromUtf16(kLevelError), u"Sorvell token 刷新后模型配置应用失败"_s,
                                 u"Borvik模型配置失败"_s);
    co_return;
  }
  // Every successful push after the start-up one starts automation.
  std::exception_ptr failure;
  try {
    log.info(u"[BorvikProvider] 启动自动化调度器"_s);
    auto automation = engine.automationStart();
    co_await std::move(automation);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    log.error(u"[BorvikProvider] 启动自动化调度器失败: "_s + errorText(failure), failure);
    tracker.trackSystemException(QString::fromUtf16(kLevelError), errorText(failure), u"自动化调度器启动失败"_s,
                                 failure);
  }
}

QCoro::Task<void> AppRoot::onTokenRefreshFailed() {
  auto stop = stopEngineWork(u"[Sorvell] Token 刷新失败，已停止 Borvik 会话和自动化任务"_s,
                             u"[Sorvell] 停止 Borvik 任务失败: "_s);
  co_await std::move(stop);
}

QCoro::Task<void> AppRoot::stopEngineWork(QString doneLine, QString failurePrefix) {
  EngineControl& engine = services_.engine;
  AppLog& log = services_.log;
  std::exception_ptr failure;
  try {
    auto sessions = engine.sessionStopAll();
    co_await std::move(sessions);
    auto automation = engine.automationStop();
    co_await std::move(automation);
    log.info(doneLine);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) log.error(failurePrefix + errorText(failure), failure);
}

QCoro::Task<void> AppRoot::handleLoginSuccess() {
  QPointer<AppRoot> self(this);
  PreferenceAccess& preferences = services_.preferences;
  auto loggedIn = preferences.setBool(u"is_logged_in"_s, true);
  co_await std::move(loggedIn);
  auto version = preferences.setString(u"user_storage_version"_s, QLatin1String(kUserStorageVersion));
  co_await std::move(version);
  if (!self) co_return;
  services_.log.info(u"登录成功，已保存用户存储版本号: "_s + QLatin1String(kUserStorageVersion));
  followLoginCheck();
}

QCoro::Task<void> AppRoot::logout() {
  QPointer<AppRoot> self(this);
  PreferenceAccess& preferences = services_.preferences;
  auto stop = stopEngineWork(u"[Logout] Borvik 会话和自动化任务已停止"_s, u"[Logout] 停止 Borvik 任务失败: "_s);
  co_await std::move(stop);
  for (const QString& key : {u"token"_s, u"token_type"_s, u"user_info"_s, u"user_member"_s}) {
    auto removal = preferences.remove(key);
    co_await std::move(removal);
  }
  auto loggedOut = preferences.setBool(u"is_logged_in"_s, false);
  co_await std::move(loggedOut);
  if (!self) co_return;
  services_.backend.setAuthToken(QString(), QString());
  services_.tokens.stopAutoRefresh();
  auto clear = services_.tokens.clearConfig();
  co_await std::move(clear);
  if (!self) co_return;
  services_.tracker.flush();
  followLoginCheck();
}

QCoro::Task<void> AppRoot::handleUnauthorized() {
  if (handlingUnauthorized_) co_return;
  handlingUnauthorized_ = true;
  QPointer<AppRoot> self(this);
  std::exception_ptr failure;
  try {
    services_.tracker.track(u"vellomir_auth_session_expired"_s);
    services_.log.warning(u"[Auth] 登录已过期，执行踢登 navigator="_s +
                          (home_ == Home::Main ? u"true"_s : u"false"_s));
    auto out = logout();
    co_await std::move(out);
    if (self) {
      if (services_.hideMessage) services_.hideMessage();
      showMessage(u"登录已过期，请重新登录"_s, std::chrono::seconds(4));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) handlingUnauthorized_ = false;
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> AppRoot::cleanupEngineOnExit() {
  if (engineCleanedUp_) co_return;
  engineCleanedUp_ = true;
  EngineControl& engine = services_.engine;
  QPointer<AppRoot> self(this);
  try {
    auto sessions = engine.sessionStopAll();
    co_await std::move(sessions);
    auto shutdown = engine.shutdown();
    co_await std::move(shutdown);
  } catch (...) {
    // A later exit repeats the whole clean-up.
    if (self) engineCleanedUp_ = false;
    throw;
  }
}

QCoro::Task<void> AppRoot::exitApplication() {
  QPointer<AppRoot> self(this);
  AppLog& log = services_.log;
  EventTracker& tracker = services_.tracker;
  PreferenceAccess& preferences = services_.preferences;
  const auto exitApp = services_.exitApp;

  std::exception_ptr failure;
  try {
    if (!exitTracked_) {
      exitTracked_ = true;
      const qint64 seconds =
          std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(services_.clock.steadyTime() - launchedAt_)
                                  .count());
      nlohmann::ordered_json properties = nlohmann::ordered_json::object();
      properties["vellomir_session_duration_sec"] = seconds;
      tracker.track(u"vellomir_app_exit"_s, std::move(properties));
    }
    auto flush = tracker.flush();
    co_await std::move(flush);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) log.warning(u"退出前埋点 flush 失败: "_s + errorText(failure), failure);

  failure = nullptr;
  try {
    if (self) {
      auto cleanup = cleanupEngineOnExit();
      co_await std::move(cleanup);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    log.error(u"退出前清理失败: "_s + errorText(failure), failure);
    tracker.trackSystemException(QString::fromUtf16(kLevelWarning), errorText(failure), u"退出清理失败"_s, failure);
  }

  failure = nullptr;
  try {
    auto drain = preferences.drain();
    co_await std::move(drain);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) log.warning(u"退出前等待 SharedPreferences 写队列失败: "_s + errorText(failure), failure);

  if (exitApp) exitApp();
}

void AppRoot::setHome(Home home) {
  LoginController* oldLogin = login_;
  MainPlaceholderController* oldMain = mainView_;
  if (home == home_ && (home == Home::Checking || (home == Home::Login && oldLogin) || (home == Home::Main && oldMain))) {
    return;
  }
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
    mainView_ = new MainPlaceholderController(
        {{services_.backend, *notifier_, services_.updates, services_.tracker, services_.log, services_.clock}, *frames_},
        runningVersion_, [this]() { return exitApplication(); }, this);
  }
  emit homeChanged();
  // The old screen's view unloads with this change; its controller goes after it.
  if (oldLogin) oldLogin->deleteLater();
  if (oldMain) oldMain->deleteLater();
}

void AppRoot::showMessage(const QString& text, std::chrono::milliseconds duration) {
  if (services_.showMessage) services_.showMessage(text, duration);
}

}  // namespace dorvane
