#include "shell/app_root.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "common/fake_frame_scheduler.h"
#include "testing/fake_backend.h"
#include "testing/fake_engine_control.h"
#include "testing/fake_event_tracker.h"
#include "testing/fake_model_token_service.h"
#include "testing/fake_preferences.h"
#include "testing/fake_update_service.h"
#include "testing/qt_printers.h"
#include "testing/recording_app_log.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;

const QString kModelList = QStringLiteral(
    R"([{"id":"echo-1","name":"Echo","input":["text"],"contextWindow":64000,"maxTokens":4096,"temperature":0.2,)"
    R"("supportedThinkingLevels":["off","low"],"defaultThinking":"low","defaultThinkingLevel":"low"}])");

class AppRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.setFrameScheduler(&frames);
    QObject::connect(&root, &AppRoot::homeChanged, [this] { homes.append(root.home()); });
  }

  // A login stored by an earlier run, with the model-access configuration the token service keeps.
  void storeLogin() {
    auto& v = preferences.values;
    v.insert(QStringLiteral("user_storage_version"), QStringLiteral("202606221024"));
    v.insert(QStringLiteral("is_logged_in"), true);
    v.insert(QStringLiteral("token"), QStringLiteral("login-token"));
    v.insert(QStringLiteral("token_type"), QStringLiteral("Bearer"));
    v.insert(QStringLiteral("user_info"), QStringLiteral(R"({"code":"10000","data":{"userId":7,"member":false}})"));
    v.insert(QStringLiteral("sorvell_auth_token"), QStringLiteral("model-token"));
    v.insert(QStringLiteral("sorvell_public_key"), QString());
    v.insert(QStringLiteral("sorvell_model_list"), kModelList);
  }
  void start() {
    auto started = testing::runTask(root.start());
    ASSERT_TRUE(started.finished);
    ASSERT_FALSE(started.failed()) << started.errorText();
    testing::processEvents();
  }

  testing::FakeBackend backend;
  testing::FakeEventTracker tracker;
  testing::RecordingAppLog log;
  testing::FakePreferences preferences;
  testing::FakeModelTokenService tokens;
  testing::FakeEngineControl engine;
  testing::FakeUpdateService updates;
  testing::VirtualClock clock;
  FakeFrameScheduler frames;
  int healthChecks = 0;
  QList<std::pair<QString, std::chrono::milliseconds>> messages;
  int exits = 0;
  QList<AppRoot::Home> homes;
  AppRoot root{{.backend = backend,
                .tracker = tracker,
                .log = log,
                .preferences = preferences,
                .tokens = tokens,
                .engine = engine,
                .updates = updates,
                .clock = clock,
                .ensurePreferencesHealthy = [this]() -> QCoro::Task<void> {
                  ++healthChecks;
                  co_return;
                },
                .openUrl = [](QUrl) -> QCoro::Task<bool> { co_return true; },
                .showMessage = [this](const QString& text,
                                      std::chrono::milliseconds duration) { messages.append({text, duration}); },
                .hideMessage = [] {},
                .exitApp = [this] { ++exits; }},
               QStringLiteral("/home/user/.vellomir"),
               QStringLiteral("1.0.0")};
};

TEST_F(AppRootTest, FirstStartClearsForeignDataAndShowsTheLoginScreen) {
  preferences.values.insert(QStringLiteral("tracking_device_id"), QStringLiteral("device-1"));
  preferences.values.insert(QStringLiteral("window_width"), QStringLiteral("900"));
  start();
  EXPECT_EQ(healthChecks, 1);
  EXPECT_EQ(engine.calls.first(), u"initialize /home/user/.vellomir /home/user/.vellomir/vellomir.db");
  EXPECT_EQ(root.home(), AppRoot::Home::Login);
  ASSERT_NE(root.login(), nullptr);
  EXPECT_EQ(preferences.values.value(QStringLiteral("tracking_device_id")).toString(), u"device-1");
  EXPECT_FALSE(preferences.values.contains(QStringLiteral("window_width")));
  EXPECT_TRUE(log.contains(QStringLiteral("INFO 用户存储版本号不匹配: 本地=null, 项目=202606221024")));
  EXPECT_TRUE(log.contains(QStringLiteral("INFO Borvik 模型配置暂未应用（可能尚未登录），稍后将自动重试")));
  EXPECT_TRUE(engine.providers.isEmpty());
  EXPECT_EQ(tracker.events.at(0).id, u"vellomir_app_launch");
  // The backend's expired-login reaction is the root's.
  EXPECT_TRUE(static_cast<bool>(backend.onUnauthorized));
}

