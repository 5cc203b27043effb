// The tasks page's controller on the real engine library (its `automations` table and scheduler) through
// BorvikClient, with the chat-completions stand-in answering the runs' model calls, in a temporary home and a
// fixed time zone.
#include <atomic>

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

#include <QDir>
#include <QSignalSpy>

#include "automation/tasks/automation_running_tasks.h"
#include "automation/tasks/automation_tasks_controller.h"
#include "backend/local_paths.h"
#include "backend/sorvell_service.h"
#include "cards/cron_session_workspace_dirs.h"
#include "cards/right_sidebar_state.h"
#include "chat/core/chat_holders.h"
#include "engine_client/borvik_client.h"
#include "navigation/navigation_state.h"
#include "testing/fake_chat_server.h"
#include "testing/fake_event_tracker.h"
#include "testing/real_engine.h"
#include "testing/scoped_time_zone.h"
#include "testing/task_runner.h"
#include "testing/temp_dir.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using borvik::testing::ChatChunkJson;
using borvik::testing::FakeChatServer;
using borvik::testing::FakeReply;

// Each test gets its own engine, whose model calls go to server_, and a controller built over that
// engine's client. Tests act through the controller and read the result back through jobs(), so
// the engine's stored state and the controller's rows are checked apart. The order of the members
// matters: C++ destroys them in reverse, so the engine goes before the clock, the server and the
// folder it was given.
class AutomationTasksRealEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(path("work"));
    // The engine's scheduler runs in real time, so the virtual clock starts at the real time too
    // and from there moves only when a test advances it.
    clock_.setWallTime(QDateTime::currentDateTime());
    ASSERT_TRUE(engine_.start(QString::fromStdString(server_.BaseUrl())));
    // The one listed model is also the selected one. Its bare id m1 is what the form carries,
    // while the stored job names it openai-compatible/m1.
    prefs_.setText(QString::fromLatin1(kSorvellModelListKey), uR"([{"id":"m1","name":"M1"}])"_s);
    prefs_.setText(QString::fromLatin1(kSorvellSelectedModelIdKey), u"m1"_s);

    // The last service, left empty here, is the function that opens the task dialog. These tests
    // hand the form's values straight to upsertTask instead.
    controller_ = std::make_unique<AutomationTasksController>(AutomationTasksController::Services{
        client(), tracker_, prefs_.preferences(), clock_, navigation_, chat_, sidebar_, cronDirs_, running_, {}});
    controller_->setNavigationItem(NavigationItem::tasks);
    // The first load has to end here, or a test's action would overlap it and loading signals
    // would be counted wrongly. A fatal failure in SetUp makes gtest skip the test's body.
    ASSERT_TRUE(testing::waitUntil([&] { return !controller_->loading(); }));
  }

  void TearDown() override {
    // The controller holds references to the engine's client and the other services, so it goes
    // before the engine is shut down.
    controller_.reset();
    EXPECT_TRUE(engine_.shutDown());
  }

  QString path(const std::string& rel) const { return QString::fromStdString((dir_ / rel).string()); }
  BorvikClient& client() { return engine_.client(); }

  // Asks the engine again on each call, so it shows what was really stored, not what the
  // controller remembers.
  QList<BorvikAutomationJob> jobs() { return testing::runTask(client().automationList()).value(); }

  AutomationTask shownTask(int index = 0) {
    const QList<AutomationTask> tasks = controller_->visibleScheduledTasks();
    // EXPECT, because ASSERT needs a function returning void. The line below then gives an empty
    // task instead of reading past the end.
    EXPECT_LT(index, tasks.size());
    return index < tasks.size() ? tasks[index] : AutomationTask();
  }

  // Checks only that the coroutine came to its end, not that its action succeeded: a refused
  // delete also finishes. The caller has to check the outcome itself.
  void run(QCoro::Task<void> task) { ASSERT_TRUE(testing::runTask(std::move(task)).finished); }

  // Declared first: the engine's threads read the zone until the client is gone.
  borvik::testing::ScopedTimeZone zone_{"Europe/Berlin"};
  borvik::testing::TempDir dir_;
  FakeChatServer server_;
  testing::VirtualClock clock_;
  testing::FakeEventTracker tracker_;
  testing::TempPreferences prefs_;
  NavigationState navigation_;
  ChatHolders chat_;
  RightSidebarState sidebar_;
  CronSessionWorkspaceDirs cronDirs_;
  AutomationRunningTasks running_;
  // Built from path("home") and clock_, so it must stay declared after dir_ and clock_.
  testing::RealEngine engine_{path("home"), clock_};
  std::unique_ptr<AutomationTasksController> controller_;
};

