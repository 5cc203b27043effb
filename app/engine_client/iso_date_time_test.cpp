/*
 * Checks the parser from three sides: texts with a zone must give the right instant in UTC, texts
 * without one must stay local, and near misses must be refused. Expected values are built from
 * QDate and QTime directly, so they do not depend on the parser.
 */
#include "engine_client/iso_date_time.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

TEST(IsoDateTimeTest, ZonedTextsGiveUtcTimes) {
  struct Case {
    const char* text;
    QDateTime expected;
  };
  const Case cases[] = {
      {"2023-11-14T22:13:20.123Z", utc(2023, 11, 14, 22, 13, 20, 123)},
      {"2023-11-14T22:13:20Z", utc(2023, 11, 14, 22, 13, 20)},
      {"2023-11-14 22:13:20z", utc(2023, 11, 14, 22, 13, 20)},
      {"2023-11-14T22:13:20.1234567Z", utc(2023, 11, 14, 22, 13, 20, 123)},
      {"2023-11-14T22:13:20.5Z", utc(2023, 11, 14, 22, 13, 20, 500)},
      {"2023-11-14T22:13Z", utc(2023, 11, 14, 22, 13, 0)},
      {"2023-11-15T06:13:20+08:00", utc(2023, 11, 14, 22, 13, 20)},
      {"2023-11-15T06:13:20+0800", utc(2023, 11, 14, 22, 13, 20)},
      {"2023-11-15T06:13:20+08", utc(2023, 11, 14, 22, 13, 20)},
      {"2023-11-14T20:43:20-01:30", utc(2023, 11, 14, 22, 13, 20)},
      {"2023-11-14 22:13:20 +00:00", utc(2023, 11, 14, 22, 13, 20)},
  };
  // The text is added to each message so that a failing row can be told from the others.
  for (const Case& c : cases) {
    const std::optional<QDateTime> parsed = parseIsoDateTime(QString::fromLatin1(c.text));
    ASSERT_TRUE(parsed.has_value()) << c.text;
    // QDateTime compares instants, so a local result for the same moment would pass the equality
    // check below; the time spec needs its own check.
    EXPECT_EQ(parsed->timeSpec(), Qt::UTC) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(IsoDateTimeTest, TextsWithoutZoneAreLocalTimes) {
  for (const char* text : {"2023-11-14T22:13:20", "2023-11-14 22:13:20.250", "2023-11-14 22:13", "2023-11-14"}) {
    const std::optional<QDateTime> parsed = parseIsoDateTime(QString::fromLatin1(text));
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(parsed->timeSpec(), Qt::LocalTime) << text;
  }
  // The expected values are local too, so the test holds in whatever time zone the machine runs.
  EXPECT_EQ(*parseIsoDateTime("2023-11-14 22:13:20.250"),
            QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20, 250), Qt::LocalTime));
  EXPECT_EQ(*parseIsoDateTime("2023-11-14T22:13"), QDateTime(QDate(2023, 11, 14), QTime(22, 13), Qt::LocalTime));
}

TEST(IsoDateTimeTest, RefusesOtherTexts) {
  // The refusals come from different stages: "2023-02-30", hour 24 and second 60 match the pattern
  // but fail in QDate or QTime, "+24:00" fails the offset range, and the small "t", the leading
  // blank and the doubled "Z" fail the pattern itself.
  for (const char* text : {"", "1700000000", "2023-11-14T", "2023-11-14T22", "2023-02-30T00:00:00Z",
                           "2023-11-14T24:00:00Z", "2023-11-14T22:13:60Z", "2023-11-14T22:13:20+24:00",
                           "2023-11-14t22:13:20Z", "14.11.2023", " 2023-11-14T22:13:20Z", "2023-11-14T22:13:20ZZ"}) {
    EXPECT_FALSE(parseIsoDateTime(QString::fromLatin1(text)).has_value()) << text;
  }
}

}  // namespace
}  // namespace dorvane
