// The application root's rules over fakes (see AppRootHarness).
#include "shell/app_root.h"

#include <gtest/gtest.h>

#include "testing/app_root_harness.h"
#include "testing/qt_printers.h"
#include "testing/tracked_events.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using Home = AppRoot::Home;

// SetUp() makes a root over the harness's fakes. Tests that need another root, for example to
// repeat a start, call makeRoot() again.
class AppRootTest : public ::testing::Test, public testing::AppRootHarness {
 protected:
  void SetUp() override { makeRoot(); }
  // Runs start() to its end and then the event loop, so that detached work has its turn. A failing
  // ASSERT leaves this helper only, not the calling test. Tests that hold a gate closed use a
  // RunningTask instead, since start() cannot finish there.
  void start() {
    auto started = testing::runTask(root->start());
    ASSERT_TRUE(started.finished);
    ASSERT_FALSE(started.failed()) << started.errorText();
    testing::processEvents();
  }
};

// Clearing empties the store, and checkLoginStatus() then returns before it writes is_logged_in,
// so the device id is the sole key left although a complete login was stored.
TEST_F(AppRootTest, AStorageVersionMismatchKeepsOnlyTheDeviceIdAndLoginStoresTheVersion) {
  // The empty text stands for no stored version: nothing is inserted for it, and the log shows
  // "null".
  for (const char* stored : {"", "201901010000"}) {
    SCOPED_TRACE(stored);
    preferences.values.clear();
    if (*stored) preferences.values.insert("user_storage_version", stored);
    preferences.values.insert("tracking_device_id", "device-1");
    preferences.values.insert("window_width", "900");
    preferences.values.insert("is_logged_in", true);
    preferences.values.insert("token", "t");
    preferences.values.insert("token_type", "Bearer");
    preferences.values.insert("chat_input_drafts_v1", "{}");
    makeRoot();
    start();
    EXPECT_EQ(root->home(), Home::Login);
    EXPECT_EQ(preferences.values.keys(), QStringList{"tracking_device_id"});
    EXPECT_EQ(preferences.values.value("tracking_device_id").toString(), "device-1");
    // The key is gone, and a missing value reads as false.
    EXPECT_FALSE(preferences.values.value("is_logged_in").toBool());
    EXPECT_TRUE(log.contains(QStringLiteral("INFO 用户存储版本号不匹配: 本地=") + (*stored ? stored : "null") +
                             ", 项目=202606221024"));
    EXPECT_TRUE(log.contains("INFO 已清除所有本地缓存（用户存储版本号不匹配）"));
  }
  // After a login the version of this build is stored.
  ASSERT_TRUE(testing::runTask(root->handleLoginSuccess()).finished);
  testing::processEvents();
  // No token is stored at this point, so the check that follows the login answers logged out; the
  // version stays, since that path clears nothing.
  EXPECT_EQ(preferences.values.value("user_storage_version").toString(), "202606221024");
  EXPECT_TRUE(log.contains("INFO 登录成功，已保存用户存储版本号: 202606221024"));
}