TEST_F(AutomationTasksRealEngineTest, CreateEditPauseResumeAndDelete) {
  const QString folder = buildDefaultWorkspaceDirectory(clock_.now());  // what the dialog gives without a choice
  // No task as the second argument means create; the edits below pass the shown task instead.
  run(controller_->upsertTask({u"日报"_s, u"整理今天的案卷"_s, u"工作日"_s, u"09:05"_s, u"m1"_s, folder},
                              std::nullopt));
  QList<BorvikAutomationJob> stored = jobs();
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored[0].name, u"日报"_s);
  // Minute comes first, then hour, both without leading zeros: 09:05 on working days becomes 5 9,
  // any day of the month, any month, weekdays 1-5.
  EXPECT_EQ(stored[0].schedule, u"5 9 * * 1-5"_s);
  EXPECT_EQ(stored[0].prompt, u"整理今天的案卷"_s);
  EXPECT_EQ(stored[0].model, u"openai-compatible/m1"_s);
  EXPECT_EQ(stored[0].workspaceDir, folder);
  EXPECT_TRUE(stored[0].enabled);
  const auto created = tracker_.eventsNamed(u"vellomir_cron_task_create_result"_s);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].properties["vellomir_is_success"], true);
  EXPECT_EQ(created[0].properties["vellomir_schedule_type"], "工作日");
  EXPECT_TRUE(created[0].properties.contains("vellomir_duration_ms"));
  EXPECT_EQ(controller_->scheduledRows()[0].toMap()[u"scheduleChip"_s], u"工作日 09:05"_s);

  // An edit with a new frequency and time.
  run(controller_->upsertTask({u"周报"_s, u"汇总本周"_s, u"每周"_s, u"18:30"_s, u"m1"_s, path("work/w")},
                              shownTask()));
  stored = jobs();
  EXPECT_EQ(stored[0].name, u"周报"_s);
  // The weekly choice has no day in the form and is stored as Monday, so 18:30 gives 30 18 * * 1.
  EXPECT_EQ(stored[0].schedule, u"30 18 * * 1"_s);
  EXPECT_EQ(stored[0].workspaceDir, path("work/w"));

  // Pause, then an edit of the paused task keeps it paused, then resume.
  run(controller_->togglePaused(shownTask()));
  EXPECT_FALSE(jobs()[0].enabled);
  EXPECT_EQ(controller_->scheduledRows()[0].toMap()[u"statusText"_s], u"已暂停"_s);
  // The form has no field for the paused state, so the edit has to carry it over from the task it
  // was given.
  run(controller_->upsertTask({u"周报二"_s, u"汇总本周"_s, u"每周"_s, u"18:30"_s, u"m1"_s, path("work/w")},
                              shownTask()));
  EXPECT_FALSE(jobs()[0].enabled);
  EXPECT_EQ(jobs()[0].name, u"周报二"_s);
  run(controller_->togglePaused(shownTask()));
  stored = jobs();
  EXPECT_TRUE(stored[0].enabled);
  EXPECT_EQ(stored[0].schedule, u"30 18 * * 1"_s);

  // Kept before the delete, since afterwards no job is left to read it from, and the events are
  // compared with it below.
  const QString id = stored[0].id;
  run(controller_->deleteTask(shownTask()));
  EXPECT_TRUE(jobs().isEmpty());
  EXPECT_TRUE(controller_->isEmpty());

  QStringList actions;
  for (const auto& event : tracker_.eventsNamed(u"vellomir_cron_task_manage_result"_s)) {
    EXPECT_EQ(event.properties["vellomir_is_success"], true);
    EXPECT_EQ(event.properties["vellomir_task_id"], id.toStdString());
    actions.append(QString::fromStdString(event.properties["vellomir_action_type"].get<std::string>()));
  }
  // Pausing, resuming and deleting are reported as manage events, in the order they were done. The
  // two edits in between add none to this list.
  EXPECT_EQ(actions, (QStringList{u"停用"_s, u"启用"_s, u"删除"_s}));
  EXPECT_TRUE(tracker_.exceptions.empty());
}

