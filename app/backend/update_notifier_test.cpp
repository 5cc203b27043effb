/*
 * Drives a notifier with a fake service, tracker and log, and checks the state, events and log
 * lines each check leaves behind. A test sets the answer, an exception or a closed gate on the
 * fake service, runs a check and reads the notifier's state. Many tests run several checks in a
 * row, because the effect of an outcome depends on the state left by the one before.
 */
#include "backend/update_notifier.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "testing/fake_event_tracker.h"
#include "testing/fake_update_service.h"
#include "testing/recording_app_log.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::runTask;
using testing::updateTo;

class UpdateNotifierTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this helper, so the test body still runs on after a check that did
  // not finish.
  void check(bool forced = false) { ASSERT_TRUE(runTask(notifier.checkForUpdate(forced)).finished); }

  testing::FakeUpdateService service;
  testing::FakeEventTracker tracker;
  testing::RecordingAppLog log;
  // The padding proves the trimming: the service must be asked about "1.0.0".
  QString version = QStringLiteral(" 1.0.0 ");
  // Declared after the fakes because it keeps references to them: members are built in this order
  // and destroyed in reverse. The lambda reads version anew at each check.
  UpdateNotifier notifier{service, tracker, log, [this] { return version; }};
};

TEST_F(UpdateNotifierTest, UpdateFoundIsPresentedWithTheCallersFlag) {
  service.checkResult = updateTo("1.1.0");
  check();
  EXPECT_EQ(service.checkedVersions, QStringList{QStringLiteral("1.0.0")});
  const UpdateState& state = notifier.state();
  EXPECT_FALSE(state.isChecking);
  ASSERT_TRUE(state.updateInfo);
  EXPECT_EQ(state.updateInfo->info.version, u"1.1.0");
  EXPECT_TRUE(state.showReminder);
  EXPECT_FALSE(state.forced);
  EXPECT_TRUE(log.contains(QStringLiteral("INFO 发现新版本: 1.1.0, forced=false")));
  ASSERT_EQ(tracker.events.size(), 1u);
  EXPECT_EQ(tracker.events[0].id, u"vellomir_app_update_result");
  EXPECT_EQ(tracker.events[0].properties,
            (nlohmann::ordered_json{{"vellomir_update_status", "有新版本"}, {"vellomir_target_version", "1.1.0"}}));

  // The reminder on show is not forced, so the guard lets this check through, and the same update
  // becomes mandatory.
  check(true);
  EXPECT_TRUE(notifier.state().forced);
  EXPECT_TRUE(log.contains(QStringLiteral("INFO 发现新版本: 1.1.0, forced=true"))) << log.lines.join(u"\n").toStdString();
}

TEST_F(UpdateNotifierTest, UpToDateClearsTheUpdate) {
  service.checkResult = updateTo("1.1.0");
  check();
  service.checkResult = UpToDate{};
  check();
  // Comparing with a default state checks in one step that the update, the reminder and the forced
  // flag are gone.
  EXPECT_EQ(notifier.state(), UpdateState{});
  EXPECT_TRUE(log.contains(QStringLiteral("INFO 已是最新版本")));
  EXPECT_EQ(tracker.events.back().properties, (nlohmann::ordered_json{{"vellomir_update_status", "已最新"}}));
}

TEST_F(UpdateNotifierTest, FailureKeepsTheUpdateAndDropsForced) {
  service.checkResult = updateTo("1.1.0");
  check(true);
  service.checkResult = UpdateCheckFailed{QStringLiteral("网络连接失败，请检查网络")};
  // This check has to be forced as well: with the mandatory update on show, an ordinary one would
  // return at once and the failure would never reach the state.
  check(true);
  const UpdateState& state = notifier.state();
  EXPECT_TRUE(state.updateInfo);
  EXPECT_TRUE(state.showReminder);  // the ordinary reminder takes the blocking dialog's place
  EXPECT_FALSE(state.forced);
  EXPECT_EQ(state.checkError, QStringLiteral("网络连接失败，请检查网络"));
  EXPECT_TRUE(log.contains(QStringLiteral("WARNING 更新检查失败: 网络连接失败，请检查网络")));
  EXPECT_EQ(tracker.events.back().properties,
            (nlohmann::ordered_json{{"vellomir_update_status", "失败"}, {"vellomir_fail_reason", "网络连接失败，请检查网络"}}));
  ASSERT_EQ(tracker.exceptions.size(), 1u);
  EXPECT_EQ(tracker.exceptions[0].type, u"检查更新失败");
  EXPECT_EQ(tracker.exceptions[0].level, u"错误");
  EXPECT_EQ(tracker.exceptions[0].message, u"网络连接失败，请检查网络");
}

