// The application's side of the lifecycle channel and the exit sequence, with a recording host end and exit
// steps that can be made to fail one by one.
#include <QSet>
#include <gtest/gtest.h>

#include "common/completion.h"
#include "common/fake_window_port.h"
#include "shell/lifecycle/app_lifecycle.h"
#include "account/web/embedded_web_view_registry.h"
#include "shell/lifecycle/lifecycle_channel.h"
#include "shell/lifecycle/window_mode_service.h"
#include "testing/backend_harness.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/tracked_events.h"

namespace dorvane {
namespace {

using testing::runTask;

// Counts the calls that reach a registered view, so a test can tell one pause or resume from
// several.
class CountingView final : public PausableWebView {
 public:
  void pause() override { ++paused; }
  void resume() override { ++resumed; }
  int paused = 0;
  int resumed = 0;
};

// Member order matters here: lifecycle_ is declared last because it is built from references to
// the members above it, and so it is also destroyed before them. steps_ collects exit steps and
// host calls in one list, which lets a test compare their order.
class AppLifecycleTest : public ::testing::Test {
 protected:
  AppLifecycleTest() : backend_({.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/lawyer/")}) {
    backend_.start();
    views_.registerView(&view_);
    // The call is recorded before it can be refused, so a failing host call still shows in steps_.
    channel_.setHostHandler([this](QString method, QVariantList arguments) -> QCoro::Task<QVariant> {
      steps_ << "host:" + method;
      hostArguments_[method] = arguments;
      if (failing_.contains("host:" + method)) throw std::runtime_error("the host refused " + method.toStdString());
      // Any other method, "windowReadyToShow" among them, is refused as not implemented; the
      // reveal test relies on that.
      if (method != "exitApp" && method != "forceRedraw") throw MethodCallError::notImplemented(method);
      co_return QVariant();
    });
    lifecycle_.start();
  }

  // Each step's name is what it writes to steps_ and also its key in failing_ and gates_. The
  // lambdas only capture `this`, so the fixture can call this while it is still initialising
  // lifecycle_.
  ExitSteps recordingSteps() {
    ExitSteps steps;
    const auto step = [this](const char* name) {
      return [this, name]() { return record(QString::fromLatin1(name)); };
    };
    steps.flushTracking = step("flushTracking");
    steps.stopAllSessions = step("stopAllSessions");
    steps.stopMcp = step("stopMcp");
    steps.stopKnowledgeIndexClients = step("stopKnowledgeIndexClients");
    steps.disposeKnowledgeIndex = step("disposeKnowledgeIndex");
    steps.shutdownEngine = step("shutdownEngine");
    steps.closeCases = step("closeCases");
    steps.flushSummaries = step("flushSummaries");
    steps.flushDrafts = step("flushDrafts");
    steps.saveWindowState = step("saveWindowState");
    steps.drainPreferences = step("drainPreferences");
    return steps;
  }
  // The name is taken by value, so it stays in the coroutine's frame while a gate holds the step.
  // It is recorded first: a step that is held or that breaks still appears in steps_.
  QCoro::Task<void> record(QString name) {
    steps_ << name;
    if (gates_.contains(name)) {
      // This copy shares its state with the test's own Completion, so resolve() there releases the
      // wait here.
      const Completion<void> gate = gates_.value(name);
      co_await gate;
    }
    if (failing_.contains(name)) throw std::runtime_error(name.toStdString() + " broke");
  }
  int exitEvents() const { return testing::trackedEventIds(backend_.services->tracking()).count("vellomir_app_exit"); }

  testing::BackendHarness backend_;
  FakeWindowPort port_;
  EmbeddedWebViewRegistry views_;
  CountingView view_;
  WindowModeService window_{port_, backend_.services->preferences(), backend_.clock, views_};
  LifecycleChannel channel_;
  QStringList steps_;
  QSet<QString> failing_;
  QMap<QString, Completion<void>> gates_;
  QMap<QString, QVariantList> hostArguments_;
  AppLifecycle lifecycle_{{channel_, backend_.clock, backend_.services->tracking(), window_, views_, recordingSteps()}};
};

const QStringList kCleanup{"stopAllSessions", "stopMcp", "stopKnowledgeIndexClients", "disposeKnowledgeIndex",
                           "shutdownEngine", "closeCases"};
// What each exit runs after the clean-up, whether the clean-up succeeded, failed or was skipped as
// already done.
const QStringList kAfterCleanup{"flushSummaries", "flushDrafts", "saveWindowState", "drainPreferences", "host:exitApp"};

TEST_F(AppLifecycleTest, EachFailingStepIsLoggedAndTheNextStillRuns) {
  struct Case {
    QString failing;
    QStringList order;
    QString line;     // the log line of the failure
    QString tracked;  // the tracked exception, when one is
  };
  const QStringList all = QStringList{"flushTracking"} + kCleanup + kAfterCleanup;
  // Summaries and drafts share one try block, so a failing "flushSummaries" leaves "flushDrafts"
  // out; a failing "flushDrafts" has already been recorded and changes no order.
  QStringList withoutDrafts = all;
  withoutDrafts.removeAll("flushDrafts");
  QList<Case> cases = {
      {"", all, "", ""},
      {"flushTracking", all, "退出前埋点 flush 失败: flushTracking broke", ""},
      {"flushSummaries", withoutDrafts, "退出前刷新会话/草稿 prefs 失败: flushSummaries broke", ""},
      {"flushDrafts", all, "退出前刷新会话/草稿 prefs 失败: flushDrafts broke", ""},
      {"saveWindowState", all, "保存窗口状态失败: saveWindowState broke",
       "警告|退出清理失败|保存窗口状态失败: saveWindowState broke"},
      {"drainPreferences", all, "退出前等待 SharedPreferences 写队列失败: drainPreferences broke", ""},
      {"host:exitApp", all, "请求退出应用失败: the host refused exitApp", ""},
  };
  // With i = 1, "stopMcp" fails: the expected order is "flushTracking", "stopAllSessions",
  // "stopMcp", then the five entries of kAfterCleanup. The tracked text is the bare error, without
  // the prefix that the log line has.
  for (int i = 0; i < kCleanup.size(); ++i) {
    // The clean-up stops at its failing step; everything after the clean-up still runs.
    cases.append({kCleanup[i], QStringList{"flushTracking"} + kCleanup.mid(0, i + 1) + kAfterCleanup,
                  "退出前清理失败: " + kCleanup[i] + " broke", "警告|退出清理失败|" + kCleanup[i] + " broke"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing.toStdString());
    // A new object for each case, because the flags for a finished clean-up and a sent exit event
    // last as long as the object. It is not started, so the channel's handler stays that of the
    // fixture's lifecycle_.
    AppLifecycle lifecycle({channel_, backend_.clock, backend_.services->tracking(), window_, views_, recordingSteps()});
    steps_.clear();
    failing_ = {c.failing};
    backend_.log.clear();
    runTask(backend_.services->tracking().flush());  // an empty queue for this case (the server drops it)
    const QStringList trackedBefore = testing::trackedExceptions(backend_.services->tracking());
    EXPECT_TRUE(runTask(lifecycle.exitAppFromTray()).finished);
    EXPECT_EQ(steps_, c.order);
    if (!c.line.isEmpty()) {
      EXPECT_TRUE(backend_.log.contains(c.line)) << backend_.log.text().toStdString();
    }
    const QStringList trackedNow = testing::trackedExceptions(backend_.services->tracking());
    // Only exceptions added since trackedBefore are compared, so those of earlier cases do not
    // count.
    EXPECT_EQ(trackedNow.mid(trackedBefore.size()), c.tracked.isEmpty() ? QStringList() : QStringList{c.tracked});

    // A failed clean-up is repeated whole by the next exit; a finished one is not.
    steps_.clear();
    failing_.clear();
    runTask(lifecycle.exitAppFromTray());
    const bool cleanupFailed = kCleanup.contains(c.failing);
    // After a failing "stopMcp" the second exit runs 1 + 6 + 5 = 12 entries; after a failing
    // "flushDrafts" the clean-up is already finished and 1 + 5 = 6 remain.
    EXPECT_EQ(steps_, QStringList{"flushTracking"} + (cleanupFailed ? kCleanup : QStringList()) + kAfterCleanup);
  }
}

TEST_F(AppLifecycleTest, TheExitEventGoesOnceAndNeverCountsBackwards) {
  // The fixture has already called start(), so the launch time now lies 3600 seconds ahead of the
  // clock and the duration is raised from -3600 to 0.
  backend_.clock.setWallTime(backend_.clock.now().addSecs(-3600));  // the user set the clock back
  runTask(lifecycle_.exitAppFromTray());
  runTask(lifecycle_.exitAppFromTray());
  EXPECT_EQ(exitEvents(), 1);
  const TrackingEvent& event = backend_.services->tracking().queuedEvents().back();
  EXPECT_EQ(event.eventId, "vellomir_app_exit");
  EXPECT_EQ(event.properties.dump(), R"({"vellomir_session_duration_sec":0})");

  // A second object is needed because lifecycle_ has already sent its one exit event. Its start()
  // reads the clock as it now stands.
  AppLifecycle later({channel_, backend_.clock, backend_.services->tracking(), window_, views_, recordingSteps()});
  later.start();
  // 90.5 seconds are reported as 90: the duration counts whole seconds.
  backend_.clock.advance(std::chrono::milliseconds(90500));
  runTask(later.exitAppFromTray());
  EXPECT_EQ(backend_.services->tracking().queuedEvents().back().properties.dump(),
            R"({"vellomir_session_duration_sec":90})");
}

// The first exit is held inside the clean-up while the second arrives, which is the overlap that
// cleanupRunning_ exists for.
TEST_F(AppLifecycleTest, ASecondExitWaitsForTheRunningCleanUpBeforeAskingToExit) {
  Completion<void> gate;
  gates_.insert("stopMcp", gate);
  testing::RunningTask first(lifecycle_.exitAppFromTray());
  testing::RunningTask second(lifecycle_.exitAppFromTray());
  testing::processEvents();
  // The first three entries belong to the first exit, held in "stopMcp". The last is the second
  // exit's own flush, after which it waits and starts no clean-up step.
  EXPECT_EQ(steps_, QStringList({"flushTracking", "stopAllSessions", "stopMcp", "flushTracking"}));
  gate.resolve();
  first.wait();
  second.wait();
  ASSERT_TRUE(first.finished() && second.finished());
  // The clean-up ran once, and no exit was asked for before it ended.
  EXPECT_EQ(steps_.count("shutdownEngine"), 1);
  // Both exits go on to the end once the gate opens, so the host is asked twice; indexOf below
  // finds the earlier request.
  EXPECT_EQ(steps_.count("host:exitApp"), 2);
  EXPECT_LT(steps_.indexOf("closeCases"), steps_.indexOf("host:exitApp"));
  EXPECT_EQ(exitEvents(), 1);
}

TEST_F(AppLifecycleTest, TheHostsRequestsReachTheWindowAndTheWebViews) {
  runTask(channel_.invokeOnApp("requestClose"));
  EXPECT_EQ(port_.operations, QStringList({"minimize"}));  // no tray: minimised, not hidden
  lifecycle_.setTrayAvailable([] { return true; });
  port_.operations.clear();
  runTask(channel_.invokeOnApp("requestClose"));
  EXPECT_EQ(port_.operations, QStringList({"hide"}));
  // The handler itself pauses nothing for "requestClose"; this pause comes through the window
  // service, which was given the same views.
  EXPECT_EQ(view_.paused, 1);

  runTask(channel_.invokeOnApp("onSystemSleep"));
  EXPECT_EQ(view_.paused, 2);
  port_.operations.clear();
  runTask(channel_.invokeOnApp("requestShowWindow"));
  // The redraw request is detached from the call, so the event loop must run before it shows in
  // steps_.
  testing::processEvents();
  EXPECT_EQ(port_.operations, QStringList({"show", "focus", "requestFrame", "requestFrame"}));
  EXPECT_EQ(lifecycle_.recoveryCount(), 1);
  EXPECT_EQ(steps_, QStringList({"host:forceRedraw"}));

  const auto unknown = runTask(channel_.invokeOnApp("somethingNew"));
  EXPECT_FALSE(unknown.failed());
  // An unknown method is answered with an invalid QVariant, not with an error.
  EXPECT_FALSE(unknown.value().isValid());
  EXPECT_TRUE(backend_.log.contains("[Lifecycle] host -> app: requestClose"));
  EXPECT_TRUE(backend_.log.contains("[Lifecycle] app -> host: forceRedraw"));
}

TEST_F(AppLifecycleTest, WakeThenActivationWithinASecondRecoversOnce) {
  runTask(channel_.invokeOnApp("onSystemWake"));
  backend_.clock.advance(std::chrono::milliseconds(999));
  runTask(channel_.invokeOnApp("onAppBecomeActive"));
  // The third trigger within the interval: both the channel and Qt's own state change go through
  // the same limit.
  lifecycle_.onApplicationStateChanged(Qt::ApplicationActive);
  testing::processEvents();
  EXPECT_EQ(lifecycle_.recoveryCount(), 1);
  EXPECT_EQ(steps_, QStringList({"host:forceRedraw"}));
  EXPECT_EQ(view_.resumed, 1);
  EXPECT_EQ(backend_.log.lines().filter("[Lifecycle] recover after wake/active").size(), 1);

  // This makes exactly 1000 ms since the first recovery. The interval is over at that point, and
  // the two skipped triggers did not prolong it.
  backend_.clock.advance(std::chrono::milliseconds(1));
  runTask(channel_.invokeOnApp("onAppBecomeActive"));
  testing::processEvents();
  EXPECT_EQ(lifecycle_.recoveryCount(), 2);
  EXPECT_EQ(steps_, QStringList({"host:forceRedraw", "host:forceRedraw"}));

  // A host that cannot redraw changes nothing.
  failing_.insert("host:forceRedraw");
  backend_.clock.advance(std::chrono::seconds(5));
  lifecycle_.onApplicationStateChanged(Qt::ApplicationActive);
  testing::processEvents();
  // The recovery is counted before the redraw is asked for, so the host's refusal does not take it
  // back.
  EXPECT_EQ(lifecycle_.recoveryCount(), 3);
}

TEST_F(AppLifecycleTest, HidingTheApplicationPausesTheViewsAndFlushesTracking) {
  backend_.services->tracking().track("some_event");
  lifecycle_.onApplicationStateChanged(Qt::ApplicationHidden);
  EXPECT_EQ(view_.paused, 1);
  // The flush was started detached, so the test has to wait for the queue to empty.
  EXPECT_TRUE(testing::waitUntil([&] { return backend_.services->tracking().queuedCount() == 0; }));
  // Inactive is neither hidden nor active, so it must neither pause the views again nor recover.
  lifecycle_.onApplicationStateChanged(Qt::ApplicationInactive);
  EXPECT_EQ(view_.paused, 1);
  EXPECT_EQ(lifecycle_.recoveryCount(), 0);
}

TEST_F(AppLifecycleTest, TheRevealTellsTheHostAndLogsItsRefusal) {
  runTask(lifecycle_.restoreWindowAndReveal());
  EXPECT_EQ(port_.operations, QStringList({"setSize 1440x800", "center"}));
  EXPECT_EQ(steps_, QStringList({"host:windowReadyToShow"}));
  // The host is told false because no saved window state was restored.
  EXPECT_EQ(hostArguments_.value("windowReadyToShow"), QVariantList({false}));
  EXPECT_EQ(backend_.log.lines().filter("通知原生层显示窗口失败: ").size(), 1);
  EXPECT_TRUE(backend_.log.contains(
      "通知原生层显示窗口失败: No implementation found for method windowReadyToShow on channel vellomir/lifecycle"));
}

// The caller gets its task back before the handler runs, which is why "after the call" comes
// first; the handler then turns 41 into 42. No host handler is set, so the call in the other
// direction is refused.
TEST(LifecycleChannelTest, CallsAreQueuedAndAnEndWithoutAHandlerAnswersNotImplemented) {
  LifecycleChannel channel;
  QStringList order;
  channel.setAppHandler([&](QString method, QVariantList arguments) -> QCoro::Task<QVariant> {
    order << "handled " + method;
    co_return arguments.value(0).toInt() + 1;
  });
  testing::RunningTask call(channel.invokeOnApp("add", {41}));
  order << "after the call";
  EXPECT_EQ(call.wait().value(), 42);
  EXPECT_EQ(order, QStringList({"after the call", "handled add"}));
  const auto refused = runTask(channel.invokeOnHost("exitApp"));
  EXPECT_EQ(refused.errorText(), "No implementation found for method exitApp on channel vellomir/lifecycle");
}

// A call the event loop drops before making it (as when the application object goes with it still queued) ends its
// caller with an error instead of leaving it waiting for good.
TEST(LifecycleChannelTest, ACallDroppedBeforeItIsMadeEndsItsCaller) {
  LifecycleChannel channel;
  bool handled = false;
  channel.setHostHandler([&](QString, QVariantList) -> QCoro::Task<QVariant> {
    handled = true;
    co_return QVariant();
  });
  testing::RunningTask call(channel.invokeOnHost("windowReadyToShow", {true}));
  ASSERT_FALSE(call.finished());
  // Channel calls wait as posted meta-call events on the application object, so removing those
  // events drops this call before its handler is reached.
  QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
  // The caller has ended although the event loop has not run since the drop.
  ASSERT_TRUE(call.finished());
  EXPECT_EQ(call.wait().errorText(), "The call was dropped before the channel could make it");
  // Gives the loop a chance to deliver anything left over, so the check below shows that the
  // handler is not reached later either.
  QCoreApplication::processEvents();
  EXPECT_FALSE(handled);
}

}  // namespace
}  // namespace dorvane
