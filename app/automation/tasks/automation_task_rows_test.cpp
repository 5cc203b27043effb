/*
 * Checks the folder label's path handling, and the status look and fallback texts that run rows
 * carry.
 */
#include "automation/tasks/automation_task_rows.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// Trimming comes before the separators are dropped, so "  /w/案卷/  " still yields its last
// component. "/w/a//" loses both trailing separators first. A bare root and a blank folder both
// give an empty label.
TEST(AutomationTaskRowsTest, FolderChipShowsTheLastComponent) {
  struct Case {
    QString folder;
    QString label;
  };
  const Case cases[] = {
      {u"/home/u/Vellomir/2026-01-12-09-00-00"_s, u"2026-01-12-09-00-00"_s},
      {u"  /w/案卷/  "_s, u"案卷"_s},
      {u"/w/a//"_s, u"a"_s},
      {u"C:\\Users\\u\\docs"_s, u"docs"_s},
      {u"relative"_s, u"relative"_s},
      {u"/"_s, QString()},
      {u"   "_s, QString()},
      {QString(), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(compactWorkspaceLabel(c.folder), c.label) << c.folder.toStdString();
}

// The record is left without a finish time and folder, and the run without a name, to bring out
// the fallbacks. "pending" is not a status with a look of its own, so it shows as in progress.
TEST(AutomationTaskRowsTest, RunRowsCarryTheStatusLook) {
  const QDateTime now(QDate(2026, 1, 12), QTime(9, 0), Qt::UTC);
  AutomationCompletedRecord record;
  record.sessionKey = u"s"_s;
  record.status = u"completed"_s;
  QVariantMap row = completedRecordRow(record, 3, now);
  EXPECT_EQ(row[u"index"_s], 3);
  EXPECT_EQ(row[u"statusLabel"_s], u"完成"_s);
  EXPECT_EQ(row[u"textColor"_s], u"#12B76A"_s);
  EXPECT_EQ(row[u"dotColor"_s], u"#16A34A"_s);
  EXPECT_EQ(row[u"timeText"_s], u"暂无执行时间"_s) << "a run without a finish time";
  EXPECT_EQ(row[u"folderLabel"_s], QString());

  AutomationRunningTask run;
  run.status = u"pending"_s;
  row = runningTaskRow(run, 0);
  EXPECT_EQ(row[u"name"_s], u"未命名执行任务"_s);
  EXPECT_EQ(row[u"statusLabel"_s], u"进行中"_s);
}

}  // namespace
}  // namespace dorvane