TEST_F(AppRootTest, StoredLoginRefreshesTheTokenPushesTheProviderAndStartsAutomation) {
  storeLogin();
  start();
  EXPECT_EQ(backend.authTokens().at(0), std::make_pair(QStringLiteral("Bearer"), QStringLiteral("login-token")));
  EXPECT_EQ(tokens.calls, (QStringList{QStringLiteral("forceRefreshToken login-token 7"),
                                       QStringLiteral("startAutoRefresh login-token 7")}));
  EXPECT_EQ(root.home(), AppRoot::Home::Main);
  ASSERT_NE(root.mainView(), nullptr);

  // The start-up push and the push after the refresh; automation starts after the second only.
  EXPECT_EQ(engine.calls, (QStringList{QStringLiteral("initialize /home/user/.vellomir /home/user/.vellomir/vellomir.db"),
                                       QStringLiteral("setModelConfig"), QStringLiteral("setModelConfig"),
                                       QStringLiteral("automationStart")}));
  ASSERT_EQ(engine.providers.size(), 2);
  const BorvikModelProvider& provider = engine.providers.last();
  EXPECT_EQ(provider.id, u"openai-compatible");
  EXPECT_EQ(provider.baseUrl, u"http://localhost:1/lawyer/vellomir/v1");
  EXPECT_EQ(provider.apiKey, u"model-token");
  EXPECT_EQ(provider.rsaPublicKey, u"");
  EXPECT_EQ(provider.timeout, 30);
  ASSERT_EQ(provider.models.size(), 1);
  EXPECT_EQ(provider.models[0].id, u"echo-1");
  EXPECT_EQ(provider.models[0].contextWindow, 64000);
  EXPECT_EQ(provider.models[0].defaultThinking, u"low");
  EXPECT_TRUE(log.contains(QStringLiteral("INFO [BorvikProvider] 应用模型配置: provider=openai-compatible, models=1, "
                                          "thinking=[echo-1=low[off,low]]")));
  for (const QString& line : log.lines) EXPECT_FALSE(line.contains(u"model-token")) << line.toStdString();
}

TEST_F(AppRootTest, TheLoginScreenDoesNotWaitForTheEngineButTheProviderDoes) {
  storeLogin();
  engine.initializeGate.close();
  testing::RunningTask<void> starting(root.start());
  testing::processEvents();
  // The refresh's push waits for the engine, so the check (and the home) wait with it.
  EXPECT_EQ(root.home(), AppRoot::Home::Checking);
  EXPECT_TRUE(engine.providers.isEmpty());
  engine.initializeGate.open();
  EXPECT_TRUE(starting.wait().finished);
  EXPECT_EQ(root.home(), AppRoot::Home::Main);
  EXPECT_EQ(engine.calls.last(), u"automationStart");

  // Logged out, the login screen comes while the engine still starts.
  testing::FakeEngineControl slowEngine;
  slowEngine.initializeGate.close();
  testing::FakePreferences empty;
  AppRoot other({backend, tracker, log, empty, tokens, slowEngine, updates, clock,
                 []() -> QCoro::Task<void> { co_return; }, nullptr, nullptr, nullptr, nullptr},
                QStringLiteral("/b"), QStringLiteral("1.0.0"));
  other.setFrameScheduler(&frames);
  EXPECT_TRUE(testing::runTask(other.start()).finished);
  EXPECT_EQ(other.home(), AppRoot::Home::Login);
  EXPECT_FALSE(other.engineStarted());
  slowEngine.initializeGate.open();
  testing::processEvents();
  EXPECT_TRUE(other.engineStarted());
}

TEST_F(AppRootTest, FailedPushStartsNoAutomation) {
  storeLogin();
  engine.setModelConfigResult = false;
  start();
  EXPECT_FALSE(engine.calls.contains(QStringLiteral("automationStart")));
  bool tracked = false;
  for (const auto& e : tracker.exceptions) tracked |= e.message == u"Sorvell token 刷新后模型配置应用失败";
  EXPECT_TRUE(tracked);
  EXPECT_EQ(root.home(), AppRoot::Home::Main);
}

TEST_F(AppRootTest, FailedRefreshStopsSessionsAndAutomation) {
  storeLogin();
  tokens.refreshSucceeds = false;
  start();
  EXPECT_EQ(root.home(), AppRoot::Home::Main);  // a failed refresh does not log the user out
  EXPECT_EQ(engine.calls.mid(engine.calls.size() - 2),
            (QStringList{QStringLiteral("sessionStopAll"), QStringLiteral("automationStop")}));
  EXPECT_TRUE(log.contains(QStringLiteral("INFO [Sorvell] Token 刷新失败，已停止 Borvik 会话和自动化任务")));
}