TEST_F(UpdateNotifierTest, RaisedFailureBecomesTheCheckError) {
  service.checkThrows = true;
  check();
  EXPECT_EQ(notifier.state().checkError, QStringLiteral("boom"));
  EXPECT_FALSE(notifier.state().isChecking);
  // A raised exception is passed on as the cause, while a returned UpdateCheckFailed is reported
  // with a null one.
  EXPECT_TRUE(tracker.exceptions.at(0).hasCause);
}

TEST_F(UpdateNotifierTest, FailureAfterDismissedReminderKeepsItHidden) {
  service.checkResult = updateTo("1.1.0");
  check();
  notifier.dismissReminder();
  EXPECT_TRUE(notifier.state().updateInfo);
  EXPECT_FALSE(notifier.state().showReminder);
  // The failure must neither forget the update nor bring the dismissed reminder back.
  service.checkResult = UpdateCheckFailed{QStringLiteral("x")};
  check();
  EXPECT_TRUE(notifier.state().updateInfo);
  EXPECT_FALSE(notifier.state().showReminder);
  // A later check that finds the update presents it again.
  service.checkResult = updateTo("1.1.0");
  check();
  EXPECT_TRUE(notifier.state().showReminder);
}

TEST_F(UpdateNotifierTest, DismissClearsTheErrorAndForced) {
  service.checkResult = updateTo("1.1.0");
  check(true);
  service.checkResult = UpdateCheckFailed{QStringLiteral("x")};
  check(true);
  // Before this call the state holds the error "x" and a reminder that the failed check has
  // already made optional.
  notifier.dismissReminder();
  EXPECT_FALSE(notifier.state().checkError);
  EXPECT_FALSE(notifier.state().forced);
  EXPECT_FALSE(notifier.state().showReminder);
}

TEST_F(UpdateNotifierTest, OverlappingCheckReturnsAtOnce) {
  // The closed gate holds the first check inside the service, so isChecking stays true while the
  // second one is tried.
  service.checkGate.close();
  testing::RunningTask<void> first(notifier.checkForUpdate());
  EXPECT_TRUE(notifier.state().isChecking);
  // Forced on purpose: even a forced check must give way to a running one, and the service sees
  // one version only.
  auto second = runTask(notifier.checkForUpdate(true));
  EXPECT_TRUE(second.finished);
  EXPECT_EQ(service.checkedVersions.size(), 1);
  EXPECT_TRUE(notifier.state().isChecking);
  service.checkGate.open();
  EXPECT_TRUE(first.wait().finished);
  EXPECT_FALSE(notifier.state().isChecking);
}

TEST_F(UpdateNotifierTest, OnlyAForcedCheckRunsWhileTheMandatoryUpdateShows) {
  service.checkResult = updateTo("2.0.0");
  check(true);
  const UpdateState before = notifier.state();
  // The guard returns before the service is asked, so the count stays at 1 and the state is
  // unchanged; the forced check after it raises the count to 2.
  check(false);
  EXPECT_EQ(service.checkedVersions.size(), 1);
  EXPECT_EQ(notifier.state(), before);
  check(true);
  EXPECT_EQ(service.checkedVersions.size(), 2);
}

TEST_F(UpdateNotifierTest, NotifiesOnlyRealChanges) {
  QList<bool> checking;
  // Each emission adds the current isChecking, so the list shows both how many signals came and in
  // which order.
  QObject::connect(&notifier, &UpdateNotifier::stateChanged, [&] { checking << notifier.isChecking(); });
  service.checkResult = UpToDate{};
  check();  // idle → checking → idle
  EXPECT_EQ(checking, (QList<bool>{true, false}));
  notifier.dismissReminder();  // nothing to hide: the same state again
  EXPECT_EQ(checking, (QList<bool>{true, false}));
}

}  // namespace
}  // namespace dorvane
