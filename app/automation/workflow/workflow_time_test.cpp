// Workflow time stamps: microseconds kept through the local ISO text, three or six fraction digits.
#include "automation/workflow/workflow_time.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace workflow_time_test {

TEST(WorkflowTimeTest, IsoTextHasThreeFractionDigitsOrSixWhenMicrosecondsAreSet) {
  // Built as local time because toIsoText() writes local time, so the expected texts hold in
  // whatever zone the test machine runs.
  const QDateTime local(QDate(2025, 3, 1), QTime(9, 30, 0, 123), Qt::LocalTime);
  const qint64 millis = local.toMSecsSinceEpoch();
  EXPECT_EQ(WorkflowTime::fromMicros(millis * 1000).toIsoText(), "2025-03-01T09:30:00.123");
  EXPECT_EQ(WorkflowTime::fromMicros(millis * 1000 + 456).toIsoText(), "2025-03-01T09:30:00.123456");
  // Taking off 123'000 microseconds removes the whole 123 ms; a zero fraction is still written
  // with three digits.
  EXPECT_EQ(WorkflowTime::fromMicros(millis * 1000 - 123'000).toIsoText(), "2025-03-01T09:30:00.000");
}

TEST(WorkflowTimeTest, IsoTextReadsBackToTheMicrosecond) {
  const QDateTime local(QDate(2025, 3, 1), QTime(9, 30, 0, 123), Qt::LocalTime);
  // 0 takes the three-digit form and the others the six-digit one; 1 must come out as .123001, so
  // it also covers the zero padding.
  for (const qint64 extra : {0, 1, 456, 999}) {
    const WorkflowTime time = WorkflowTime::fromMicros(local.toMSecsSinceEpoch() * 1000 + extra);
    EXPECT_EQ(WorkflowTime::fromIsoText(time.toIsoText()), time) << extra;
  }
}

TEST(WorkflowTimeTest, ReadsZonesAndShortFractionsAndRefusesOtherTexts) {
  EXPECT_EQ(WorkflowTime::fromIsoText("1970-01-01T00:00:01.5Z"), WorkflowTime::fromMicros(1'500'000));
  // Seven digits stand for 1.9 microseconds; the seventh is cut off, not rounded, which leaves 1
  // and not 2.
  EXPECT_EQ(WorkflowTime::fromIsoText("1970-01-01T00:00:00.0000019Z"), WorkflowTime::fromMicros(1));
  // One o'clock at an offset of +01:00 is midnight UTC, hence the epoch itself.
  EXPECT_EQ(WorkflowTime::fromIsoText("1970-01-01T01:00:00+01:00"), WorkflowTime::fromMicros(0));
  EXPECT_EQ(WorkflowTime::fromIsoText("yesterday"), std::nullopt);
  EXPECT_EQ(WorkflowTime::fromIsoText("2025-02-30T00:00:00"), std::nullopt);
}

TEST(WorkflowTimeTest, TimesBeforeTheEpochRoundDown) {
  // Microsecond -1 lies in the millisecond that runs from -1000 to -1, so the result is -1; a
  // division that truncates toward zero would give 0.
  EXPECT_EQ(WorkflowTime::fromMicros(-1).toLocal().toMSecsSinceEpoch(), -1);
  EXPECT_EQ(WorkflowTime::fromIsoText(WorkflowTime::fromMicros(-1).toIsoText()), WorkflowTime::fromMicros(-1));
}

TEST(WorkflowTimeTest, NowOfATestClockIsItsMillisecond) {
  testing::VirtualClock clock;
  EXPECT_EQ(WorkflowTime::now(clock).micros(), clock.now().toMSecsSinceEpoch() * 1000);
}

}  // namespace workflow_time_test
}  // namespace dorvane
