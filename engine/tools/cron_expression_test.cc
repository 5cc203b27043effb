/*
 * Checks the cron parser and its search for the next due time against tables of UTC date strings
 * and exact error messages. A case travels as text: the reference string becomes an instant, the
 * parsed expression is asked for its next match, and the result is formatted back into the same
 * layout for comparison. The search works in the process's local time, so the fixtures hold a time
 * zone: plain UTC for the tables, a zone with daylight saving for the clock-change tests.
 */
#include "tools/cron_expression.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "testing/scoped_time_zone.h"

namespace borvik {
namespace {

// "YYYY-MM-DD HH:MM:SS" read as UTC.
std::time_t Utc(const std::string& text) {
  std::tm tm{};
  EXPECT_NE(strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm), nullptr) << text;
  // timegm reads the fields as UTC whatever the local zone is; mktime would shift the reference by
  // the local offset in the daylight-saving tests.
  return timegm(&tm);
}

std::string FormatUtc(std::time_t time) {
  std::tm tm{};
  gmtime_r(&time, &tm);
  char out[32];
  // Same layout as Utc reads, so expected times are written like references.
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
  return out;
}

// An empty result becomes "none", which no formatted time can equal, so a row can expect the
// absence of a match.
std::string Next(const std::string& expression, const std::string& after) {
  const std::optional<std::time_t> next = CronExpression::Parse(expression).NextAfter(Utc(after));
  return next ? FormatUtc(*next) : "none";
}

struct NextCase {
  const char* expression;
  const char* after;
  const char* next;
};

class CronExpressionTest : public ::testing::Test {
 protected:
  // NextAfter goes through localtime_r and mktime; with UTC as local time, the calendar fields it
  // matches are the ones written in the table.
  testing::ScopedTimeZone zone_{"UTC0"};
};

// "10-40/15" selects minutes 10, 25 and 40, so after 12:40 the next match is 13:10. "5/20" selects
// seconds 5, 25 and 45, so 12:00:45, itself a match, leads to 12:01:05. From 2096 the leap day
// jumps to 2104 because 2100 is not a leap year.
TEST_F(CronExpressionTest, NextTimes) {
  // 2024-03-01 is a Friday.
  const std::vector<NextCase> cases = {
      {"0 */5 * * * *", "2024-03-01 12:03:10", "2024-03-01 12:05:00"},
      // Strictly after: a match at the reference itself is passed over.
      {"0 * * * * *", "2024-03-01 12:00:00", "2024-03-01 12:01:00"},
      {"* * * * * *", "2024-03-01 12:00:00", "2024-03-01 12:00:01"},
      {"0 0 9 * * 1", "2024-03-01 12:00:00", "2024-03-04 09:00:00"},
      {"0 0 9 * * 1", "2024-03-04 09:00:00", "2024-03-11 09:00:00"},
      {"0 0 12 * * 0", "2024-03-01 00:00:00", "2024-03-03 12:00:00"},
      // Day of month and day of week must both hold.
      {"0 0 0 13 * FRI", "2024-01-01 00:00:00", "2024-09-13 00:00:00"},
      {"0 0 0 13 * 5", "2024-09-13 00:00:00", "2024-12-13 00:00:00"},
      {"0 0 0 1 * MON", "2024-03-01 00:00:00", "2024-04-01 00:00:00"},
      // Ranges, lists, steps and names.
      {"0 0 9-17 * * MON-FRI", "2024-03-01 17:00:00", "2024-03-04 09:00:00"},
      {"0 0 6,18 * * *", "2024-03-01 07:00:00", "2024-03-01 18:00:00"},
      {"0 10-40/15 * * * *", "2024-03-01 12:40:00", "2024-03-01 13:10:00"},
      {"0 10-40/15 * * * *", "2024-03-01 12:10:00", "2024-03-01 12:25:00"},
      {"5/20 * * * * *", "2024-03-01 12:00:45", "2024-03-01 12:01:05"},
      {"0 0 0 1 jan,Jul *", "2024-02-01 00:00:00", "2024-07-01 00:00:00"},
      {"0 0 0 * FEB-mar sun", "2024-03-01 00:00:00", "2024-03-03 00:00:00"},
      {"0 30 8 ? * SAT", "2024-03-01 00:00:00", "2024-03-02 08:30:00"},
      {"0 0 0 ? * *", "2024-03-01 00:00:00", "2024-03-02 00:00:00"},
      {"0 0 0 1 1 *", "2024-12-31 23:59:59", "2025-01-01 00:00:00"},
      {"59 59 23 31 12 *", "2024-12-31 23:59:59", "2025-12-31 23:59:59"},
      // Rare dates: a leap day, and a leap day that is also a Monday.
      {"0 0 0 29 2 *", "2024-03-01 00:00:00", "2028-02-29 00:00:00"},
      {"0 0 0 29 FEB MON", "2024-03-01 00:00:00", "2044-02-29 00:00:00"},
      {"0 0 0 29 2 *", "2096-03-01 00:00:00", "2104-02-29 00:00:00"},
      // Dates that no month has.
      {"0 0 0 30 2 *", "2024-03-01 00:00:00", "none"},
      {"0 0 0 31 4,6,9,11 *", "2024-03-01 00:00:00", "none"},
      // Extra white space of any kind between fields.
      {"  0\t0  9 * *   1 ", "2024-03-01 12:00:00", "2024-03-04 09:00:00"},
  };
  for (const NextCase& c : cases) {
    EXPECT_EQ(Next(c.expression, c.after), c.next) << c.expression << " after " << c.after;
  }
}

TEST_F(CronExpressionTest, RefusesWhatItCannotRead) {
  // The rows also pin which check reports first. "-1" is split at its dash, so the empty lower
  // bound is the invalid value; in "*-5" the star counts as a bound, not as a wildcard; "1/2/3" is
  // cut at the first slash, leaving "2/3" as a step that is not all digits.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"", "Invalid empty cron expression"},
      {" \t ", "Invalid empty cron expression"},
      {"* * * * *", "cron expression must have six fields, found 5"},
      {"0 0 9 * * 1 2024", "cron expression must have six fields, found 7"},
      {"60 * * * * *", "Value out of range '60' in the seconds field"},
      {"* 60 * * * *", "Value out of range '60' in the minutes field"},
      {"* * 24 * * *", "Value out of range '24' in the hours field"},
      {"* * * 0 * *", "Value out of range '0' in the day of month field"},
      {"* * * 32 * *", "Value out of range '32' in the day of month field"},
      {"* * * * 13 *", "Value out of range '13' in the month field"},
      {"* * * * * 7", "Value out of range '7' in the day of week field"},
      {"* * * * * 5-7", "Value out of range '5-7' in the day of week field"},
      {"5-1 * * * * *", "Range start exceeds range end '5-1' in the seconds field"},
      {"1-2-3 * * * * *", "Invalid range '1-2-3' in the seconds field"},
      {"*/0 * * * * *", "Invalid step '*/0' in the seconds field"},
      {"*/ * * * * *", "Invalid step '*/' in the seconds field"},
      {"1/2/3 * * * * *", "Invalid step '1/2/3' in the seconds field"},
      {"1,,2 * * * * *", "Empty list item '1,,2' in the seconds field"},
      {"1, * * * * *", "Empty list item '1,' in the seconds field"},
      {"-1 * * * * *", "Invalid value '' in the seconds field"},
      {"5x * * * * *", "Invalid value '5x' in the seconds field"},
      {"*-5 * * * * *", "Invalid value '*' in the seconds field"},
      {"* * * L * *", "Invalid value 'L' in the day of month field"},
      {"* * * 15W * *", "Invalid value '15W' in the day of month field"},
      {"* * * * * 5#3", "Invalid value '5#3' in the day of week field"},
      {"* * * * * MONDAY", "Invalid value 'MONDAY' in the day of week field"},
      {"* * * * MON *", "Invalid value 'MON' in the month field"},
      {"* * JAN * * *", "Invalid value 'JAN' in the hours field"},
  };
  for (const auto& [expression, message] : cases) {
    try {
      CronExpression::Parse(expression);
      // Recorded without leaving the loop, so the remaining rows still run.
      ADD_FAILURE() << "parsed: " << expression;
    } catch (const CronExpressionError& e) {
      // Wrapping what() in a std::string compares characters; two char pointers would compare
      // addresses.
      EXPECT_EQ(std::string(e.what()), message) << expression;
    }
  }
}