TEST_F(AutomationTasksRealEngineTest, ASixFieldJobRenamedKeepsItsSchedule) {
  // As the agent's own tool may store it: the engine's form with seconds.
  ASSERT_FALSE(testing::runTask(client().automationAdd(u"晨会"_s, u"0 30 9 * * 1-5"_s, u"准备晨会"_s,
                                                       u"openai-compatible/m1"_s, path("work")))
                   .value()
                   .isEmpty());
  // The job was added past the controller, which has to load again before it can show it.
  controller_->refresh();
  ASSERT_TRUE(testing::waitUntil([&] { return !controller_->loading(); }));
  // Second 0, minute 30, hour 9, weekdays 1-5: the leading seconds field must not shift the
  // others, so the labels read 09:30 on working days.
  const AutomationTask task = shownTask();
  EXPECT_EQ(task.scheduleLabel, u"工作日"_s);
  EXPECT_EQ(task.timeLabel, u"09:30"_s);

  run(controller_->upsertTask({u"晨会（改）"_s, u"准备晨会"_s, u"工作日"_s, u"09:30"_s, u"m1"_s, path("work")}, task));
  const QList<BorvikAutomationJob> stored = jobs();
  EXPECT_EQ(stored[0].name, u"晨会（改）"_s);
  // Frequency and time were left as shown, so the stored text stays. Building it anew from the
  // form would give the five-field 30 9 * * 1-5 and lose the seconds.
  EXPECT_EQ(stored[0].schedule, u"0 30 9 * * 1-5"_s);
}

TEST_F(AutomationTasksRealEngineTest, DeletingAnUnknownJobFailsWithoutAReload) {
  AutomationTask gone;
  gone.id = u"automation-404"_s;
  gone.name = u"不存在"_s;
  // Attached after the load in SetUp has ended, so any signal counted here comes from the delete.
  QSignalSpy loading(controller_.get(), &AutomationTasksController::loadingChanged);
  run(controller_->deleteTask(gone));
  EXPECT_EQ(loading.count(), 0) << "no reload after a failure";
  const auto results = tracker_.eventsNamed(u"vellomir_cron_task_manage_result"_s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].properties["vellomir_is_success"], false);
  EXPECT_EQ(results[0].properties["vellomir_fail_reason"], "服务端错误");
  // One failure is reported twice, as an event with a reason and as an exception with its own
  // title.
  ASSERT_EQ(tracker_.exceptions.size(), 1u);
  EXPECT_EQ(tracker_.exceptions[0].type, u"定时任务管理失败"_s);
  // The busy mark has to be cleared on the failing path as well.
  EXPECT_FALSE(controller_->busy());
}

TEST_F(AutomationTasksRealEngineTest, CreatingWithoutAnyModelFailsBeforeTheEngine) {
  // Only the list is emptied: m1 is still the selected id, but it names no listed model, and the
  // form brings none either.
  prefs_.setText(QString::fromLatin1(kSorvellModelListKey), u"[]"_s);
  run(controller_->upsertTask({u"日报"_s, u"x"_s, u"每天"_s, u"08:00"_s, QString(), path("work")}, std::nullopt));
  EXPECT_TRUE(jobs().isEmpty());
  EXPECT_EQ(tracker_.eventsNamed(u"vellomir_cron_task_create_result"_s)[0].properties["vellomir_fail_reason"],
            "服务端错误");
}

