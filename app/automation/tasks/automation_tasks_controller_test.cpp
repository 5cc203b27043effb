/*
 * Drives the automation tasks page controller through a fake engine, a virtual clock and in-memory
 * trackers, and checks the rows, errors, engine calls and tracking events that come out. A test
 * scripts the engine's answers first, then triggers a load by navigation, refresh, an engine event
 * or a finished action. The fakes answer at once unless a method is held, so the result can be
 * checked right after the call that caused it. Delayed work, such as the reload after an event and
 * the countdown repaint, runs only when the test advances the clock.
 */
#include "automation/tasks/automation_tasks_controller.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

#include <QSignalSpy>

#include "automation/tasks/automation_running_tasks.h"
#include "automation/tasks/automation_tasks_test_support.h"
#include "backend/sorvell_service.h"
#include "cards/cron_session_workspace_dirs.h"
#include "cards/right_sidebar_state.h"
#include "chat/core/chat_holders.h"
#include "engine_client/listing_records.h"
#include "navigation/navigation_state.h"
#include "testing/fake_engine_client.h"
#include "testing/fake_event_tracker.h"
#include "testing/scoped_time_zone.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Kind = AutomationTaskDialogOutcome::Kind;

// Owns the services the controller refers to, so they share one clock and one engine across a
// test. The controller is made late and destroyed early, which the order of the members at the end
// takes care of.
class AutomationTasksControllerTest : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the Berlin zone is already in force when this
  // local time is turned into an instant. The expected countdowns and schedule texts count from
  // this moment.
  AutomationTasksControllerTest() {
    // Monday 12 January 2026, 09:00 in Berlin.
    clock_.setWallTime(QDateTime(QDate(2026, 1, 12), QTime(9, 0), Qt::LocalTime));
  }

  // Builds the controller on first use, which leaves a test free to script the engine or fill the
  // preferences before it exists. Later calls return the same object, so its state carries over
  // between the steps of a test.
  AutomationTasksController& controller() {
    if (!controller_) {
      controller_ = std::make_unique<AutomationTasksController>(AutomationTasksController::Services{
          engine_, tracker_, prefs_.preferences(), clock_, navigation_, chat_, sidebar_, cronDirs_, running_,
          [this](std::optional<AutomationTask> editing) { return dialog(std::move(editing)); }});
    }
    return *controller_;
  }

  // The dialog answers the next scripted outcome at once.
  QCoro::Task<AutomationTaskDialogOutcome> dialog(std::optional<AutomationTask> editing) {
    // Keeps what the controller passed in: a task when editing, nullopt when creating. Tests read
    // it back to see which way the dialog was opened.
    dialogCalls_.push_back(editing);
    // A copy, so the scripted outcome stays in place and answers later dialogs too until a test
    // sets another.
    AutomationTaskDialogOutcome outcome = nextOutcome_;
    co_return outcome;
  }

  // Scripts one answer for each of the two lists a load asks for. Answers are used up in order, so
  // a test calls this once before each load that should succeed; a load that falls back asks again
  // and needs a second pair.
  void respondLoad(const QList<BorvikAutomationJob>& jobs, const QList<BorvikSessionInfo>& sessions) {
    engine_.respond(u"automationList"_s, QVariant::fromValue(jobs));
    engine_.respond(u"automationSessionList"_s, QVariant::fromValue(sessions));
  }

  void start(const QList<BorvikAutomationJob>& jobs = {}, const QList<BorvikSessionInfo>& sessions = {}) {
    respondLoad(jobs, sessions);
    // The first item handed over starts the page whatever it is. Passing chat here leaves a later
    // change to tasks free to count as arriving on the page, which triggers a quiet reload.
    controller().setNavigationItem(NavigationItem::chat);
  }

  qint64 nowMs() const { return clock_.now().toMSecsSinceEpoch(); }
  // Counts requests for the job list, which equals the number of loads only while none falls back:
  // a failed combined load asks for the jobs a second time.
  int loads() const { return engine_.callsOf(u"automationList"_s).size(); }
  QStringList scheduledNames() {
    QStringList names;
    for (const QVariant& row : controller().scheduledRows()) names.append(row.toMap()[u"name"_s].toString());
    return names;
  }

  // Declared first so that the zone is set before the other members are built and is put back only
  // after they are gone.
  borvik::testing::ScopedTimeZone zone_{"Europe/Berlin"};
  testing::VirtualClock clock_;
  testing::FakeEngineClient engine_;
  testing::FakeEventTracker tracker_;
  testing::TempPreferences prefs_;
  NavigationState navigation_;
  ChatHolders chat_;
  RightSidebarState sidebar_;
  CronSessionWorkspaceDirs cronDirs_;
  AutomationRunningTasks running_;
  // The answer for the next dialog; set it before calling createTask or editTask, because the
  // dialog finishes inside that call.
  AutomationTaskDialogOutcome nextOutcome_;
  std::vector<std::optional<AutomationTask>> dialogCalls_;
  // Declared last so that it is destroyed first: the controller holds references to the services
  // above, and its timers and connections must not outlive them.
  std::unique_ptr<AutomationTasksController> controller_;
};

