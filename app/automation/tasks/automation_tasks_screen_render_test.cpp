// The scheduled tasks page on screen, driven by its real controller over a scripted engine: the loading state,
// the empty state, the three sections with a paused task, and a section whose half of the load failed. Each is
// drawn and saved; the texts that matter are checked and the rows' taps reach the controller.
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "automation/tasks/automation_running_tasks.h"
#include "automation/tasks/automation_tasks_controller.h"
#include "automation/tasks/automation_tasks_test_support.h"
#include "cards/cron_session_workspace_dirs.h"
#include "cards/right_sidebar_state.h"
#include "chat/core/chat_holders.h"
#include "engine_client/listing_records.h"
#include "navigation/navigation_state.h"
#include "testing/fake_engine_client.h"
#include "testing/fake_event_tracker.h"
#include "testing/rendered_screen.h"
#include "testing/scoped_time_zone.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

// Replaces the short prompt and model of the shared helper with fuller ones for the page that is
// drawn and saved.
BorvikAutomationJob screenJob(const QString& id, const QString& name, const QString& schedule, bool enabled,
                              const QString& folder) {
  BorvikAutomationJob job = automationTestJob(id, name, schedule, enabled, folder);
  job.prompt = u"整理并汇总"_s;
  job.model = u"openai-compatible/qwen-max"_s;
  return job;
}

// Everything one page needs, with the engine's answers scripted by the test. The constructor only
// builds the controller; nothing is loaded until navigation is set, so answers must be queued
// before show(). The screen is declared after the controller it displays and is therefore
// destroyed before it.
struct ShownPage {
  borvik::testing::ScopedTimeZone zone{"Asia/Shanghai"};
  testing::VirtualClock clock;
  testing::FakeEngineClient engine;
  testing::FakeEventTracker tracker;
  testing::TempPreferences prefs;
  NavigationState navigation;
  ChatHolders chat;
  RightSidebarState sidebar;
  CronSessionWorkspaceDirs cronDirs;
  AutomationRunningTasks running;
  std::vector<std::optional<AutomationTask>> dialogCalls;
  std::unique_ptr<AutomationTasksController> controller;
  std::unique_ptr<RenderedScreen> screen;

  ShownPage() {
    // Wednesday 4 March 2026, 10:00 in Shanghai.
    clock.setWallTime(QDateTime(QDate(2026, 3, 4), QTime(10, 0), Qt::LocalTime));
    // The dialog function captures this, so the page has to stay where it was built.
    controller = std::make_unique<AutomationTasksController>(AutomationTasksController::Services{
        engine, tracker, prefs.preferences(), clock, navigation, chat, sidebar, cronDirs, running,
        [this](std::optional<AutomationTask> editing) { return answerDialog(std::move(editing)); }});
  }
  // Stands in for the dialog: it notes which task was to be edited, or none for a new one, and
  // finishes at once with a default outcome.
  QCoro::Task<AutomationTaskDialogOutcome> answerDialog(std::optional<AutomationTask> editing) {
    dialogCalls.push_back(std::move(editing));
    co_return AutomationTaskDialogOutcome{};
  }
  // A time before the virtual now, in milliseconds, so the relative labels do not depend on the
  // day the test runs: ago(25 * 60'000) is drawn as 25 minutes ago.
  qint64 ago(qint64 ms) const { return clock.now().toMSecsSinceEpoch() - ms; }