TEST_F(AppRootTest, StartRunsTheStartupThenTheLifecycleTrayHookAndLaunchEvent) {
  storeLogin();
  // With the gate closed the start-up stays suspended, which shows that neither the launch event
  // nor the tray comes before its end.
  startupGate.close();
  testing::RunningTask<void> starting(root->start());
  testing::processEvents();
  EXPECT_EQ(root->home(), Home::Starting);
  EXPECT_TRUE(tracker.events.empty());
  EXPECT_FALSE(tray.isInitialized());
  startupGate.open();
  ASSERT_TRUE(starting.wait().finished);
  EXPECT_TRUE(tray.isInitialized());
  EXPECT_TRUE(static_cast<bool>(backend.onUnauthorized));
  ASSERT_FALSE(tracker.events.empty());
  EXPECT_EQ(tracker.events[0].id, "vellomir_app_launch");
  EXPECT_EQ(tracker.events[0].properties.dump(), R"({"vellomir_is_cold_start":true})");
  // Starting is the initial value and no change, so the list begins with Checking.
  EXPECT_EQ(homes, (QList<Home>{Home::Checking, Home::Main}));
  // The configuration's one push, and the follow-up of the forced refresh.
  // Automation starts once the thinking levels are reloaded.
  EXPECT_EQ(steps, (QStringList{"startup", "firstModelPush", "refreshModelConfig", "reloadThinkingLevels",
                                "startAutomation", "refreshKnowledgeIndex", "registerRemoteMcp 7"}));
  // The id 7 comes from the stored user information. The steps above hold one refreshModelConfig,
  // from the forced refresh; starting the periodic one adds none.
  EXPECT_EQ(tokens.calls, (QStringList{"forceRefreshToken login-token 7", "startAutoRefresh login-token 7"}));
  EXPECT_EQ(backend.authTokens().at(0), std::make_pair(QStringLiteral("Bearer"), QStringLiteral("login-token")));
  EXPECT_TRUE(log.contains("INFO [Auth] 重建首页 home=Main"));

  // After the first frame: the saved window state, then the host is told (and answers not implemented).
  frames.presentFrame();
  testing::processEvents();
  EXPECT_TRUE(hostCalls.contains("windowReadyToShow"));
}

TEST_F(AppRootTest, EveryLoginCheckThatFindsALoginSaysSo) {
  int logins = 0;
  // Connects to the current root, so it has to be called again after each makeRoot().
  const auto count = [&] { QObject::connect(root.get(), &AppRoot::loggedIn, [&] { ++logins; }); };
  count();
  start();
  EXPECT_EQ(root->home(), Home::Login);
  EXPECT_EQ(logins, 0);

  storeLogin();
  makeRoot();
  count();
  start();
  EXPECT_EQ(root->home(), Home::Main);
  EXPECT_EQ(logins, 1);
  // The root already shows Main. The new check passes through Checking and finds the same login,
  // so the signal comes a second time.
  ASSERT_TRUE(testing::runTask(root->handleLoginSuccess()).finished);
  testing::processEvents();
  EXPECT_EQ(logins, 2);
}