TEST_F(AppRootTest, EngineThatCannotStartIsTrackedAndTheAppGoesOn) {
  storeLogin();
  engine.initializeResult = false;
  start();
  EXPECT_EQ(root.home(), AppRoot::Home::Main);
  EXPECT_TRUE(log.contains(QStringLiteral("ERROR Borvik SDK 初始化失败")));
  ASSERT_FALSE(tracker.exceptions.empty());
  EXPECT_EQ(tracker.exceptions[0].level, u"致命");
  EXPECT_EQ(tracker.exceptions[0].type, u"Borvik SDK初始化失败");
  EXPECT_TRUE(log.contains(QStringLiteral("WARNING [BorvikProvider] 应用模型配置失败: SDK 未初始化")));
  EXPECT_TRUE(engine.providers.isEmpty());
}

TEST_F(AppRootTest, LoginFlagWithoutTokenTypeLogsOut) {
  storeLogin();
  preferences.values.remove(QStringLiteral("token_type"));
  start();
  EXPECT_EQ(root.home(), AppRoot::Home::Login);
  EXPECT_FALSE(preferences.values.value(QStringLiteral("is_logged_in")).toBool());
  EXPECT_EQ(tokens.calls, QStringList{QStringLiteral("clearConfig")});
  EXPECT_EQ(backend.authTokens().back(), std::make_pair(QString(), QString()));
}

TEST_F(AppRootTest, StoredLoginWithoutUserIdShowsTheMainViewWithoutRefresh) {
  storeLogin();
  preferences.values.insert(QStringLiteral("user_info"), QStringLiteral(R"({"data":{"name":"x"}})"));
  start();
  EXPECT_EQ(root.home(), AppRoot::Home::Main);
  EXPECT_TRUE(tokens.calls.isEmpty());
}

TEST_F(AppRootTest, LoginSuccessStoresTheVersionAndShowsTheMainView) {
  start();
  ASSERT_EQ(root.home(), AppRoot::Home::Login);
  // What the login screen stored before calling back.
  preferences.values.insert(QStringLiteral("token"), QStringLiteral("login-token"));
  preferences.values.insert(QStringLiteral("token_type"), QStringLiteral("Bearer"));
  preferences.values.insert(QStringLiteral("user_info"), QStringLiteral(R"({"data":{"userId":"u-9"}})"));
  preferences.values.insert(QStringLiteral("sorvell_auth_token"), QStringLiteral("model-token"));
  preferences.values.insert(QStringLiteral("sorvell_model_list"), kModelList);
  ASSERT_TRUE(testing::runTask(root.handleLoginSuccess()).finished);
  testing::processEvents();
  EXPECT_TRUE(preferences.values.value(QStringLiteral("is_logged_in")).toBool());
  EXPECT_EQ(preferences.values.value(QStringLiteral("user_storage_version")).toString(), u"202606221024");
  EXPECT_TRUE(log.contains(QStringLiteral("INFO 登录成功，已保存用户存储版本号: 202606221024")));
  EXPECT_EQ(root.home(), AppRoot::Home::Main);
  EXPECT_TRUE(tokens.calls.contains(QStringLiteral("forceRefreshToken login-token u-9")));
  EXPECT_EQ(engine.calls.last(), u"automationStart");
}

TEST_F(AppRootTest, ExpiredLoginLogsOutOnceAndTellsTheUser) {
  storeLogin();
  start();
  ASSERT_EQ(root.home(), AppRoot::Home::Main);
  engine.calls.clear();
  preferences.operations.clear();
  tokens.clearGate.close();
  testing::RunningTask<void> first(backend.onUnauthorized());
  testing::RunningTask<void> second(root.handleUnauthorized());  // ignored while the first runs
  EXPECT_TRUE(second.finished());
  tokens.clearGate.open();
  EXPECT_TRUE(first.wait().finished);
  EXPECT_TRUE(second.wait().finished);
  testing::processEvents();
  EXPECT_EQ(tracker.eventsNamed(QStringLiteral("vellomir_auth_session_expired")).size(), 1u);
  EXPECT_TRUE(log.contains(QStringLiteral("WARNING [Auth] 登录已过期，执行踢登 navigator=true")));
  EXPECT_EQ(engine.calls, (QStringList{QStringLiteral("sessionStopAll"), QStringLiteral("automationStop")}));
  EXPECT_EQ(preferences.operations.mid(0, 5),
            (QStringList{QStringLiteral("remove token"), QStringLiteral("remove token_type"),
                         QStringLiteral("remove user_info"), QStringLiteral("remove user_member"),
                         QStringLiteral("set is_logged_in=false")}));
  EXPECT_TRUE(tokens.calls.contains(QStringLiteral("stopAutoRefresh")));
  EXPECT_TRUE(tokens.calls.contains(QStringLiteral("clearConfig")));
  EXPECT_EQ(backend.authTokens().back(), std::make_pair(QString(), QString()));
  EXPECT_EQ(root.home(), AppRoot::Home::Login);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].first, u"登录已过期，请重新登录");
  EXPECT_EQ(messages[0].second, 4s);
  // Handled once; a later expiry runs it again.
  ASSERT_TRUE(testing::runTask(root.handleUnauthorized()).finished);
  EXPECT_EQ(tracker.eventsNamed(QStringLiteral("vellomir_auth_session_expired")).size(), 2u);
}

