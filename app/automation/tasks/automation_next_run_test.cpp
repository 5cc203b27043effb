/*
 * Drives the next-run estimate, its countdown text and the ordering of scheduled tasks with fixed
 * dates read as Berlin local time. The main table feeds a label and a time of day to the estimate,
 * compares the result, then passes that same result and the same current time to the countdown, so
 * a row checks both together. The other tests take one concern at a time: a current time given in
 * UTC, the limits between countdown units, and the sort order. The fixture sets the time zone,
 * which has to be in force before a test builds a local date.
 */
#include "automation/tasks/automation_next_run.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

#include "testing/scoped_time_zone.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// The id, schedule expression and remaining fields stay at their defaults, so the expected results
// rest on the two labels. The name matters to the sort test alone.
AutomationTask nextRunTask(const QString& label, const QString& time, const QString& name = u"任务"_s) {
  AutomationTask task;
  task.name = name;
  task.scheduleLabel = label;
  task.timeLabel = time;
  return task;
}

// Qt::LocalTime means the zone of the process, so this is Berlin time just while the fixture's
// zone is in force.
QDateTime berlinTime(int y, int mo, int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

class AutomationNextRunTest : public ::testing::Test {
 protected:
  // As a member it is constructed before the test body makes its first date and lives until the
  // body has ended.
  borvik::testing::ScopedTimeZone zone_{"Europe/Berlin"};
};

TEST_F(AutomationNextRunTest, EstimatesTheNextRunInLocalCalendarDays) {
  struct Case {
    const char* what;
    QString label;
    QString time;
    QDateTime now;
    std::optional<QDateTime> next;
    QString countdown;
  };
  // The countdown counts elapsed time, not calendar days. Friday 10:00 to Monday 09:00 is 71
  // hours, hence two whole days although the date moves by three.
  const Case cases[] = {
      {"workday seen on a Friday after its time", u"工作日"_s, u"09:00"_s, berlinTime(2026, 1, 9, 10, 0),
       berlinTime(2026, 1, 12, 9, 0), u"2天后开始"_s},
      {"workday seen on a Saturday", u"工作日"_s, u"09:00"_s, berlinTime(2026, 1, 10, 8, 0), berlinTime(2026, 1, 12, 9, 0),
       u"2天后开始"_s},
      {"workday later the same day", u"工作日"_s, u"18:30"_s, berlinTime(2026, 1, 7, 18, 0), berlinTime(2026, 1, 7, 18, 30),
       u"30分钟后开始"_s},
      {"weekly seen on a Monday after its time", u"每周"_s, u"09:00"_s, berlinTime(2026, 1, 12, 10, 0),
       berlinTime(2026, 1, 19, 9, 0), u"6天后开始"_s},
      {"weekly seen on a Monday before its time", u"每周"_s, u"09:00"_s, berlinTime(2026, 1, 12, 8, 0),
       berlinTime(2026, 1, 12, 9, 0), u"1小时后开始"_s},
      {"daily exactly at its time runs tomorrow", u"每天"_s, u"09:00"_s, berlinTime(2026, 1, 12, 9, 0),
       berlinTime(2026, 1, 13, 9, 0), u"1天后开始"_s},
      {"a custom schedule with a readable time runs daily", u"自定义"_s, u"07:15"_s, berlinTime(2026, 1, 12, 7, 14, 30),
       berlinTime(2026, 1, 12, 7, 15), u"即将开始"_s},
      // The clocks go forward on 29 March: the next 09:00 is 22 hours away, not 24.
      {"daily over the spring change", u"每天"_s, u"09:00"_s, berlinTime(2026, 3, 28, 10, 0), berlinTime(2026, 3, 29, 9, 0),
       u"22小时后开始"_s},
      // ... and back on 25 October: 24 hours to 09:00 from 10:00 the day before.
      {"daily over the autumn change", u"每天"_s, u"09:00"_s, berlinTime(2026, 10, 24, 10, 0),
       berlinTime(2026, 10, 25, 9, 0), u"1天后开始"_s},
      {"weekly over the spring change", u"每周"_s, u"09:00"_s, berlinTime(2026, 3, 23, 10, 0), berlinTime(2026, 3, 30, 9, 0),
       u"6天后开始"_s},
      // A time the spring change skips runs when the clocks have gone on, as the engine places it.
      {"daily at a skipped time", u"每天"_s, u"02:30"_s, berlinTime(2026, 3, 28, 10, 0), berlinTime(2026, 3, 29, 3, 30),
       u"16小时后开始"_s},
      {"no readable time", u"自定义"_s, u"--:--"_s, berlinTime(2026, 1, 12, 9, 0), std::nullopt, u"暂无执行时间"_s},
  };
  for (const Case& c : cases) {
    const std::optional<QDateTime> next = estimateNextRunAt(nextRunTask(c.label, c.time), c.now);
    EXPECT_EQ(next, c.next) << c.what;
    // The row without a readable time has no estimate to look into. For the others, QDateTime
    // equality compares instants, so the wall-clock time is checked separately.
    if (next) {
      EXPECT_EQ(next->time(), c.next->time()) << c.what;
      EXPECT_TRUE(next->isValid()) << c.what;
    }
    EXPECT_EQ(formatFutureText(next, c.now), c.countdown) << c.what;
  }
}

TEST_F(AutomationNextRunTest, EstimatesFromAUtcClockInLocalTime) {
  // 08:30 UTC is 09:30 in Berlin in January: today's 09:00 has passed.
  const QDateTime now(QDate(2026, 1, 12), QTime(8, 30), Qt::UTC);
  // Taking the hour from the UTC clock would put 08:30 before 09:00 and wrongly give the 12th; the
  // expected run is on the 13th.
  EXPECT_EQ(estimateNextRunAt(nextRunTask(u"每天"_s, u"09:00"_s), now), berlinTime(2026, 1, 13, 9, 0));
}

TEST_F(AutomationNextRunTest, CountdownRoundsDown) {
  const QDateTime now = berlinTime(2026, 1, 12, 9, 0);
  struct Case {
    qint64 seconds;
    QString text;
  };
  // The values sit on both sides of each change of unit: 59 and 60 seconds, 3599 and 3600 seconds,
  // one minute short of a day and a full day. A remainder is dropped, so 47 hours 59 minutes is
  // still one day.
  const Case cases[] = {
      {-5, u"即将开始"_s},          {0, u"即将开始"_s},
      {59, u"即将开始"_s},          {60, u"1分钟后开始"_s},
      {59 * 60 + 59, u"59分钟后开始"_s}, {3600, u"1小时后开始"_s},
      {23 * 3600 + 59 * 60, u"23小时后开始"_s}, {24 * 3600, u"1天后开始"_s},
      {47 * 3600 + 59 * 60, u"1天后开始"_s},
  };
  for (const Case& c : cases) EXPECT_EQ(formatFutureText(now.addSecs(c.seconds), now), c.text) << c.seconds;
  EXPECT_EQ(formatFutureText(std::nullopt, now), u"暂无执行时间"_s);
}

TEST_F(AutomationNextRunTest, SortsByEstimateThenUnestimatedByName) {
  // At 09:00 the 10:00 and 18:00 tasks still run today, while 08:00 has passed and moves to the
  // 13th, behind both. The unreadable "b" stands before "a" in the input, so their swapped order
  // shows the sort by name.
  QList<AutomationTask> tasks = {
      nextRunTask(u"自定义"_s, u"--:--"_s, u"b"_s), nextRunTask(u"每天"_s, u"18:00"_s, u"late"_s),
      nextRunTask(u"自定义"_s, u"--:--"_s, u"a"_s), nextRunTask(u"每天"_s, u"10:00"_s, u"soon"_s),
      nextRunTask(u"每天"_s, u"08:00"_s, u"tomorrow"_s),
  };
  sortScheduledTasks(tasks, berlinTime(2026, 1, 12, 9, 0));
  QStringList names;
  for (const AutomationTask& task : tasks) names.append(task.name);
  EXPECT_EQ(names, (QStringList{u"soon"_s, u"late"_s, u"tomorrow"_s, u"a"_s, u"b"_s}));
}

}  // namespace
}  // namespace dorvane
