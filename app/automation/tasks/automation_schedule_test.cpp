/*
 * Pins the conversions between labels, times and schedule expressions, mostly with tables whose
 * failing case is named by the streamed input. Building and reading are checked apart first, then
 * against each other for the labels that survive the round trip. The last two tests go beyond the
 * schedule functions, to how an engine job becomes a task and how run records answer for status
 * and title.
 */
#include "automation/tasks/automation_schedule.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

#include "backend/format_error.h"
#include "engine_client/listing_records.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// A label other than 工作日 and 每周 builds "*" as day of week, which is why 自定义 and the unknown 随便
// look like 每天. "09:05 pm" is read as 9 % 12 + 12 = 21 and so builds "5 21 * * *".
TEST(AutomationScheduleTest, BuildsFiveFieldExpressions) {
  struct Case {
    QString label;
    QString time;
    QString expression;
  };
  const Case cases[] = {
      {u"每天"_s, u"09:30"_s, u"30 9 * * *"_s},
      {u"工作日"_s, u"08:00"_s, u"0 8 * * 1-5"_s},
      {u"每周"_s, u"18:05"_s, u"5 18 * * 1"_s},
      {u"工作日"_s, u"09:05"_s, u"5 9 * * 1-5"_s},
      {u"每天"_s, u"9:05"_s, u"5 9 * * *"_s},
      {u"每天"_s, u"09:05 pm"_s, u"5 21 * * *"_s},
      {u"每天"_s, u" 18:30 "_s, u"30 18 * * *"_s},
      {u"自定义"_s, u"08:00"_s, u"0 8 * * *"_s},
      {u"随便"_s, u"00:00"_s, u"0 0 * * *"_s},
  };
  for (const Case& c : cases) EXPECT_EQ(buildAutomationExpression(c.label, c.time), c.expression) << c.label.toStdString() << c.time.toStdString();
}

// The times fail for different reasons: "24:00" and "12:60" match the pattern but are out of
// range, while the others, such as "9:7" with its one-digit minute, don't match at all.
TEST(AutomationScheduleTest, BuildingWithAnUnreadableTimeFails) {
  for (const QString& time : {u"24:00"_s, u"9:7"_s, QString(), u"ab:cd"_s, u"12:60"_s, u"--:--"_s}) {
    try {
      buildAutomationExpression(u"每天"_s, time);
      // Reached only when the call returns instead of throwing; without it such a case would pass
      // unnoticed.
      ADD_FAILURE() << "built an expression for " << time.toStdString();
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), u"时间格式不正确，应为 HH:mm"_s);
    }
  }
}

TEST(AutomationScheduleTest, ReadsExpressions) {
  struct Case {
    QString expression;
    QString label;
    QString time;
  };
  const Case cases[] = {
      {u"0 9 * * 1-5"_s, u"工作日"_s, u"09:00"_s},
      {u"15 7 * * *"_s, u"每天"_s, u"07:15"_s},
      {u"0 9 * * 1"_s, u"每周"_s, u"09:00"_s},
      {u"0 9 * * 0"_s, u"每周"_s, u"09:00"_s},
      {u"0 9 * * MON"_s, u"每周"_s, u"09:00"_s},
      {u"0 9 * * 1,3"_s, u"每周"_s, u"09:00"_s},
      {u"0 9 * * */2"_s, u"每周"_s, u"09:00"_s},
      {u"  30   18 * *\t*  "_s, u"每天"_s, u"18:30"_s},
      {u"75 9 * * *"_s, u"每天"_s, u"09:75"_s},  // the minute is shown as stored
      {u"0 25 * * *"_s, u"每天"_s, u"01:00"_s},  // the hour wraps into the day
      {u"0 9 * *"_s, u"自定义"_s, u"--:--"_s},
      {u"a 9 * * *"_s, u"自定义"_s, u"--:--"_s},
      {u"*/5 * * * *"_s, u"自定义"_s, u"--:--"_s},
      {u"0 9-17 * * *"_s, u"自定义"_s, u"--:--"_s},
      {QString(), u"自定义"_s, u"--:--"_s},
      // The engine's form with a leading seconds field: read without it, never by five-field positions.
      {u"0 30 9 * * 1-5"_s, u"工作日"_s, u"09:30"_s},
      {u"0 0 8 * * *"_s, u"每天"_s, u"08:00"_s},
      {u"0 15 18 * * 1"_s, u"每周"_s, u"18:15"_s},
      {u"0 */5 * * * *"_s, u"自定义"_s, u"--:--"_s},
      {u"0 0 8 * * * 2030"_s, u"自定义"_s, u"--:--"_s},  // seven fields: no form this system knows
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseAutomationExpression(c.expression), (AutomationScheduleView{c.label, c.time})) << c.expression.toStdString();
  }
}

