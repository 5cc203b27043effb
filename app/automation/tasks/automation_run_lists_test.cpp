/*
 * Follows engine sessions through the run lists: parsing, merging with an earlier load, filtering,
 * sorting and matching to tasks. It then checks how finished runs become reported results and how
 * error texts become failure reasons. Run tests share a fixture with a fixed zone, a current time
 * of 09:00 and two earlier instants, so the expected order and durations can be worked out by
 * hand. Several tests change one record step by step, or call one tracker repeatedly, so their
 * statements depend on the order in which they stand.
 */
#include "automation/tasks/automation_run_lists.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

#include "automation/tasks/automation_fail_reason.h"
#include "automation/tasks/automation_run_result_tracking.h"
#include "automation/tasks/automation_tasks_test_support.h"
#include "engine_client/listing_records.h"
#include "testing/scoped_time_zone.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

AutomationTask listsTestTask(const QString& id, const QString& name, const QString& folder = QString()) {
  AutomationTask task;
  task.id = id;
  task.name = name;
  task.workspaceDir = folder;
  return task;
}

// The title is joined to the key so that two records of the same session can be told apart. A
// record without a title shows as "e:".
QStringList recordKeys(const QList<AutomationCompletedRecord>& records) {
  QStringList keys;
  for (const AutomationCompletedRecord& record : records) keys.append(record.sessionKey + u':' + record.title);
  return keys;
}

class AutomationRunListsTest : public ::testing::Test {
 protected:
  borvik::testing::ScopedTimeZone zone_{"Europe/Berlin"};
  // Must stay below zone_: members are initialised in declaration order, and these local times are
  // to be computed with the Berlin zone already set.
  const QDateTime now_{QDate(2026, 1, 12), QTime(9, 0), Qt::LocalTime};
  const qint64 t1_ = QDateTime(QDate(2026, 1, 12), QTime(8, 0), Qt::LocalTime).toMSecsSinceEpoch();
  const qint64 t2_ = QDateTime(QDate(2026, 1, 12), QTime(8, 30), Qt::LocalTime).toMSecsSinceEpoch();
};

