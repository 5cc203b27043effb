/*
 * Checks time formatting and parsing against fixed instants, mostly 1741064767 seconds after the
 * epoch (2025-03-04T05:06:07Z), so expected values can be compared across tests. The UTC tests are
 * plain tables of input and result. The local-time test changes the process-wide TZ variable, so
 * it runs in a fixture that puts the variable back.
 */
#include "base/time_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

namespace borvik::common {
namespace {

using std::chrono::microseconds;
using std::chrono::system_clock;

system_clock::time_point FromMicros(int64_t us) { return system_clock::time_point(microseconds(us)); }

TEST(TimeUtilTest, FormatIsoUtcTimestampTruncatesToMilliseconds) {
  EXPECT_EQ(FormatIsoUtcTimestamp(FromMicros(1741064767089123)), "2025-03-04T05:06:07.089Z");
  EXPECT_EQ(FormatIsoUtcTimestamp(FromMicros(1741064767000000)), "2025-03-04T05:06:07.000Z");
  EXPECT_EQ(FormatIsoUtcTimestamp(FromMicros(0)), "1970-01-01T00:00:00.000Z");
  // Before the epoch the seconds must round down: -500 ms is second -1 plus 500 ms, hence
  // 23:59:59.500.
  EXPECT_EQ(FormatIsoUtcTimestamp(FromMicros(-500000)), "1969-12-31T23:59:59.500Z");
}

TEST(TimeUtilTest, ParseTimestampToMs) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"1700000000000", 1700000000000},
      {"-5", -5},
      {"2025-03-04T05:06:07.089Z", 1741064767089},
      {"2025-03-04T05:06:07", std::nullopt},
      {"2025-03-04T05:06:07Z", 1741064767000},
      {"2025-03-04T05:06:07.089+08:00", 1741064767089},
      {"2025-03-04T05:06:07.5+08:00", 1741064767005},  // only leading digits count
      {"2025-03-04T05:06:07.xyzZ", 1741064767000},
      {"99999999999999999999", std::nullopt},            // overflow falls through; too odd for a date
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"2025-03-04 05:06:07.089Z", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseTimestampToMs(text), expected) << text;
  // The last 999 microseconds are lost in formatting, so the round trip returns the whole
  // millisecond.
  EXPECT_EQ(ParseTimestampToMs(FormatIsoUtcTimestamp(FromMicros(1741064767089999))), 1741064767089);
}

TEST(TimeUtilTest, ParseDateToMs) {
  // 1741046400000 is the shared instant less 05:06:07 (18367 s). A result of 0 can also mean
  // 1970-01-01.
  const std::pair<const char*, int64_t> cases[] = {
      {"2025-03-04", 1741046400000}, {"2025-03-04T23:59:59", 1741046400000}, {"2025/03/04", 0},
      {"2025-03", 0},                {"", 0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseDateToMs(text), expected) << text;
}

class PromptTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    // Copied, because a later setenv may invalidate the pointer getenv returned.
    if (had_tz_) saved_tz_ = tz;
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Makes the C library's cached zone follow the restored variable.
    tzset();
  }
  bool had_tz_ = false;
  std::string saved_tz_;
};

TEST_F(PromptTimeTest, FormatsLocalTimeWithWholeHourStandardOffset) {
  // POSIX TZ offsets count westward, so "CST-8" is GMT+8. For "IST-5:30" the clock includes the
  // half hour (05:06 becomes 10:36), but the label drops it.
  const struct {
    const char* tz;
    const char* expected;
  } cases[] = {
      {"CST-8", "Tuesday, March 04, 2025 at 13:06:07 GMT+8"},
      {"UTC0", "Tuesday, March 04, 2025 at 05:06:07 GMT+0"},
      {"EST5", "Tuesday, March 04, 2025 at 00:06:07 GMT-5"},
      {"IST-5:30", "Tuesday, March 04, 2025 at 10:36:07 GMT+5"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    EXPECT_EQ(FormatCurrentTimeForPrompt(FromMicros(1741064767089123)), c.expected) << c.tz;
  }
  setenv("TZ", "IST-5:30", 1);
  EXPECT_TRUE(std::regex_match(FormatCurrentTimeForPrompt(),
                               std::regex(R"([A-Z][a-z]+day, [A-Z][a-z]+ \d\d, \d{4} at \d\d:\d\d:\d\d GMT\+5)")));
}

}  // namespace
}  // namespace borvik::common