  // Starts the page (its first load) and shows it.
  void show() {
    controller->setNavigationItem(NavigationItem::tasks);
    screen = RenderedScreen::load(u"AutomationTasksScreen"_s,
                                  {.size = {1100, 720}, .properties = {{u"controller"_s, QVariant::fromValue(controller.get())}}});
    // Leaves without waiting; each test asserts isReady() itself after show(), which a helper
    // could not do for it.
    if (!screen->isReady()) return;
    testing::waitUntil([&] { return !controller->loading(); });
    // The load may end after the last drawn frame, so one more is awaited before items are looked
    // up or saved.
    screen->waitForFrame();
  }
  // An item that does not exist counts as not visible, so the tests need not know whether the page
  // hides a part or does not create it.
  bool visible(const QString& name) const {
    QQuickItem* item = screen->item(name);
    return item && item->isVisible();
  }
  // Hidden items are left out. Lists for two names can be compared by index only while every row
  // shows both texts, as the task rows do for name and status.
  QStringList texts(const QString& name) const {
    QStringList out;
    for (QObject* object : screen->findAll(name)) {
      if (auto* item = qobject_cast<QQuickItem*>(object); item && item->isVisible()) {
        out.append(object->property("text").toString());
      }
    }
    return out;
  }
};

TEST(AutomationTasksScreenRenderTest, TheFirstLoadShowsOnlyTheSpinner) {
  ShownPage p;
  // Keeps the job list unanswered, so the page stays in its first load while it is checked. For
  // the same reason show() is not used here: it waits for the load to end.
  p.engine.hold(u"automationList"_s);
  p.engine.respond(u"automationList"_s, QVariant::fromValue(QList<BorvikAutomationJob>{}));
  p.engine.respond(u"automationSessionList"_s, QVariant::fromValue(QList<BorvikSessionInfo>{}));
  p.controller->setNavigationItem(NavigationItem::tasks);
  p.screen = RenderedScreen::load(u"AutomationTasksScreen"_s,
                                  {.size = {1100, 720},
                                   .properties = {{u"controller"_s, QVariant::fromValue(p.controller.get())}}});
  ASSERT_TRUE(p.screen->isReady());
  EXPECT_TRUE(p.visible(u"automationTasksLoading"_s));
  EXPECT_FALSE(p.visible(u"automationTasksSections"_s));
  EXPECT_FALSE(p.visible(u"automationTasksEmpty"_s));
  EXPECT_FALSE(p.screen->property(u"automationTasksRefresh"_s, "enabled").toBool()) << "no refresh while loading";
  EXPECT_EQ(p.screen->text(u"automationTasksTitle"_s), u"定时任务"_s);
  EXPECT_EQ(p.screen->text(u"automationTasksNotice"_s),
            u"请保持电脑开机并运行客户端，否则在关机、休眠或退出客户端时，定时任务将无法自动执行。"_s);
  p.screen->save(u"automation"_s, u"tasks_page_loading"_s);
  // Lets the load finish before the page and its engine are destroyed.
  p.engine.release(u"automationList"_s);
  testing::waitUntil([&] { return !p.controller->loading(); });
}

TEST(AutomationTasksScreenRenderTest, NothingAtAllShowsTheEmptyState) {
  ShownPage p;
  p.engine.respond(u"automationList"_s, QVariant::fromValue(QList<BorvikAutomationJob>{}));
  p.engine.respond(u"automationSessionList"_s, QVariant::fromValue(QList<BorvikSessionInfo>{}));
  p.show();
  ASSERT_TRUE(p.screen->isReady());
  EXPECT_TRUE(p.visible(u"automationTasksEmpty"_s));
  EXPECT_FALSE(p.visible(u"automationTasksLoading"_s));
  EXPECT_FALSE(p.visible(u"automationTasksSections"_s));
  EXPECT_EQ(p.screen->text(u"automationTasksEmptyTitle"_s), u"暂无定时任务"_s);
  EXPECT_EQ(p.screen->text(u"automationTasksEmptyHint"_s), u"点击右上角按钮创建你的第一个任务"_s);
  EXPECT_TRUE(p.screen->property(u"automationTasksRefresh"_s, "enabled").toBool());
  p.screen->save(u"automation"_s, u"tasks_page_empty"_s);

  p.screen->click(u"automationTasksCreate"_s);
  // The click reaches the dialog function through the controller, so the call is awaited rather
  // than expected at once.
  testing::waitUntil([&] { return !p.dialogCalls.empty(); });
  ASSERT_EQ(p.dialogCalls.size(), 1u);
  EXPECT_FALSE(p.dialogCalls[0].has_value()) << "the create button opens the form for a new task";
}