// Each case starts from a complete login and changes one thing. Token type, token and flag decide
// between Main and Login; the user information decides only whether the token refresh starts.
TEST_F(AppRootTest, StoredLoginCases) {
  struct Case {
    const char* name;
    std::function<void(testing::FakePreferences&)> change;
    Home home;
    QStringList tokenCalls;
    bool loggedInAfter;
  };
  // In "member not a flag" the id u1 is present, but a text "member" makes storedUserId() answer
  // none, so that case behaves like "no user id".
  const Case cases[] = {
      {"complete", [](auto&) {}, Home::Main,
       {"forceRefreshToken login-token 7", "startAutoRefresh login-token 7"}, true},
      {"empty token_type", [](auto& p) { p.values.insert("token_type", ""); }, Home::Login, {"clearConfig"}, false},
      {"no token_type", [](auto& p) { p.values.remove("token_type"); }, Home::Login, {"clearConfig"}, false},
      {"empty token", [](auto& p) { p.values.insert("token", ""); }, Home::Login, {"clearConfig"}, false},
      {"not logged in", [](auto& p) { p.values.insert("is_logged_in", false); }, Home::Login, {"clearConfig"}, false},
      {"no user id", [](auto& p) { p.values.insert("user_info", R"({"data":{"name":"x"}})"); }, Home::Main, {}, true},
      {"user info not json", [](auto& p) { p.values.insert("user_info", "{"); }, Home::Main, {}, true},
      {"member not a flag", [](auto& p) { p.values.insert("user_info", R"({"data":{"id":"u1","member":"yes"}})"); },
       Home::Main, {}, true},
      {"text id", [](auto& p) { p.values.insert("user_info", R"({"data":{"uid":"u-9"}})"); }, Home::Main,
       {"forceRefreshToken login-token u-9", "startAutoRefresh login-token u-9"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    preferences.values.clear();
    tokens.calls.clear();
    steps.clear();
    storeLogin();
    c.change(preferences);
    makeRoot();
    tokens.calls.clear();  // the root before stopped its refresh
    start();
    EXPECT_EQ(root->home(), c.home);
    EXPECT_EQ(tokens.calls, c.tokenCalls);
    EXPECT_EQ(preferences.values.value("is_logged_in").toBool(), c.loggedInAfter);
    // The timer follows the login and not the user id: it also runs in the cases without any token
    // refresh.
    EXPECT_EQ(root->userInfoTimerRunning(), c.loggedInAfter);
    if (!c.loggedInAfter) {
      EXPECT_EQ(backend.authTokens().back(), std::make_pair(QString(), QString()));
      // An incomplete login is flagged as logged out but its token is not removed, so the text is
      // still there except in the case that emptied it.
      EXPECT_EQ(preferences.values.value("token").toString(), c.name == QStringLiteral("empty token") ? "" : "login-token");
    }
    // Without a user id nothing refreshes: the engine keeps whatever configuration it had.
    if (c.tokenCalls.isEmpty() && c.loggedInAfter) {
      EXPECT_EQ(steps, (QStringList{"startup", "firstModelPush"}));
    }
  }
}

// A false answer from refreshModelConfig leaves out the automation and nothing else: the thinking
// levels are still reloaded and the registration for user 7 still runs.
TEST_F(AppRootTest, ARefusedPushIsTrackedAndTheFollowUpGoesOn) {
  storeLogin();
  pushAccepted = false;
  start();
  EXPECT_EQ(root->home(), Home::Main);
  bool tracked = false;
  // The list is searched instead of compared as a whole, so other tracked exceptions would not
  // disturb the test.
  for (const auto& e : tracker.exceptions) {
    tracked |= e.level == "错误" && e.message == "Sorvell token 刷新后模型配置应用失败" && e.type == "Borvik模型配置失败";
  }
  EXPECT_TRUE(tracked);
  EXPECT_TRUE(steps.contains("reloadThinkingLevels"));
  EXPECT_FALSE(steps.contains("startAutomation"));
  EXPECT_TRUE(steps.contains("registerRemoteMcp 7"));
}

// The second pass makes the deactivation step throw as well, which must end in a warning and not
// reach the login check.
TEST_F(AppRootTest, AFailedRefreshStopsTheEngineWorkButKeepsTheMainScreen) {
  for (bool deactivationFails : {false, true}) {
    SCOPED_TRACE(deactivationFails);
    preferences.values.clear();
    engine.calls.clear();
    steps.clear();
    // The lines of the first pass have to go, or the second would find the stop message there.
    log.lines.clear();
    failing = deactivationFails ? QSet<QString>{"deactivateKnowledgeIndex"} : QSet<QString>{};
    storeLogin();
    tokens.refreshSucceeds = false;
    makeRoot();
    start();
    EXPECT_EQ(root->home(), Home::Main);
    // One pair of calls: the failure callback ran once, for the forced refresh.
    EXPECT_EQ(engine.calls, (QStringList{"sessionStopAll", "automationStop"}));
    EXPECT_TRUE(log.contains("INFO [Sorvell] Token 刷新失败，已停止 Borvik 会话和自动化任务"));
    EXPECT_TRUE(steps.contains("deactivateKnowledgeIndex"));
    EXPECT_FALSE(steps.contains("refreshModelConfig"));
    EXPECT_EQ(log.contains("WARNING [Sorvell] Token 刷新失败后停止 Pellan 失败: deactivateKnowledgeIndex broke"),
              deactivationFails);
    // A failed model-token refresh is no logout, so the stored login is left alone.
    EXPECT_EQ(preferences.values.value("token").toString(), "login-token");
  }
}

TEST_F(AppRootTest, UnauthorizedDuringADialogLogsOutOnceAndTellsTheUser) {
  storeLogin();
  start();
  ASSERT_EQ(root->home(), Home::Main);
  engine.calls.clear();
  steps.clear();
  preferences.operations.clear();
  tokens.calls.clear();
  // Holds the logout in clearConfig(), so the first handling stays unfinished until the gate
  // opens.
  tokens.clearGate.close();
  testing::RunningTask<void> first(backend.onUnauthorized());
  testing::RunningTask<void> second(root->handleUnauthorized());  // ignored while the first runs
  EXPECT_TRUE(second.finished());
  // The overlays are closed before the logout begins, so this holds before the clock has moved.
  EXPECT_EQ(overlayCloses, 1);  // the dialog above the main screen closes first
  // The logout waits 32 ms on the fake clock for the input drafts; without this step it would not
  // get past that wait.
  harness.clock.advance(AppRoot::kDraftFlushWait);
  testing::processEvents();
  tokens.clearGate.open();
  EXPECT_TRUE(first.wait().finished);
  testing::processEvents();
  EXPECT_EQ(tracker.eventsNamed("vellomir_auth_session_expired").size(), 1u);
  EXPECT_TRUE(log.contains("WARNING [Auth] 登录已过期，执行踢登 navigator=true"));
  EXPECT_EQ(steps, (QStringList{"raiseInputDraftFlush", "flushAndDetachDrafts", "releaseKnowledgeIndex",
                                "clearChatActivity", "clearSessionSummaries", "resetRemoteMcp"}));
  EXPECT_EQ(engine.calls, (QStringList{"sessionStopAll", "automationStop"}));
  EXPECT_TRUE(log.contains("INFO [Logout] Borvik 会话和自动化任务已停止"));
  EXPECT_TRUE(log.contains("INFO [Logout] Pellan Runtime 已释放"));
  // Only the first five operations are compared: the login check that follows the logout writes
  // is_logged_in=false once more.
  EXPECT_EQ(preferences.operations.mid(0, 5),
            (QStringList{"remove token", "remove token_type", "remove user_info", "remove user_member",
                         "set is_logged_in=false"}));
  // Cut to two for the same reason, as the follow-up check calls clearConfig() again.
  EXPECT_EQ(tokens.calls.mid(0, 2), (QStringList{"stopAutoRefresh", "clearConfig"}));
  EXPECT_EQ(backend.authTokens().back(), std::make_pair(QString(), QString()));
  EXPECT_EQ(root->home(), Home::Login);
  EXPECT_FALSE(root->userInfoTimerRunning());
  // The message already on show is hidden first, then the notice appears, once in spite of two
  // calls.
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[0].first, "(hide)");
  EXPECT_EQ(messages[1].first, "登录已过期，请重新登录");
  EXPECT_EQ(messages[1].second, 4s);
  // Handled; a later expiry runs it again.
  testing::RunningTask<void> later(root->handleUnauthorized());
  // The root is logged out by now, but a logout still goes through the whole sequence, the draft
  // wait included.
  harness.clock.advance(AppRoot::kDraftFlushWait);
  ASSERT_TRUE(later.wait().finished);
  EXPECT_EQ(tracker.eventsNamed("vellomir_auth_session_expired").size(), 2u);
}

// An engine that cannot be stopped must not keep the user logged in: the failure is logged and the
// credentials are removed all the same.
TEST_F(AppRootTest, LogoutOnAnEngineThatNeverStartedGoesOn) {
  storeLogin();
  start();
  engine.initialized = false;  // the engine library never started
  engine.calls.clear();
  steps.clear();
  testing::RunningTask<void> out(root->logout());
  harness.clock.advance(AppRoot::kDraftFlushWait);
  const auto& outcome = out.wait();
  ASSERT_TRUE(outcome.finished);
  EXPECT_FALSE(outcome.failed()) << outcome.errorText();
  // automationStop is called only after sessionStopAll has returned without an error, so the one
  // error logged below comes from automationStop.
  EXPECT_EQ(engine.calls, (QStringList{"sessionStopAll", "automationStop"}));
  EXPECT_EQ(log.startingWith("ERROR [Logout] 停止 Borvik 任务失败: ").size(), 1);
  EXPECT_FALSE(log.contains("INFO [Logout] Borvik 会话和自动化任务已停止"));
  // The rest of the logout ran.
  EXPECT_TRUE(steps.contains("releaseKnowledgeIndex"));
  EXPECT_TRUE(steps.contains("resetRemoteMcp"));
  EXPECT_FALSE(preferences.values.value("is_logged_in").toBool());
  EXPECT_FALSE(preferences.values.contains("token"));
  // logout() detaches its login check, so the event loop has to run before the login screen is
  // expected.
  testing::processEvents();
  EXPECT_EQ(root->home(), Home::Login);
}

// Three attempts on one root: a failure that brings its own progress, a plain error, and a
// success. Each retry has to wait for the attempt before it to end.
TEST_F(AppRootTest, BootstrapRunsOnceAtATimeAndOffersRetryAfterAFailure) {
  runtimesReady = false;
  bootstrapGate.close();
  bootstrapFailure = std::make_exception_ptr(RuntimeBootstrapException(
      "Python: 下载失败", {.stage = RuntimeStage::error, .pythonProgress = 0.5, .nodeProgress = 0.0,
                           .error = QStringLiteral("Python: 下载失败")}));
  // start() finishes although the bootstrap is held at its gate, because showFirstFace() detaches
  // it.
  start();
  EXPECT_EQ(root->home(), Home::Bootstrap);
  RuntimeBootstrapController& view = *root->bootstrap();
  // runBootstrap() resets the progress when it begins, so a fraction above zero shows that the
  // callback reached the view while the run is still held.
  EXPECT_DOUBLE_EQ(view.fraction(), 0.25);
  EXPECT_FALSE(view.retryOffered());
  // The guard: a second run while one runs does nothing.
  EXPECT_TRUE(testing::runTask(root->runBootstrap()).finished);
  view.retry();
  testing::processEvents();
  EXPECT_EQ(steps.count("bootstrap"), 1);

  bootstrapGate.open();
  testing::processEvents();
  EXPECT_EQ(root->home(), Home::Bootstrap);
  EXPECT_TRUE(view.failed());
  EXPECT_EQ(view.message(), "Python: 下载失败");
  EXPECT_TRUE(view.retryOffered());
  ASSERT_FALSE(tracker.exceptions.empty());
  EXPECT_EQ(tracker.exceptions.back().level, "致命");
  EXPECT_EQ(tracker.exceptions.back().message, "Python: 下载失败");
  EXPECT_EQ(tracker.exceptions.back().type, "运行环境初始化失败");
  // The model configuration is pushed only once the runtimes are ready.
  EXPECT_FALSE(steps.contains("firstModelPush"));

  // Another failure: the current fractions and the error's text.
  bootstrapFailure = std::make_exception_ptr(std::runtime_error("disk full"));
  view.retry();
  testing::processEvents();
  EXPECT_TRUE(view.failed());
  EXPECT_EQ(view.message(), "disk full");
  // The progress was reset when this attempt began, so 0.5 is what this attempt reported and not a
  // remainder of the first failure. runBootstrap() keeps it when the error carries no progress.
  EXPECT_DOUBLE_EQ(view.progress().pythonProgress, 0.5);
  EXPECT_TRUE(view.retryOffered());

  // The retry that succeeds: the runtimes are handed over, the login check follows.
  bootstrapFailure = nullptr;
  view.retry();
  testing::processEvents();
  // One run from start() and one from each of the two later retries; the call and the retry made
  // while the first was running added none.
  EXPECT_EQ(steps.count("bootstrap"), 3);
  EXPECT_TRUE(steps.contains("applyRuntimes"));
  EXPECT_EQ(view.progress().stage, RuntimeStage::ready);
  // No login is stored, so the check after the successful bootstrap ends on the login screen.
  EXPECT_EQ(root->home(), Home::Login);
  EXPECT_EQ(steps.count("firstModelPush"), 1);
}

// Two overlapping checks: the first has generation 1 and waits in clearConfig(), and the login
// starts generation 2, which reaches Main. When the gate opens, the first finds 1 unequal to 2 and
// returns.
TEST_F(AppRootTest, AStaleLoginCheckIsIgnored) {
  tokens.clearGate.close();  // the first check (logged out) waits in clearConfig
  // The version must match, or the first check would clear the cache and answer before it came to
  // clearConfig().
  preferences.values.insert("user_storage_version", "202606221024");
  testing::RunningTask<void> starting(root->start());
  testing::processEvents();
  ASSERT_EQ(root->home(), Home::Checking);
  // Stored after the first check has written is_logged_in=false, so that write cannot undo it. The
  // empty "data" gives no user id, which keeps the token refresh out of this test.
  storeLogin(QStringLiteral(R"({"data":{}})"));
  ASSERT_TRUE(testing::runTask(root->handleLoginSuccess()).finished);
  testing::processEvents();
  ASSERT_EQ(root->home(), Home::Main);
  ASSERT_TRUE(root->userInfoTimerRunning());
  tokens.clearGate.open();
  ASSERT_TRUE(starting.wait().finished);
  testing::processEvents();
  // The older check answered logged out after the newer one: nothing changes.
  EXPECT_EQ(root->home(), Home::Main);
  EXPECT_TRUE(root->userInfoTimerRunning());
  // The stale check returns before the log line, so one line stands for two checks.
  EXPECT_EQ(log.startingWith("INFO [Auth] 重建首页 home=").size(), 1);
}

TEST_F(AppRootTest, UserInformationRefreshesEveryMinuteAndAFailureIsOneWarning) {
  storeLogin();
  start();
  // The first request belongs to the login check; the timer adds the next one after a minute.
  EXPECT_EQ(backend.count("getUserInfo"), 1);
  harness.clock.advance(AppRoot::kUserInfoRefreshInterval);
  testing::processEvents();
  EXPECT_EQ(backend.count("getUserInfo"), 2);
  EXPECT_EQ(backend.count("persistUserInfoResponse"), 2);
  backend.on("getUserInfo", [](const nlohmann::ordered_json&) -> nlohmann::ordered_json {
    throw std::runtime_error("offline");
  });
  harness.clock.advance(AppRoot::kUserInfoRefreshInterval);
  testing::processEvents();
  EXPECT_TRUE(log.contains("WARNING 定时刷新用户信息失败: offline"));
  // The request threw before there was an answer to store, so the count stays at 2. The warning is
  // the only trace, and the login is unaffected.
  EXPECT_EQ(backend.count("persistUserInfoResponse"), 2);
  EXPECT_EQ(AppRoot::kUserInfoRefreshInterval, 60s);
}

TEST_F(AppRootTest, TheTrayAndTheHostReachTheOneExitSequence) {
  storeLogin();
  start();
  harness.clock.advance(125s);
  trayPlatform.click("exit_app");
  // The tray's exit callback detaches exitApplication(), so there is no task to await and the test
  // waits for the host call.
  ASSERT_TRUE(testing::waitUntil([this] { return hostCalls.contains("exitApp"); }));
  EXPECT_EQ(exitSteps, (QStringList{"shutdownEngine", "drainPreferences"}));
  EXPECT_EQ(testing::trackedEventIds(harness.services->tracking()).count("vellomir_app_exit"), 1);

  // A click on the icon shows the window; with a tray, closing hides it.
  port.visibleState = false;
  trayPlatform.press(TrayPlatform::Event::leftPressed);
  EXPECT_TRUE(port.visibleState);
  // The tray is initialized here, so a close request hides the window instead of minimising it.
  testing::runTask(channel.invokeOnApp("requestClose"));
  EXPECT_FALSE(port.visibleState);
  EXPECT_FALSE(port.minimizedState);
}

// Checks both halves of the rule: the exit does nothing before the start-up ends, and the start-up
// then goes no further than its own sequence.
TEST_F(AppRootTest, AnExitAskedForDuringTheStartupWaitsForIt) {
  startupGate.close();
  testing::RunningTask<void> starting(root->start());
  testing::RunningTask<void> exiting(root->exitApplication());
  testing::processEvents();
  EXPECT_FALSE(exiting.finished());
  EXPECT_TRUE(exitSteps.isEmpty());
  EXPECT_FALSE(hostCalls.contains("exitApp"));
  startupGate.open();
  ASSERT_TRUE(exiting.wait().finished);
  EXPECT_EQ(exitSteps, (QStringList{"shutdownEngine", "drainPreferences"}));
  EXPECT_TRUE(hostCalls.contains("exitApp"));
  EXPECT_TRUE(starting.wait().finished);
  // Leaving, the start-up leads to no face: no login check, no bootstrap.
  EXPECT_EQ(root->home(), Home::Starting);
  // Not even firstModelPush ran: start() returned before showFirstFace().
  EXPECT_EQ(steps, QStringList{"startup"});
}

// The host asks once; a termination that arrives while the application starts must still end it.
TEST_F(AppRootTest, ATerminationFromTheHostDuringTheStartupEndsTheApplicationAfterIt) {
  startupGate.close();
  testing::RunningTask<void> starting(root->start());
  // lifecycle.start() has not run yet, so the request travels through the handler that start()
  // registers before its first await.
  testing::RunningTask<QVariant> terminating(channel.invokeOnApp("requestTerminate"));
  testing::processEvents();
  EXPECT_FALSE(terminating.finished());
  EXPECT_FALSE(hostCalls.contains("exitApp"));
  startupGate.open();
  ASSERT_TRUE(terminating.wait().finished);
  EXPECT_FALSE(terminating.outcome().failed());
  EXPECT_EQ(exitSteps, (QStringList{"shutdownEngine", "drainPreferences"}));
  // Counted, not just looked for: the waiting request must lead to a single exit.
  EXPECT_EQ(hostCalls.filter("exitApp").size(), 1);
  EXPECT_TRUE(starting.wait().finished);
  EXPECT_EQ(root->home(), Home::Starting);
}

TEST_F(AppRootTest, ACloseFromTheHostDuringTheStartupIsTaken) {
  startupGate.close();
  testing::RunningTask<void> starting(root->start());
  port.visibleState = true;
  testing::runTask(channel.invokeOnApp("requestClose"));
  // Hidden or minimised both pass. The tray is set up only after the start-up, so the test does
  // not fix which of the two happens this early.
  EXPECT_FALSE(port.visibleState && !port.minimizedState);
  startupGate.open();
  EXPECT_TRUE(starting.wait().finished);
}

TEST_F(AppRootTest, WithoutATrayTheFailureIsTrackedAndCloseMinimises) {
  // SetUp() has already made the root, but the tray is initialized within start(), so the change
  // still takes effect.
  trayPlatform.available = false;
  start();
  EXPECT_TRUE(log.contains("ERROR 系统托盘初始化失败: 系统托盘不可用"));
  bool tracked = false;
  for (const auto& e : tracker.exceptions) tracked |= e.type == "系统托盘初始化失败" && e.level == "错误";
  EXPECT_TRUE(tracked);
  testing::runTask(channel.invokeOnApp("requestClose"));
  EXPECT_TRUE(port.minimizedState);
  // Minimised but not hidden: without a tray icon a hidden window could not be brought back from
  // there.
  EXPECT_TRUE(port.visibleState);
}

// A null id is passed over in favour of the next key, so "user_id" wins in the third case. A
// boolean "member" is accepted and a text one is not, and a "data" that is an array holds no id.
TEST(StoredUserIdTest, FirstIdKeyAsText) {
  EXPECT_EQ(storedUserId(QStringLiteral(R"({"data":{"userId":7}})")), QStringLiteral("7"));
  EXPECT_EQ(storedUserId(QStringLiteral(R"({"data":{"id":"a","uid":"b"}})")), QStringLiteral("a"));
  EXPECT_EQ(storedUserId(QStringLiteral(R"({"data":{"userId":null,"user_id":"c"}})")), QStringLiteral("c"));
  EXPECT_EQ(storedUserId(QStringLiteral(R"({"data":{"uid":"d","member":true}})")), QStringLiteral("d"));
  EXPECT_FALSE(storedUserId(QStringLiteral(R"({"data":{"name":"x"}})")));
  EXPECT_FALSE(storedUserId(QStringLiteral(R"({"data":{"userId":1,"member":"yes"}})")));
  EXPECT_FALSE(storedUserId(QStringLiteral(R"({"data":[1]})")));
  EXPECT_FALSE(storedUserId(QStringLiteral("not json")));
  // Empty text is what checkLoginStatus() passes on when no user information is stored.
  EXPECT_FALSE(storedUserId(QString()));
}

}  // namespace
}  // namespace dorvane