// 自定义 is not among the labels because it can't come back: it builds "*" as day of week, which
// reads as 每天.
TEST(AutomationScheduleTest, BuiltExpressionsReadBack) {
  for (const QString& label : {u"每天"_s, u"工作日"_s, u"每周"_s}) {
    for (const QString& time : {u"00:00"_s, u"09:05"_s, u"23:59"_s}) {
      EXPECT_EQ(parseAutomationExpression(buildAutomationExpression(label, time)),
                (AutomationScheduleView{label, time}));
    }
  }
}

// The 24-hour pattern is tried first and must end after the minute, so times with a suffix reach
// the 12-hour one. There "12:00 AM" gives 12 % 12 = 0, and "13:05 PM" gives 13 % 12 + 12 = 13.
TEST(AutomationScheduleTest, ReadsTimeLabels) {
  struct Case {
    QString text;
    std::optional<TimeLabelParts> parts;
  };
  const Case cases[] = {
      {u"09:05"_s, TimeLabelParts{9, 5}},
      {u"9:05"_s, TimeLabelParts{9, 5}},
      {u" 23:59 "_s, TimeLabelParts{23, 59}},
      {u"00:00"_s, TimeLabelParts{0, 0}},
      {u"24:00"_s, std::nullopt},
      {u"12:60"_s, std::nullopt},
      {u"9:7"_s, std::nullopt},
      {u"109:00"_s, std::nullopt},
      {u"12:00 AM"_s, TimeLabelParts{0, 0}},
      {u"12:30 PM"_s, TimeLabelParts{12, 30}},
      {u"11:00 pm"_s, TimeLabelParts{23, 0}},
      {u"09:05pm"_s, TimeLabelParts{21, 5}},
      {u"13:05 PM"_s, TimeLabelParts{13, 5}},  // the 12-hour hour is not checked further
      {u"11:60 AM"_s, std::nullopt},
      {u"9:05 XM"_s, std::nullopt},
      {u"--:--"_s, std::nullopt},
      {QString(), std::nullopt},
      {u"０９:００"_s, std::nullopt},  // full-width digits are no digits here
  };
  for (const Case& c : cases) EXPECT_EQ(parseTimeLabel(c.text), c.parts) << c.text.toStdString();
}

// The text "--:--" is what an unreadable schedule shows as its time, so such a task starts from
// 08:00 wherever this default is used.
TEST(AutomationScheduleTest, DefaultTimeIsEightOClock) {
  EXPECT_EQ(parseTimeLabelOrDefault(u"--:--"_s).hhmm(), u"08:00"_s);
  EXPECT_EQ(parseTimeLabelOrDefault(u"7:30 pm"_s).hhmm(), u"19:30"_s);
  EXPECT_EQ((TimeLabelParts{8, 5}).hhmm(), u"08:05"_s);
}

// The six-field schedule is kept as stored, while its labels are read without the seconds field.
// `enabled` turns into its opposite, `paused`. The job has no name at first, which is what brings
// in the placeholder.
TEST(AutomationScheduleTest, TaskFromJob) {
  BorvikAutomationJob job;
  job.id = u"automation-1"_s;
  job.schedule = u"0 30 9 * * 1-5"_s;
  job.prompt = u"整理"_s;
  job.model = u"openai-compatible/m1"_s;
  job.workspaceDir = u"/w/a"_s;
  job.enabled = false;

  const AutomationTask unnamed = AutomationTask::fromAutomationJob(job);
  EXPECT_EQ(unnamed.name, u"未命名任务"_s);
  EXPECT_TRUE(unnamed.paused);
  EXPECT_EQ(unnamed.schedule, job.schedule);
  EXPECT_EQ(unnamed.scheduleLabel, u"工作日"_s);
  EXPECT_EQ(unnamed.timeLabel, u"09:30"_s);
  EXPECT_EQ(unnamed.model, job.model);
  EXPECT_EQ(unnamed.workspaceDir, job.workspaceDir);

  job.name = u"  "_s;
  job.enabled = true;
  const AutomationTask blank = AutomationTask::fromAutomationJob(job);
  EXPECT_EQ(blank.name, u"  "_s);  // blanks are a name
  EXPECT_FALSE(blank.paused);
}

// isRunning() compares case-sensitively, so "Running" does not count. displayTitle() trims before
// it looks for a blank title, so two spaces get the placeholder here although they are kept as a
// task's name.
TEST(AutomationScheduleTest, RunRecordGetters) {
  AutomationRunningTask run;
  for (const auto& [status, running] : std::initializer_list<std::pair<QString, bool>>{
           {u"running"_s, true}, {u"pending"_s, true}, {u"working"_s, true}, {u"Running"_s, false},
           {u"completed"_s, false}, {QString(), false}}) {
    run.status = status;
    EXPECT_EQ(run.isRunning(), running) << status.toStdString();
  }
  AutomationCompletedRecord record;
  record.title = u"  "_s;
  EXPECT_EQ(record.displayTitle(), u"未命名执行记录"_s);
  record.title = u" 日报 "_s;
  EXPECT_EQ(record.displayTitle(), u"日报"_s);
}

}  // namespace
}  // namespace dorvane