TEST_F(AutomationTasksControllerTest, FirstLoadShowsTheThreeSections) {
  // This call only constructs the controller. Nothing has been asked of the engine yet, and the
  // flag is already true, so the page does not flash its empty state before the first load.
  EXPECT_TRUE(controller().loading());  // the page starts loading
  // Three jobs and three runs, picked so that each section has something to sort or leave out:
  // automation-2 has a run in progress, automation-3 has a schedule with no estimate, and one
  // failed run has a blank name.
  start({automationTestJob(u"automation-1"_s, u"日报"_s, u"0 9 * * 1-5"_s, true, u"/w/日报/"_s),
         automationTestJob(u"automation-2"_s, u"周报"_s, u"0 30 17 * * 5"_s, false),
         automationTestJob(u"automation-3"_s, u"奇怪"_s, u"*/5 * * * *"_s)},
        {automationTestRun(u"s-run"_s, u"周报"_s, u"working"_s, nowMs() - 60'000, u"/w/weekly"_s, u"automation-2"_s),
         automationTestRun(u"s-done"_s, u"日报"_s, u"completed"_s, nowMs() - 2 * 3600'000, u"/w/日报"_s),
         automationTestRun(u"s-fail"_s, u""_s, u"failed"_s, nowMs() - 3 * 60'000)});

  EXPECT_FALSE(controller().loading());
  ASSERT_EQ(tracker_.events.size(), 1u);
  EXPECT_EQ(tracker_.events[0].id, u"$$_page_start"_s);
  EXPECT_EQ(tracker_.events[0].pageName, u"vellomir_cron_task_entry"_s);

  // The running task is only among the runs in progress; the rest by their next run, unestimated last.
  const QVariantList scheduled = controller().scheduledRows();
  // Three jobs give two rows: automation-2 is left out because the run s-run names it as its job
  // and is still working.
  ASSERT_EQ(scheduled.size(), 2);
  // It is exactly 09:00 on Monday, and a run due right now counts as past, so the next one is
  // Tuesday 09:00, 24 hours away, hence one day. The folder label also shows that the trailing
  // slash of the path is ignored.
  EXPECT_EQ(scheduled[0].toMap(), (QVariantMap{{u"index"_s, 0},
                                                {u"id"_s, u"automation-1"_s},
                                                {u"name"_s, u"日报"_s},
                                                {u"folderLabel"_s, u"日报"_s},
                                                {u"scheduleChip"_s, u"工作日 09:00"_s},
                                                {u"statusText"_s, u"1天后开始"_s},
                                                {u"paused"_s, false}}));
  EXPECT_EQ(scheduled[1].toMap()[u"statusText"_s], u"暂无执行时间"_s);
  EXPECT_EQ(scheduled[1].toMap()[u"scheduleChip"_s], u"自定义 --:--"_s);

  const QVariantList runningRows = controller().runningRows();
  ASSERT_EQ(runningRows.size(), 1);
  EXPECT_EQ(runningRows[0].toMap()[u"name"_s], u"周报"_s);
  EXPECT_EQ(runningRows[0].toMap()[u"statusLabel"_s], u"进行中"_s);
  // The shared holder is filled by the load as well, keyed by the run's session key and not by the
  // job's id.
  EXPECT_EQ(running_.value().keys(), QStringList{u"s-run"_s});

  const QVariantList completed = controller().completedRows();
  ASSERT_EQ(completed.size(), 2);
  // The latest finish comes first: the failed run ended 3 minutes ago and the completed one 2
  // hours ago, although the engine listed them the other way round. The blank name gets the
  // placeholder title.
  EXPECT_EQ(completed[0].toMap()[u"title"_s], u"未命名执行记录"_s);
  EXPECT_EQ(completed[0].toMap()[u"statusLabel"_s], u"失败"_s);
  EXPECT_EQ(completed[0].toMap()[u"textColor"_s], u"#F04438"_s);
  EXPECT_EQ(completed[0].toMap()[u"timeText"_s], u"3分钟前"_s);
  EXPECT_EQ(completed[1].toMap()[u"icon"_s], u"check"_s);
  EXPECT_EQ(completed[1].toMap()[u"timeText"_s], u"2小时前"_s);
  EXPECT_FALSE(controller().isEmpty());
  EXPECT_TRUE(tracker_.eventsNamed(u"vellomir_cron_task_execute_result"_s).empty()) << "finished before the page";
}

TEST_F(AutomationTasksControllerTest, APausedTaskShowsPausedAndNothingAtAllIsTheEmptyState) {
  start({automationTestJob(u"automation-1"_s, u"日报"_s, u"0 9 * * *"_s, false)});
  // A disabled job shows the paused text in place of a countdown, even though its schedule could
  // be estimated.
  EXPECT_EQ(controller().scheduledRows()[0].toMap()[u"statusText"_s], u"已暂停"_s);
  EXPECT_TRUE(controller().scheduledRows()[0].toMap()[u"paused"_s].toBool());

  respondLoad({}, {});
  controller().refresh();
  EXPECT_TRUE(controller().isEmpty());
  EXPECT_FALSE(controller().showScheduledSection());
  EXPECT_FALSE(controller().loading());
}

TEST_F(AutomationTasksControllerTest, EachHalfFallsBackOnItsOwn) {
  // The jobs fail in the combined load and again alone; the sessions load.
  engine_.fail(u"automationList"_s, u"List automation jobs failed: timeout (4)"_s);
  // This empty list answers the combined load and is thrown away, because the jobs half of that
  // load failed. The rows checked below can only come from the second sessions answer, which the
  // fallback asks for on its own.
  engine_.respond(u"automationSessionList"_s, QVariant::fromValue(QList<BorvikSessionInfo>{}));
  engine_.fail(u"automationList"_s, u"List automation jobs failed: timeout (4)"_s);
  engine_.respond(u"automationSessionList"_s,
                  QVariant::fromValue(QList<BorvikSessionInfo>{
                      automationTestRun(u"s1"_s, u"日报"_s, u"working"_s, nowMs()),
                      automationTestRun(u"s2"_s, u"日报"_s, u"completed"_s, nowMs() - 1000)}));
  controller().setNavigationItem(NavigationItem::tasks);

  EXPECT_FALSE(controller().loading());
  EXPECT_EQ(controller().scheduledError(), u"已安排加载失败"_s);
  EXPECT_TRUE(controller().showScheduledSection()) << "the title and the error show, with no rows";
  EXPECT_TRUE(controller().scheduledRows().isEmpty());
  EXPECT_EQ(controller().runningRows().size(), 1);
  EXPECT_EQ(controller().completedRows().size(), 1);
  EXPECT_EQ(controller().completedError(), QString());
  // The jobs were refused twice, in the combined load and alone, but the load reports a single
  // exception once the fallback has settled.
  ASSERT_EQ(tracker_.exceptions.size(), 1u);
  EXPECT_EQ(tracker_.exceptions[0].level, u"警告"_s);
  EXPECT_EQ(tracker_.exceptions[0].message, u"已安排加载失败"_s);
  EXPECT_EQ(tracker_.exceptions[0].type, u"定时任务列表加载失败"_s);
  EXPECT_EQ(tracker_.exceptions[0].pageName, u"vellomir_cron_task_entry"_s);
  EXPECT_TRUE(tracker_.exceptions[0].hasCause);

  // Both halves fail: both errors, the runs in progress stay as last seen.
  for (int i = 0; i < 2; ++i) {
    // Two rounds, since both lists are asked for in the combined load and then again one by one.
    engine_.fail(u"automationList"_s, u"x"_s);
    engine_.fail(u"automationSessionList"_s, u"y"_s);
  }
  controller().refresh();
  EXPECT_EQ(controller().scheduledError(), u"已安排加载失败"_s);
  EXPECT_EQ(controller().completedError(), u"已完成加载失败"_s);
  EXPECT_TRUE(controller().completedRows().isEmpty());
  // With no session list there is no telling whether s1 has ended, so the holder keeps it. The
  // finished rows, in contrast, give way to the error text.
  EXPECT_EQ(running_.value().keys(), QStringList{u"s1"_s});
  ASSERT_EQ(tracker_.exceptions.size(), 2u);
  // Two failed halves are still one report, with both texts joined; the count above grew by one
  // for this load.
  EXPECT_EQ(tracker_.exceptions[1].message, u"已安排加载失败；已完成加载失败"_s);

  // Only the sessions fail: the scheduled list is there, the finished section shows its error.
  engine_.respond(u"automationList"_s,
                  QVariant::fromValue(QList<BorvikAutomationJob>{automationTestJob(u"a"_s, u"周报"_s, u"0 9 * * 1"_s)}));
  // The combined load fails because of the sessions, so its job list is not used and the jobs have
  // to be scripted again for the fallback.
  engine_.fail(u"automationSessionList"_s, u"y"_s);
  engine_.respond(u"automationList"_s,
                  QVariant::fromValue(QList<BorvikAutomationJob>{automationTestJob(u"a"_s, u"周报"_s, u"0 9 * * 1"_s)}));
  engine_.fail(u"automationSessionList"_s, u"y"_s);
  controller().refresh();
  EXPECT_EQ(scheduledNames(), QStringList{u"周报"_s});
  EXPECT_EQ(controller().scheduledError(), QString());
  EXPECT_EQ(controller().completedError(), u"已完成加载失败"_s);
  EXPECT_EQ(tracker_.exceptions.back().message, u"已完成加载失败"_s);
}

TEST_F(AutomationTasksControllerTest, ABurstOfRunEventsGivesOneQuietReload400MsAfterTheLast) {
  start();
  ASSERT_EQ(loads(), 1);
  // Attached after the first load, so it counts only what the event reload does to the indicator.
  QSignalSpy loadingSpy(&controller(), &AutomationTasksController::loadingChanged);
  engine_.deliver({u"automation.run_started"_s, {}});
  clock_.advance(100ms);
  engine_.deliver({u"agent.stream_event"_s, {}});  // not an automation event
  // This second run event, 100 ms after the first, restarts the 400 ms wait. The reload is now due
  // at 500 ms from the start instead of 400 ms, which is why there is still one load at 499 ms and
  // a second at 500 ms.
  engine_.deliver({u"automation.run_finished"_s, {}});
  clock_.advance(399ms);
  EXPECT_EQ(loads(), 1);
  clock_.advance(1ms);
  EXPECT_EQ(loads(), 2);
  // Had the first event kept a timer of its own, a third load would show up here. Five seconds
  // also stays short of the 30 s repaint.
  clock_.advance(5s);
  EXPECT_EQ(loads(), 2);
  EXPECT_EQ(loadingSpy.count(), 0) << "a quiet reload shows no indicator";
}

TEST_F(AutomationTasksControllerTest, CountdownsRepaintEvery30SecondsWithoutReloading) {
  // The next run is 09:01, 60 seconds ahead, which reads as one minute.
  start({automationTestJob(u"automation-1"_s, u"日报"_s, u"1 9 * * *"_s)});
  EXPECT_EQ(controller().scheduledRows()[0].toMap()[u"statusText"_s], u"1分钟后开始"_s);
  QSignalSpy rows(&controller(), &AutomationTasksController::rowsChanged);
  // Now 30 seconds are left, under a full minute, so the text turns to starting soon. The status
  // text is worked out from the clock when the rows are read; the tick only tells the page to read
  // them again.
  clock_.advance(30s);
  EXPECT_EQ(rows.count(), 1);
  EXPECT_EQ(controller().scheduledRows()[0].toMap()[u"statusText"_s], u"即将开始"_s);
  // The clock stands at exactly 09:01, so the due time counts as past and the estimate moves to
  // 09:01 tomorrow. No new job data was needed for that.
  clock_.advance(30s);
  EXPECT_EQ(rows.count(), 2);
  EXPECT_EQ(controller().scheduledRows()[0].toMap()[u"statusText"_s], u"1天后开始"_s);
  EXPECT_EQ(loads(), 1);
}

TEST_F(AutomationTasksControllerTest, ARunFromWorkingToCompletedIsReportedOnceWithItsDuration) {
  start({automationTestJob(u"automation-7"_s, u"日报"_s, u"0 9 * * *"_s)},
        {automationTestRun(u"s1"_s, u"日报"_s, u"working"_s, nowMs(), QString(), u"automation-7"_s)});
  EXPECT_TRUE(controller().scheduledRows().isEmpty()) << "a running task shows only as a run";

  clock_.advance(90s);
  // The session s1 turns from working to completed, while s2 appears already failed without ever
  // having been seen in progress. Both are new results, but only s1 has a known start.
  respondLoad({automationTestJob(u"automation-7"_s, u"日报"_s, u"0 9 * * *"_s)},
              {automationTestRun(u"s1"_s, u"日报"_s, u"completed"_s, nowMs(), QString(), u"automation-7"_s),
               automationTestRun(u"s2"_s, u"日报"_s, u"failed"_s, nowMs(), QString(), u"automation-7"_s)});
  engine_.deliver({u"automation.run_finished"_s, {}});
  clock_.advance(400ms);

  const auto results = tracker_.eventsNamed(u"vellomir_cron_task_execute_result"_s);
  ASSERT_EQ(results.size(), 2u);
  // The duration runs to the moment the load sees the end, not to the time in the run's record: 90
  // 000 ms of waiting plus the 400 ms reload delay gives 90 400.
  EXPECT_EQ(results[0].properties, (nlohmann::ordered_json{{"vellomir_task_id", "automation-7"},
                                                          {"vellomir_is_success", true},
                                                          {"vellomir_is_missed", false},
                                                          {"vellomir_duration_ms", 90'400}}));
  // Started and finished between two loads: no duration.
  EXPECT_EQ(results[1].properties, (nlohmann::ordered_json{{"vellomir_task_id", "automation-7"},
                                                          {"vellomir_is_success", false},
                                                          {"vellomir_is_missed", false},
                                                          {"vellomir_fail_reason", "服务端错误"}}));
  // Only the failed run s2 raises an exception; the success of s1 is an event alone.
  ASSERT_EQ(tracker_.exceptions.size(), 1u);
  EXPECT_EQ(tracker_.exceptions[0].type, u"定时任务执行失败"_s);
  EXPECT_EQ(tracker_.exceptions[0].level, u"错误"_s);

  // The same finished run comes back in a later load and must not be reported again, so the count
  // stays at two.
  respondLoad({automationTestJob(u"automation-7"_s, u"日报"_s, u"0 9 * * *"_s)},
              {automationTestRun(u"s1"_s, u"日报"_s, u"completed"_s, nowMs(), QString(), u"automation-7"_s)});
  controller().refresh();
  EXPECT_EQ(tracker_.eventsNamed(u"vellomir_cron_task_execute_result"_s).size(), 2u);
}

// A run the user stopped did not fail: it leaves the runs in progress without becoming a failed run, and nothing
// reports it as one.
TEST_F(AutomationTasksControllerTest, AStoppedRunIsNeitherListedNorReportedAsFailed) {
  start({automationTestJob(u"automation-7"_s, u"日报"_s, u"0 9 * * *"_s)},
        {automationTestRun(u"s1"_s, u"日报"_s, u"working"_s, nowMs(), QString(), u"automation-7"_s)});
  ASSERT_EQ(controller().runningRows().size(), 1);

  respondLoad({automationTestJob(u"automation-7"_s, u"日报"_s, u"0 9 * * *"_s)},
              {automationTestRun(u"s1"_s, u"日报"_s, u"terminated"_s, nowMs(), QString(), u"automation-7"_s)});
  engine_.deliver({u"automation.run_finished"_s, {}});
  clock_.advance(400ms);
  EXPECT_EQ(loads(), 2);
  // The terminated status puts the run in neither list. With no run in progress left, its task
  // returns to the scheduled rows.
  EXPECT_TRUE(controller().runningRows().isEmpty());
  EXPECT_TRUE(controller().completedRows().isEmpty());
  EXPECT_EQ(controller().scheduledRows().size(), 1);
  EXPECT_TRUE(tracker_.eventsNamed(u"vellomir_cron_task_execute_result"_s).empty());
  EXPECT_TRUE(tracker_.exceptions.empty());
}

TEST_F(AutomationTasksControllerTest, AStaleLoadIsNeverShown) {
  start({automationTestJob(u"a"_s, u"甲"_s, u"0 10 * * *"_s), automationTestJob(u"b"_s, u"乙"_s, u"0 11 * * *"_s)});
  // Load 1 takes the old list and waits; load 2 starts after "乙" was deleted.
  engine_.hold(u"automationList"_s);
  respondLoad({automationTestJob(u"a"_s, u"甲"_s, u"0 10 * * *"_s), automationTestJob(u"b"_s, u"乙"_s, u"0 11 * * *"_s)},
              {});
  controller().refresh();
  respondLoad({automationTestJob(u"a"_s, u"甲"_s, u"0 10 * * *"_s)}, {});
  // The item is already chat since the start, so this call adds no load; the step to tasks after
  // it does. That makes two waiting requests, one from refresh and one from the navigation.
  controller().setNavigationItem(NavigationItem::chat);
  controller().setNavigationItem(NavigationItem::tasks);
  ASSERT_EQ(engine_.waiting(u"automationList"_s), 2);

  std::vector<QStringList> shown;
  // Records the names at each change signal, so a stale list shown even briefly would leave an
  // entry of its own.
  QObject::connect(&controller(), &AutomationTasksController::rowsChanged, [&] { shown.push_back(scheduledNames()); });
  engine_.release(u"automationList"_s);
  // Both loads finish now, but only the newer one may publish. If the older result got through,
  // there would be an entry with both names.
  EXPECT_EQ(shown, (std::vector<QStringList>{QStringList{u"甲"_s}}));
  EXPECT_FALSE(controller().loading()) << "the latest load ends the indicator the first one raised";
}

TEST_F(AutomationTasksControllerTest, EditingKeepsAnUnchangedScheduleAndThePausedState) {
  prefs_.setText(QString::fromLatin1(kSorvellModelListKey), uR"([{"id":"m1","name":"M1"}])"_s);
  // Six fields, with the seconds first: this reads as working days at 09:30. The job is disabled,
  // so the test also sees whether an edit would resume it by accident.
  const BorvikAutomationJob custom =
      automationTestJob(u"automation-1"_s, u"日报"_s, u"0 30 9 * * 1-5"_s, false, u"/w/a"_s);
  const BorvikAutomationJob unreadable =
      automationTestJob(u"automation-2"_s, u"杂项"_s, u"*/5 * * * *"_s, true, u"/w/b"_s);
  start({custom, unreadable});

  struct Case {
    BorvikAutomationJob job;
    QString scheduleType;
    QString time;
    // A null value means that no schedule is sent with the update, as opposed to a newly built
    // cron text.
    QVariant sentSchedule;
  };
  const Case cases[] = {
      {custom, u"工作日"_s, u"09:30"_s, QVariant()},               // frequency and time as read: kept
      {custom, u"工作日"_s, u"10:00"_s, u"0 10 * * 1-5"_s},         // a new time: built
      {unreadable, u"自定义"_s, u"08:00"_s, QVariant()},            // "--:--" opens at 08:00: unchanged
      {unreadable, u"每天"_s, u"08:00"_s, u"0 8 * * *"_s},
  };
  for (const Case& c : cases) {
    const int before = engine_.callsOf(u"automationUpdate"_s).size();
    // A successful update is followed by a reload, which uses up this pair.
    respondLoad({custom, unreadable}, {});
    const AutomationTask task = AutomationTask::fromAutomationJob(c.job);
    const AutomationTaskDraft draft{u"新名"_s, u"新提示"_s, c.scheduleType, c.time, u" m2 "_s, u"/w/new"_s};
    testing::runTask(controller().upsertTask(draft, task));
    const auto calls = engine_.callsOf(u"automationUpdate"_s);
    ASSERT_EQ(calls.size(), before + 1);
    // The name, prompt, model and folder come from the draft, while the enabled flag comes from
    // the stored job. The model id is trimmed and prefixed, so " m2 " is sent as
    // openai-compatible/m2.
    EXPECT_EQ(calls.back().arguments,
              (QVariantList{c.job.id, u"新名"_s, c.sentSchedule, u"新提示"_s, u"openai-compatible/m2"_s, u"/w/new"_s,
                            c.job.enabled}))
        << c.scheduleType.toStdString() << c.time.toStdString();
  }
  EXPECT_TRUE(tracker_.eventsNamed(u"vellomir_cron_task_create_result"_s).empty()) << "an edit sends no result";
  EXPECT_TRUE(tracker_.exceptions.empty());
  EXPECT_FALSE(controller().busy());
}

TEST_F(AutomationTasksControllerTest, FailedCreationsAreTrackedAndDoNotReload) {
  start();
  struct Case {
    const char* what;
    // Sets up the engine's answer just before the case runs. Scripting all cases up front would
    // queue their answers together, and the no-model case must leave none behind.
    std::function<void()> script;
    QString modelId;
    QString reason;
  };
  const Case cases[] = {
      {"an empty job id", [&] { engine_.respond(u"automationAdd"_s, QString()); }, u"m1"_s, u"服务端错误"_s},
      {"a time-out", [&] { engine_.fail(u"automationAdd"_s, u"Add automation job failed: timed out"_s); }, u"m1"_s,
       u"超时"_s},
      {"a lost connection", [&] { engine_.fail(u"automationAdd"_s, u"Connection reset"_s); }, u"m1"_s, u"网络异常"_s},
      {"no model at all", [] {}, QString(), u"服务端错误"_s},
  };
  for (const Case& c : cases) {
    c.script();
    // Cleared for each case so that the counts of one below speak for that case alone.
    tracker_.events.clear();
    tracker_.exceptions.clear();
    const int addsBefore = engine_.callsOf(u"automationAdd"_s).size();
    const AutomationTaskDraft draft{u"名"_s, u"提示"_s, u"每周"_s, u"18:05"_s, c.modelId, u"/w"_s};
    testing::runTask(controller().upsertTask(draft, std::nullopt));
    // Only the load from the start has happened: a failed creation leaves the lists as they were.
    EXPECT_EQ(loads(), 1) << c.what;
    const auto results = tracker_.eventsNamed(u"vellomir_cron_task_create_result"_s);
    ASSERT_EQ(results.size(), 1u) << c.what;
    EXPECT_EQ(results[0].properties["vellomir_schedule_type"], "每周");
    EXPECT_EQ(results[0].properties["vellomir_is_success"], false);
    EXPECT_EQ(results[0].properties["vellomir_fail_reason"], c.reason.toStdString()) << c.what;
    ASSERT_EQ(tracker_.exceptions.size(), 1u);
    EXPECT_EQ(tracker_.exceptions[0].type, u"定时任务创建失败"_s);
    EXPECT_EQ(tracker_.exceptions[0].message, c.reason);
    if (c.modelId.isEmpty()) {
      EXPECT_EQ(engine_.callsOf(u"automationAdd"_s).size(), addsBefore) << "no model, no call";
    }
  }
  // A time the builder cannot read fails before the engine is asked.
  const int addsBefore = engine_.callsOf(u"automationAdd"_s).size();
  // An hour of 25 is out of range, so no schedule can be built. The busy flag checked after this
  // must be down again on this path too.
  testing::runTask(controller().upsertTask({u"名"_s, u"提示"_s, u"每天"_s, u"25:00"_s, u"m1"_s, u"/w"_s}, std::nullopt));
  EXPECT_EQ(engine_.callsOf(u"automationAdd"_s).size(), addsBefore);
  EXPECT_FALSE(controller().busy());
}

TEST_F(AutomationTasksControllerTest, TheDialogsOutcomeRunsItsAction) {
  prefs_.setText(QString::fromLatin1(kSorvellModelListKey), uR"([{"id":"m1","name":"M1"}])"_s);
  start({automationTestJob(u"automation-1"_s, u"日报"_s, u"0 9 * * *"_s, false)});

  nextOutcome_ = {Kind::pauseToggled, std::nullopt};
  // The answer for the reload that follows the pause toggle; the list is empty afterwards, which
  // does not matter to the steps below.
  respondLoad({}, {});
  controller().editTask(0);
  ASSERT_EQ(dialogCalls_.size(), 1u);
  ASSERT_TRUE(dialogCalls_[0].has_value());
  EXPECT_EQ(dialogCalls_[0]->id, u"automation-1"_s);
  ASSERT_EQ(engine_.callsOf(u"automationUpdate"_s).size(), 1);
  // Resuming sends enabled and no schedule: the engine keeps the stored one.
  EXPECT_EQ(engine_.callsOf(u"automationUpdate"_s)[0].arguments,
            (QVariantList{u"automation-1"_s, u"日报"_s, QVariant(), u"提示"_s, u"openai-compatible/m1"_s, QString(),
                          true}));
  // Opening the dialog is tracked as an edit first, and the toggle it returns is then tracked as
  // its own action. The job was disabled, so toggling means enabling.
  EXPECT_EQ(tracker_.eventsNamed(u"vellomir_cron_task_manage"_s)[0].properties["vellomir_action_type"], "编辑");
  EXPECT_EQ(tracker_.eventsNamed(u"vellomir_cron_task_manage"_s)[1].properties["vellomir_action_type"], "启用");
  EXPECT_EQ(tracker_.eventsNamed(u"vellomir_cron_task_manage_result"_s)[0].properties,
            (nlohmann::ordered_json{{"vellomir_action_type", "启用"},
                                    {"vellomir_task_id", "automation-1"},
                                    {"vellomir_is_success", true}}));
  EXPECT_EQ(loads(), 2);

  nextOutcome_ = {Kind::saved, AutomationTaskDraft{u"新"_s, u"做"_s, u"每天"_s, u"07:00"_s, u"m1"_s, u"/w/x"_s}};
  respondLoad({}, {});
  controller().createTask();
  EXPECT_FALSE(dialogCalls_.back().has_value());
  ASSERT_EQ(engine_.callsOf(u"automationAdd"_s).size(), 1);
  // Daily at 07:00 becomes the five-field text with minute 0 and hour 7. The add call takes no id
  // and no enabled flag, unlike the update.
  EXPECT_EQ(engine_.callsOf(u"automationAdd"_s)[0].arguments,
            (QVariantList{u"新"_s, u"0 7 * * *"_s, u"做"_s, u"openai-compatible/m1"_s, u"/w/x"_s}));
  EXPECT_EQ(tracker_.eventsNamed(u"vellomir_cron_task_create_click"_s).size(), 1u);
  EXPECT_EQ(tracker_.eventsNamed(u"vellomir_cron_task_create_result"_s)[0].properties["vellomir_is_success"], true);
  EXPECT_EQ(loads(), 3);

  // A dismissed dialog runs no action, so no load is scripted and the count must stay at three.
  nextOutcome_ = {Kind::dismissed, std::nullopt};
  controller().createTask();
  EXPECT_EQ(loads(), 3);
}

TEST_F(AutomationTasksControllerTest, OpeningARunWritesTheHoldersInOrder) {
  start();
  auto card = std::make_shared<ResultCardData>();
  card->id = u"card"_s;
  // The cards and the selection have to be there beforehand: clearing something already empty
  // signals no change, and the order check would miss those two steps.
  sidebar_.setSessionCards({card});
  sidebar_.setSelectedCard(card);
  navigation_.setCurrentNavigation(NavigationItem::tasks);

  QStringList writes;
  QObject::connect(&cronDirs_, &CronSessionWorkspaceDirs::changed, [&] { writes.append(u"folder"_s); });
  QObject::connect(&sidebar_, &RightSidebarState::selectedCardChanged, [&] { writes.append(u"card"_s); });
  QObject::connect(&sidebar_, &RightSidebarState::sessionCardsChanged, [&] { writes.append(u"cards"_s); });
  QObject::connect(&chat_, &ChatHolders::sessionKeyChanged, [&] { writes.append(u"session"_s); });
  QObject::connect(&navigation_, &NavigationState::currentNavigationChanged, [&] { writes.append(u"chat"_s); });

  controller().openRunSession(u" s1 "_s, u" /w/run "_s);
  // The session key changes only after the folder is stored and the old cards are gone, so whoever
  // reacts to the new session finds both in place. Showing the chat comes last.
  EXPECT_EQ(writes, (QStringList{u"folder"_s, u"card"_s, u"cards"_s, u"session"_s, u"chat"_s}));
  EXPECT_EQ(cronDirs_.dirs().value(u"s1"_s), u"/w/run"_s);
  EXPECT_EQ(chat_.sessionKey(), u"s1"_s);
  EXPECT_EQ(navigation_.currentNavigation(), NavigationItem::chat);

  writes.clear();
  navigation_.setCurrentNavigation(NavigationItem::tasks);
  // Going back to the tasks page also fires the navigation signal, which the slot above records as
  // "chat". It is cleared so that only what openRunSession writes is counted.
  writes.clear();
  controller().openRunSession(u"s1"_s, u"/w/run"_s);  // the same folder: the map is not written again
  // The folder, the cards and the session key already hold these values, so the change of page is
  // the only signal.
  EXPECT_EQ(writes, QStringList{u"chat"_s});
  controller().openRunSession(u"s2"_s, QString());  // no folder: the map stays
  EXPECT_EQ(cronDirs_.dirs().size(), 1);
  EXPECT_EQ(chat_.sessionKey(), u"s2"_s);
  // The key is trimmed before the check, so blanks alone count as no session, and the chat stays
  // on s2.
  controller().openRunSession(u"  "_s, u"/w"_s);  // no session: nothing
  EXPECT_EQ(chat_.sessionKey(), u"s2"_s);
}

}  // namespace
}  // namespace dorvane