TEST_F(AutomationTasksRealEngineTest, AScheduledRunShowsRunningThenFinishedAndOpensInItsFolder) {
  // Holds back the model's reply, for at most 20 s, so the run stays in progress while the test
  // looks at the running section.
  std::atomic<bool> answer{false};
  server_.Enqueue(std::move(FakeReply::Stream()
                                .WaitUntil([&] { return answer.load(); }, 20s)
                                .Event(ChatChunkJson::Text("案卷已整理"))
                                .Event(ChatChunkJson::Finish("stop"))
                                .Done()));
  QStringList events;
  // Connected before the scheduler starts, so the first run_started event cannot be missed.
  QObject::connect(&client(), &EngineClient::rawEvent,
                   [&](const BorvikAgentEvent& event) { events.append(event.eventType); });

  // Due every second (the shortest the engine's scheduler offers; its clock cannot be set from here).
  const QString jobId = testing::runTask(client().automationAdd(u"整理"_s, u"* * * * * *"_s, u"整理案卷"_s,
                                                                u"openai-compatible/m1"_s, path("work/run")))
                            .value();
  ASSERT_FALSE(jobId.isEmpty());
  testing::runTask(client().automationStart());
  ASSERT_TRUE(testing::waitUntil([&] { return events.contains(u"automation.run_started"_s); }, 10s));
  // One run is enough: the job stops being due while its first run is held.
  ASSERT_TRUE(testing::runTask(client().automationUpdate(jobId, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                         std::nullopt, false))
                  .value());

  // The reload waits on the virtual clock, which real waiting does not move. Without this step the
  // row would not appear, however long the wait below.
  clock_.advance(400ms);  // the quiet reload after the event
  ASSERT_TRUE(testing::waitUntil([&] { return controller_->runningRows().size() == 1; }, 10s));
  EXPECT_EQ(controller_->runningRows()[0].toMap()[u"name"_s], u"整理"_s);
  EXPECT_EQ(controller_->runningRows()[0].toMap()[u"folderLabel"_s], u"run"_s);
  EXPECT_TRUE(controller_->scheduledRows().isEmpty()) << "the running task shows only as a run";

  // Gives the held run a length of 120 000 ms on the virtual clock, well over the 100 000 checked
  // below, though little real time passes.
  clock_.advance(2min);
  answer = true;
  ASSERT_TRUE(testing::waitUntil([&] { return events.contains(u"automation.run_finished"_s); }, 10s));
  clock_.advance(400ms);
  ASSERT_TRUE(testing::waitUntil([&] { return controller_->completedRows().size() == 1; }, 10s));
  EXPECT_TRUE(controller_->runningRows().isEmpty());
  const QVariantMap finished = controller_->completedRows()[0].toMap();
  EXPECT_EQ(finished[u"title"_s], u"整理"_s);
  EXPECT_EQ(finished[u"statusLabel"_s], u"完成"_s);
  // With its run over, the job is back among the scheduled tasks, even though it was disabled
  // above.
  EXPECT_EQ(controller_->scheduledRows().size(), 1);

  const auto results = tracker_.eventsNamed(u"vellomir_cron_task_execute_result"_s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].properties["vellomir_task_id"], jobId.toStdString());
  EXPECT_EQ(results[0].properties["vellomir_is_success"], true);
  EXPECT_GE(results[0].properties["vellomir_duration_ms"].get<qint64>(), 100'000);

  controller_->openCompleted(0);
  const QString sessionKey = finished[u"sessionKey"_s].toString();
  EXPECT_FALSE(sessionKey.isEmpty());
  EXPECT_EQ(chat_.sessionKey(), sessionKey);
  // Opening the run also records its folder under the session key, besides selecting the session
  // and switching to the chat.
  EXPECT_EQ(cronDirs_.dirs().value(sessionKey), path("work/run"));
  EXPECT_EQ(navigation_.currentNavigation(), NavigationItem::chat);
  // A single model call shows that disabling the job kept a second run from reaching the model.
  EXPECT_EQ(server_.request_count(), 1u);
}

}  // namespace
}  // namespace dorvane