TEST_F(AutomationRunListsTest, SessionTimestamps) {
  EXPECT_EQ(parseSessionTimestamp(0), std::nullopt);
  EXPECT_EQ(parseSessionTimestamp(-1), std::nullopt);
  // One past the largest accepted value.
  EXPECT_EQ(parseSessionTimestamp(8'640'000'000'000'001), std::nullopt);
  EXPECT_EQ(parseSessionTimestamp(t1_), QDateTime(QDate(2026, 1, 12), QTime(8, 0), Qt::LocalTime));
}

TEST_F(AutomationRunListsTest, RunsInProgressKeepWhatWasSeenBefore) {
  AutomationRunningTask seen;
  seen.sessionKey = u"s1"_s;
  seen.name = u"日报"_s;
  seen.status = u"working"_s;
  // An hour before now is 08:00, earlier than the 08:30 update that the new session for s1
  // carries, so the two cannot be confused.
  seen.startedAt = now_.addSecs(-3600);
  seen.workspaceDir = u"/w/daily"_s;
  seen.automationId = u"automation-1"_s;

  const QMap<QString, AutomationRunningTask> running = parseRunningTasks(
      {
          automationTestRun(u" s1 "_s, u""_s, u"working"_s, t2_),          // seen before: keeps name, start, folder, job
          automationTestRun(u"s2"_s, u""_s, u" pending "_s),                // first seen, no name, no time
          automationTestRun(u"s3"_s, u"周报"_s, u"running"_s, t1_, u"/w/weekly"_s, u" automation-3 "_s),
          automationTestRun(u"s4"_s, u"x"_s, u"Running"_s),                 // other case: not in progress
          automationTestRun(u"s5"_s, u"x"_s, u"completed"_s),
          automationTestRun(u"  "_s, u"  "_s, u"working"_s),                // neither id nor name
          automationTestRun(u"s3"_s, u"周报二"_s, u"working"_s, t2_),       // a later entry replaces an earlier one
      },
      {{u"s1"_s, seen}}, now_);

  // QMap returns its keys sorted. Of seven sessions, three are dropped and the two for s3 share
  // one entry.
  ASSERT_EQ(running.keys(), (QStringList{u"s1"_s, u"s2"_s, u"s3"_s}));
  const AutomationRunningTask& s1 = running[u"s1"_s];
  EXPECT_EQ(s1.name, u"日报"_s);
  // The start stays at 08:00 although the session now reports 08:30.
  EXPECT_EQ(s1.startedAt, seen.startedAt);
  EXPECT_EQ(s1.workspaceDir, u"/w/daily"_s);
  EXPECT_EQ(s1.automationId, u"automation-1"_s);
  EXPECT_EQ(running[u"s2"_s].name, u"未命名执行任务"_s);
  // With neither an earlier sighting nor a session time, the current time is taken as the start.
  EXPECT_EQ(running[u"s2"_s].startedAt, now_);
  EXPECT_EQ(running[u"s2"_s].status, u"pending"_s);
  EXPECT_EQ(running[u"s3"_s].name, u"周报二"_s);
  EXPECT_EQ(running[u"s3"_s].startedAt, QDateTime::fromMSecsSinceEpoch(t2_));
  // The first s3 entry named a folder, but the later one has none and s3 was not in the previous
  // map, so nothing fills it in.
  EXPECT_EQ(running[u"s3"_s].workspaceDir, QString());
}

TEST_F(AutomationRunListsTest, FinishedRunsAndTheSections) {
  const QList<BorvikSessionInfo> sessions = {
      automationTestRun(u"a"_s, u" 日报 "_s, u"completed"_s, t1_, u"/w/d"_s),
      automationTestRun(u"b"_s, u"周报"_s, u"failed"_s, t2_),
      automationTestRun(u"c"_s, u"停止的"_s, u"terminated"_s, t2_ + 1),  // stopped by the user: not finished
      automationTestRun(u"d"_s, u"进行中"_s, u"working"_s, t2_),
      automationTestRun(u""_s, u""_s, u"completed"_s, t2_),              // neither id nor name
      automationTestRun(u"e"_s, u""_s, u"completed"_s, 0),              // no time: oldest
      automationTestRun(u"f"_s, u"补充"_s, u"failed"_s, t2_ + 2),
  };
  QList<AutomationCompletedRecord> records = parseCompletedRecords(sessions);
  // The sessions a, b, e and f remain: c was stopped, d is still working, and one has neither id
  // nor name.
  ASSERT_EQ(records.size(), 4);
  EXPECT_EQ(records[0].title, u"日报"_s);
  EXPECT_EQ(records[1].status, u"failed"_s);
  // Index 2 is session e, whose time of 0 counts as none.
  EXPECT_FALSE(records[2].finishedAt.isValid());
  sortCompletedNewestFirst(records);
  // f is two milliseconds newer than b, and e comes last because it has no time.
  EXPECT_EQ(recordKeys(records), (QStringList{u"f:补充"_s, u"b:周报"_s, u"a:日报"_s, u"e:"_s}));

  AutomationRunningTask runningB;
  runningB.sessionKey = u"b"_s;
  runningB.status = u"working"_s;
  // Only b goes; the others keep their order.
  EXPECT_EQ(recordKeys(filterOutRunningRecords(records, {runningB})), (QStringList{u"f:补充"_s, u"a:日报"_s, u"e:"_s}));

  // The finished section: one row a session key (the newer), none for a run in progress.
  QList<AutomationCompletedRecord> withDuplicate = records;
  // The list is sorted by now, so index 0 is f. The copy shares its key but has another title and
  // lies a day back.
  AutomationCompletedRecord older = records[0];
  older.title = u"旧"_s;
  older.finishedAt = older.finishedAt.addDays(-1);
  // Appended at the end, the older copy comes after the newer one, and the section keeps the first
  // record of a key.
  withDuplicate.append(older);
  EXPECT_EQ(recordKeys(completedSectionRecords(withDuplicate, {runningB})),
            (QStringList{u"f:补充"_s, u"a:日报"_s, u"e:"_s}));
}

TEST_F(AutomationRunListsTest, RunsBelongToTasksByAutomationIdElseByNameAndFolder) {
  // Two tasks of the same name in the same folder: only the automation id tells their runs apart.
  const AutomationTask first = listsTestTask(u"automation-1"_s, u"日报"_s, u"/w/d"_s);
  const AutomationTask second = listsTestTask(u"automation-2"_s, u"日报"_s, u"/w/d"_s);
  const AutomationTask elsewhere = listsTestTask(u"automation-3"_s, u"日报"_s, u"/w/other"_s);

  AutomationRunningTask run;
  run.sessionKey = u"s"_s;
  run.name = u"日报"_s;
  run.status = u"working"_s;
  run.workspaceDir = u"/w/d"_s;
  run.automationId = u"automation-2"_s;
  // Only the second task leaves the scheduled section; its namesake in the same folder stays
  // because the id differs.
  EXPECT_EQ(scheduledSectionTasks({first, second, elsewhere}, {run}).size(), 2);
  EXPECT_FALSE(isTaskRunning(first, {run}));
  EXPECT_TRUE(isTaskRunning(second, {run}));

  run.automationId.clear();  // an engine that does not say: by trimmed name, and folder when both are known
  // Without an id nothing separates the two namesakes in this folder, so one run marks both as
  // running.
  EXPECT_TRUE(isTaskRunning(first, {run}));
  EXPECT_TRUE(isTaskRunning(second, {run}));
  EXPECT_FALSE(isTaskRunning(elsewhere, {run}));
  run.workspaceDir.clear();
  // With the run's folder unknown, the name alone is enough, even for the task in the other
  // folder.
  EXPECT_TRUE(isTaskRunning(elsewhere, {run}));
  run.status = u"completed"_s;
  // The name still matches, but the status is checked first and this run is no longer in progress.
  EXPECT_FALSE(isTaskRunning(first, {run}));

  AutomationCompletedRecord record;
  record.sessionKey = u"r"_s;
  record.title = u" 日报 "_s;
  record.workspaceDir = u"/w/other"_s;
  // The first two tasks have the same name and come earlier in the list; the folder passes over
  // them to the third.
  EXPECT_EQ(findTaskForCompletedRecord(record, {first, second, elsewhere})->id, u"automation-3"_s);
  record.automationId = u"automation-2"_s;
  // The id takes precedence over the folder, which still points to the third task.
  EXPECT_EQ(findTaskForCompletedRecord(record, {first, second, elsewhere})->id, u"automation-2"_s);
  record.automationId = u"automation-9"_s;  // a job that is gone
  // Name and folder would fit the third task, but an id that matches nothing does not fall back to
  // them.
  EXPECT_EQ(findTaskForCompletedRecord(record, {first, second, elsewhere}), std::nullopt);
  record.automationId.clear();
  record.title = u"  "_s;
  // Both names are blank and would be equal after trimming; a blank title must still match
  // nothing.
  EXPECT_EQ(findTaskForCompletedRecord(record, {listsTestTask(u"x"_s, u"  "_s)}), std::nullopt);
}

TEST_F(AutomationRunListsTest, RunResultsAreReportedOnceAfterTheFirstLoad) {
  // One tracker serves the whole test. Each call to sync remembers keys, so the expectations below
  // hold only in this order.
  AutomationRunResultTracking tracking;
  auto finished = [&](const QString& key, const QString& title, const QString& status) {
    AutomationCompletedRecord record;
    record.sessionKey = key;
    record.title = title;
    record.status = status;
    return record;
  };
  const QList<AutomationTask> tasks = {listsTestTask(u"automation-1"_s, u"日报"_s)};

  // The first load only remembers what had finished before.
  EXPECT_TRUE(tracking.sync({finished(u"old"_s, u"日报"_s, u"completed"_s)}, {}, tasks, now_).empty());
  EXPECT_TRUE(tracking.primed());

  AutomationRunningTask seen;
  seen.sessionKey = u"s1"_s;
  seen.status = u"working"_s;
  seen.startedAt = now_.addSecs(-90);
  // Four records go in and two results come out: "old" was remembered by the first load, and the
  // record with a blank key cannot be tracked.
  const std::vector<AutomationRunResult> results =
      tracking.sync({finished(u"old"_s, u"日报"_s, u"completed"_s), finished(u"s1"_s, u"日报"_s, u"completed"_s),
                     finished(u"s2"_s, u"未知"_s, u"failed"_s), finished(u" "_s, u"无键"_s, u"failed"_s)},
                    {{u"s1"_s, seen}}, tasks, now_);
  EXPECT_EQ(results, (std::vector<AutomationRunResult>{
                         {u"automation-1"_s, true, 90'000},  // seen in progress: with its duration
                         {u"s2"_s, false, std::nullopt},     // never seen in progress, no task: its session key
                     }));
  // s1 was reported by the call before, so it stays silent even though the running map still holds
  // it.
  EXPECT_TRUE(tracking.sync({finished(u"s1"_s, u"日报"_s, u"completed"_s)}, {{u"s1"_s, seen}}, tasks, now_).empty());

  // A start time after now (a clock moved back) never gives a negative duration.
  seen.sessionKey = u"s3"_s;
  // The start lies 60 seconds ahead of now, which would give -60,000 ms; the result is held at 0.
  seen.startedAt = now_.addSecs(60);
  EXPECT_EQ(tracking.sync({finished(u"s3"_s, u"x"_s, u"completed"_s)}, {{u"s3"_s, seen}}, tasks, now_)[0].durationMs,
            0);
}

TEST(AutomationFailReasonTest, ReasonsFromErrorTexts) {
  struct Case {
    QString error;
    QString reason;
  };
  // The rows mix upper and lower case and place the telling words inside longer texts. Texts
  // without such words, the empty one included, get the general server reason.
  const Case cases[] = {
      {u"Operation timed out after 5000 ms"_s, u"超时"_s},
      {u"request TIMEOUT"_s, u"超时"_s},
      {u"Connection refused"_s, u"网络异常"_s},
      {u"SocketException: reset"_s, u"网络异常"_s},
      {u"Network is unreachable"_s, u"网络异常"_s},
      {u"Failed host lookup: 'x'"_s, u"网络异常"_s},
      {u"Add automation job failed: invalid parameter (2)"_s, u"服务端错误"_s},
      {u"Borvik 模型未配置"_s, u"服务端错误"_s},
      {QString(), u"服务端错误"_s},
  };
  for (const Case& c : cases) EXPECT_EQ(cronFailReason(c.error), c.reason) << c.error.toStdString();
}

}  // namespace
}  // namespace dorvane