TEST_F(AppRootTest, ExitSequenceRunsEachStepOnce) {
  storeLogin();
  start();
  engine.calls.clear();
  clock.advance(125s);
  ASSERT_TRUE(testing::runTask(root.exitApplication()).finished);
  const auto exitEvents = tracker.eventsNamed(QStringLiteral("vellomir_app_exit"));
  ASSERT_EQ(exitEvents.size(), 1u);
  EXPECT_EQ(exitEvents[0].properties["vellomir_session_duration_sec"], 125);
  EXPECT_EQ(tracker.flushes, 1);
  EXPECT_EQ(engine.calls, (QStringList{QStringLiteral("sessionStopAll"), QStringLiteral("shutdown")}));
  EXPECT_EQ(preferences.drains, 1);
  EXPECT_EQ(exits, 1);
  // A second exit (the host's quit after an update) repeats only what must be repeated.
  ASSERT_TRUE(testing::runTask(root.exitApplication()).finished);
  EXPECT_EQ(tracker.eventsNamed(QStringLiteral("vellomir_app_exit")).size(), 1u);
  EXPECT_EQ(engine.calls.size(), 2);
  EXPECT_EQ(preferences.drains, 2);
  EXPECT_EQ(exits, 2);
}

TEST_F(AppRootTest, MainViewRunsTheStartupUpdateFlow) {
  storeLogin();
  backend.answerData(QStringLiteral("getUserInfo"), {{"userId", 7}, {"vellomirMinClientVersion", "2.0.0"}});
  updates.checkResult = testing::updateTo("2.0.0", "1.0.0");
  start();
  ASSERT_NE(root.mainView(), nullptr);
  root.mainView()->shown();
  testing::processEvents();
  // The minimum version is above the running one: a mandatory check, and the blocking dialog.
  EXPECT_EQ(backend.count(QStringLiteral("persistUserInfoResponse")), 1);
  EXPECT_TRUE(root.updateNotifier().state().forced);
  EXPECT_NE(root.mainView()->updateViews()->forceDialog(), nullptr);
  EXPECT_TRUE(updates.reports.isEmpty());
  clock.advance(10s);
  testing::processEvents();
  EXPECT_EQ(updates.reports, QStringList{QStringLiteral("1.0.0")});
  // The check after the report is not forced and the mandatory update is shown: it does not run.
  EXPECT_EQ(updates.checkedVersions.size(), 1);
  updates.checkResult = UpToDate{};
  root.updateNotifier().dismissReminder();
  clock.advance(21600s);
  testing::processEvents();
  EXPECT_EQ(updates.checkedVersions.size(), 2);
}

TEST(StoredUserIdTest, FirstIdKeyAsText) {
  EXPECT_EQ(storedUserId(QStringLiteral(R"({"data":{"userId":7}})")), QStringLiteral("7"));
  EXPECT_EQ(storedUserId(QStringLiteral(R"({"data":{"id":"a","uid":"b"}})")), QStringLiteral("a"));
  EXPECT_EQ(storedUserId(QStringLiteral(R"({"data":{"userId":null,"user_id":"c"}})")), QStringLiteral("c"));
  EXPECT_EQ(storedUserId(QStringLiteral(R"({"data":{"uid":"d","member":true}})")), QStringLiteral("d"));
  EXPECT_FALSE(storedUserId(QStringLiteral(R"({"data":{"name":"x"}})")));
  EXPECT_FALSE(storedUserId(QStringLiteral(R"({"data":{"userId":1,"member":"yes"}})")));
  EXPECT_FALSE(storedUserId(QStringLiteral(R"({"data":[1]})")));
  EXPECT_FALSE(storedUserId(QStringLiteral("not json")));
  EXPECT_FALSE(storedUserId(QString()));
}

}  // namespace
}  // namespace dorvane