// Central European time: clocks go forward on 2024-03-31 at 02:00 (01:00 UTC) and back on 2024-10-27 at 03:00
// (01:00 UTC).
class CronExpressionDaylightSavingTest : public ::testing::Test {
 protected:
  // The successive due times after `after`, in UTC.
  std::vector<std::string> Chain(const std::string& expression, const std::string& after, int count) {
    const CronExpression cron = CronExpression::Parse(expression);
    std::vector<std::string> times;
    std::time_t at = Utc(after);
    for (int i = 0; i < count; ++i) {
      const std::optional<std::time_t> next = cron.NextAfter(at);
      // Stopping early leaves a shorter list, which then differs from the expected one.
      if (!next) break;
      times.push_back(FormatUtc(*next));
      // The result becomes the next reference; as the search is strictly after it, the same
      // instant is not returned twice.
      at = *next;
    }
    return times;
  }

  // POSIX notation counts offsets westward, so -1 is one hour ahead of UTC. The changes fall on
  // the last Sunday of March, at the default 02:00, and of October, at 03:00.
  testing::ScopedTimeZone zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

// The reference is the first 02:00 itself, so it is not in the list. After 00:30 UTC the plain
// forward search finds 03:00 local (02:00 UTC); the extra search from the fall-back finds the
// second 02:00 (01:00 UTC), which is earlier and wins.
TEST_F(CronExpressionDaylightSavingTest, RepeatedHourRunsInBothOfItsForms) {
  // Local 02:00, 02:30, 02:00 again, 02:30 again, 03:00.
  EXPECT_EQ(Chain("0 */30 * * * *", "2024-10-27 00:00:00", 4),
            (std::vector<std::string>{"2024-10-27 00:30:00", "2024-10-27 01:00:00", "2024-10-27 01:30:00",
                                      "2024-10-27 02:00:00"}));
}

// From 01:00 UTC the local clock shows 03:00, so the search resumes at 03:00:01 and reaches 03:30
// as an ordinary match.
TEST_F(CronExpressionDaylightSavingTest, SkippedHourNeverGoesBackInTime) {
  // Local 01:30 CET, then the skipped 02:00 and 02:30 as mktime places them (03:00 and 03:30 CEST), then 04:00.
  EXPECT_EQ(Chain("0 */30 * * * *", "2024-03-31 00:00:00", 4),
            (std::vector<std::string>{"2024-03-31 00:30:00", "2024-03-31 01:00:00", "2024-03-31 01:30:00",
                                      "2024-03-31 02:00:00"}));
}

TEST_F(CronExpressionDaylightSavingTest, DailyTimeFollowsLocalClock) {
  // 09:00 local is 08:00 UTC in winter and 07:00 UTC in summer.
  EXPECT_EQ(Chain("0 0 9 * * *", "2024-03-30 12:00:00", 2),
            (std::vector<std::string>{"2024-03-31 07:00:00", "2024-04-01 07:00:00"}));
  // The fall-back lies within a day of this reference, so both searches run; they agree on 09:00,
  // which occurs once that day.
  EXPECT_EQ(Chain("0 0 9 * * *", "2024-10-26 12:00:00", 2),
            (std::vector<std::string>{"2024-10-27 08:00:00", "2024-10-28 08:00:00"}));
}

}  // namespace
}  // namespace borvik