TEST(AutomationTasksScreenRenderTest, ThreeSectionsWithAPausedTask) {
  ShownPage p;
  // One job for each case: j1 fits the working-day choice, j2 is paused, j3 runs every 30 minutes
  // and fits no choice of the form, and j4 has a run in progress.
  p.engine.respond(u"automationList"_s,
                   QVariant::fromValue(QList<BorvikAutomationJob>{
                       screenJob(u"j1"_s, u"工作日晨间案件简报"_s, u"30 9 * * 1-5"_s, true, u"/home/lawyer/案件简报"_s),
                       screenJob(u"j2"_s, u"每周合同到期提醒"_s, u"0 18 * * 1"_s, false, u"/home/lawyer/合同管理"_s),
                       screenJob(u"j3"_s, u"法规更新追踪"_s, u"*/30 * * * *"_s, true, u""_s),
                       screenJob(u"j4"_s, u"庭审日程同步"_s, u"0 14 * * *"_s, true, u"/home/lawyer/庭审"_s)}));
  // The working run carries the id of j4, which moves that task out of the scheduled section. The
  // failed run has no name, folder or job, to bring out the substitute title and the missing
  // folder chip.
  p.engine.respond(u"automationSessionList"_s,
                   QVariant::fromValue(QList<BorvikSessionInfo>{
                       automationTestRun(u"s-run"_s, u"庭审日程同步"_s, u"working"_s, p.ago(60'000),
                                         u"/home/lawyer/庭审"_s, u"j4"_s),
                       automationTestRun(u"s-ok"_s, u"工作日晨间案件简报"_s, u"completed"_s, p.ago(25 * 60'000),
                                         u"/home/lawyer/案件简报"_s, u"j1"_s),
                       automationTestRun(u"s-bad"_s, u""_s, u"failed"_s, p.ago(3 * 3600'000), u""_s)}));
  p.show();
  ASSERT_TRUE(p.screen->isReady());
  EXPECT_TRUE(p.visible(u"automationScheduledSection"_s));
  EXPECT_TRUE(p.visible(u"automationRunningSection"_s));
  EXPECT_TRUE(p.visible(u"automationCompletedSection"_s));
  EXPECT_FALSE(p.visible(u"automationTasksEmpty"_s));
  EXPECT_FALSE(p.visible(u"automationSectionError"_s));

  const QStringList names = p.texts(u"automationTaskName"_s);
  // Four jobs less the running j4.
  ASSERT_EQ(names.size(), 3) << "the running task is shown only among the runs";
  // Found by name, so the test does not depend on the order of the rows; the check below guards
  // the later uses of the index.
  const int paused = names.indexOf(u"每周合同到期提醒"_s);
  ASSERT_GE(paused, 0);
  EXPECT_EQ(p.texts(u"automationTaskStatus"_s).at(paused), u"已暂停"_s);
  EXPECT_TRUE(p.texts(u"automationTaskSchedule"_s).contains(u"工作日 09:30"_s));
  // Every 30 minutes has no single time of day, so the chip shows the custom label with dashes.
  EXPECT_TRUE(p.texts(u"automationTaskSchedule"_s).contains(u"自定义 --:--"_s));
  QList<QObject*> dots = p.screen->findAll(u"automationTaskDot"_s);
  // The next row, wrapping round at the end: with paused at 2 it is row 0. Both other tasks are
  // enabled, so either will do for the comparison.
  EXPECT_NE(dots.at(paused)->property("color"), dots.at((paused + 1) % 3)->property("color"))
      << "a paused task is drawn lighter";
  EXPECT_EQ(p.texts(u"automationRunningName"_s), QStringList{u"庭审日程同步"_s});
  EXPECT_EQ(p.texts(u"automationRunningStatus"_s), QStringList{u"进行中"_s});
  EXPECT_EQ(p.texts(u"automationCompletedTitle"_s), (QStringList{u"工作日晨间案件简报"_s, u"未命名执行记录"_s}));
  EXPECT_EQ(p.texts(u"automationCompletedStatus"_s), (QStringList{u"完成"_s, u"失败"_s}));
  // Whole units, taken from the ages given above: 25 * 60 000 ms and 3 * 3 600 000 ms.
  EXPECT_EQ(p.texts(u"automationCompletedTime"_s), (QStringList{u"25分钟前"_s, u"3小时前"_s}));
  EXPECT_EQ(p.texts(u"automationCompletedFolder"_s), QStringList{u"案件简报"_s}) << "no chip without a folder";
  p.screen->save(u"automation"_s, u"tasks_page_sections"_s);

  // A tap on a finished run opens its conversation in the chat.
  QQuickItem* row = qobject_cast<QQuickItem*>(p.screen->findAll(u"automationCompletedRow"_s).at(0));
  // Pressed 40 pixels from the left edge at half height, through the window, so the tap takes the
  // same way as a user's. The point is mapped because mouseClick expects window coordinates.
  QTest::mouseClick(p.screen->window(), Qt::LeftButton, {}, row->mapToScene({40, row->height() / 2}).toPoint());
  EXPECT_EQ(p.chat.sessionKey(), u"s-ok"_s);
  EXPECT_EQ(p.navigation.currentNavigation(), NavigationItem::chat);
  // A tap on a scheduled task opens the form for it.
  QQuickItem* card = qobject_cast<QQuickItem*>(p.screen->findAll(u"automationTaskCard"_s).at(paused));
  QTest::mouseClick(p.screen->window(), Qt::LeftButton, {}, card->mapToScene({40, card->height() / 2}).toPoint());
  testing::waitUntil([&] { return !p.dialogCalls.empty(); });
  ASSERT_TRUE(p.dialogCalls.at(0).has_value());
  EXPECT_EQ(p.dialogCalls.at(0)->id, u"j2"_s);
}

TEST(AutomationTasksScreenRenderTest, AFailedHalfShowsItsTitleAndTheAmberErrorWithoutRows) {
  ShownPage p;
  // The combined load fails, then the fallback asks for each half again.
  const QList<BorvikSessionInfo> runs{automationTestRun(u"s-ok"_s, u"工作日晨间案件简报"_s, u"completed"_s,
                                                        p.ago(2 * 86400'000), u"/home/lawyer/案件简报"_s)};
  // Two rounds, because each load uses up one answer: the first pair serves the combined load, the
  // second the separate ones. With a single round the fallback would have no scripted answers.
  for (int call = 0; call < 2; ++call) {
    p.engine.fail(u"automationList"_s, u"List automation jobs failed: agent error (3)"_s);
    p.engine.respond(u"automationSessionList"_s, QVariant::fromValue(runs));
  }
  p.show();
  ASSERT_TRUE(p.screen->isReady());
  EXPECT_TRUE(p.visible(u"automationScheduledSection"_s));
  EXPECT_TRUE(p.texts(u"automationTaskName"_s).isEmpty());
  const QStringList errors = p.texts(u"automationSectionError"_s);
  // Exactly one error, in the scheduled section: the runs did load, and their half is shown as
  // usual.
  ASSERT_EQ(errors, QStringList{u"已安排加载失败"_s});
  QQuickItem* error = p.screen->item(u"automationSectionError"_s);
  EXPECT_EQ(error->property("color").value<QColor>(), QColor(u"#B54708"_s));
  // The only run is completed, so there is nothing to put in this section.
  EXPECT_FALSE(p.visible(u"automationRunningSection"_s));
  // 2 * 86 400 000 ms is two full days.
  EXPECT_EQ(p.texts(u"automationCompletedTime"_s), QStringList{u"2天前"_s});
  p.screen->save(u"automation"_s, u"tasks_page_section_error"_s);
}

}  // namespace
}  // namespace dorvane
