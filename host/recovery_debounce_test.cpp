/*
 * Feeds timed notices to the debounce on a virtual clock and compares the messages sent and the
 * redraws counted with what each case expects.
 */
#include "recovery_debounce.h"

#include <string>
#include <vector>

#include <QStringList>
#include <gtest/gtest.h>

#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;

struct Notice {
  std::chrono::milliseconds after;  // since the previous notice
  const char* method;
};

// The times in `notices` are gaps, not absolute times, so they add up along the list.
struct DebounceCase {
  const char* name;
  std::vector<Notice> notices;
  QStringList sent;
};

class RecoveryDebounceTest : public ::testing::TestWithParam<DebounceCase> {};

TEST_P(RecoveryDebounceTest, SendsAtMostOnceASecondAndRedrawsEachTime) {
  const DebounceCase& c = GetParam();
  testing::VirtualClock clock;
  int redraws = 0;
  QStringList sent;
  RecoveryDebounce debounce(clock, [&redraws] { ++redraws; }, [&sent](const QString& method) { sent << method; });
  for (const Notice& notice : c.notices) {
    clock.advance(notice.after);
    debounce.notify(QString::fromLatin1(notice.method));
  }
  EXPECT_EQ(sent, c.sent);
  // One redraw for each notice, including those whose message was dropped.
  EXPECT_EQ(redraws, static_cast<int>(c.notices.size()));
}

const char* const kWake = "onSystemWake";
const char* const kActive = "onAppBecomeActive";

// The limit itself counts as far enough: a gap of 999 ms drops the second notice, 1000 ms sends
// it. In "spacing_counts_from_the_last_sent" the notices fall at 0, 600, 1200 and 1800 ms: 600 is
// dropped, 1200 is sent as 1200 ms after the first, and 1800 is dropped as only 600 ms after that.
INSTANTIATE_TEST_SUITE_P(
    Notices, RecoveryDebounceTest,
    ::testing::Values(
        DebounceCase{"first_is_sent", {{0ms, kActive}}, {kActive}},
        DebounceCase{"wake_then_activation_within_a_second", {{0ms, kWake}, {300ms, kActive}}, {kWake}},
        DebounceCase{"activation_a_second_later_is_sent", {{0ms, kWake}, {1000ms, kActive}}, {kWake, kActive}},
        DebounceCase{"just_under_a_second", {{0ms, kWake}, {999ms, kActive}}, {kWake}},
        DebounceCase{"screen_change_burst",
                     {{0ms, kActive}, {100ms, kActive}, {100ms, kActive}, {100ms, kActive}, {100ms, kActive}},
                     {kActive}},
        // Debounced notices do not move the window: measured from the last one sent.
        DebounceCase{"spacing_counts_from_the_last_sent",
                     {{0ms, kActive}, {600ms, kActive}, {600ms, kActive}, {600ms, kActive}},
                     {kActive, kActive}},
        DebounceCase{"two_wakes_far_apart", {{0ms, kWake}, {5000ms, kWake}}, {kWake, kWake}}),
    [](const auto& info) { return std::string(info.param.name); });

// The cases above spell out their gaps in milliseconds, so a change of kInterval has to be matched
// there.
TEST(RecoveryDebounceTest, IntervalIsOneSecond) { EXPECT_EQ(RecoveryDebounce::kInterval, 1000ms); }

// The wall clock may jump back across a sleep; the spacing is measured on the steady clock.
TEST(RecoveryDebounceTest, WallClockJumpDoesNotSilenceNotices) {
  testing::VirtualClock clock;
  QStringList sent;
  // A null redraw is allowed: notify() tests both callbacks before calling them.
  RecoveryDebounce debounce(clock, nullptr, [&sent](const QString& method) { sent << method; });
  debounce.notify(QStringLiteral("onSystemWake"));
  // By the wall clock the second notice would come almost a day before the first, a negative gap
  // that is below kInterval; by the steady clock it comes 1500 ms later and is sent.
  clock.setWallTime(clock.now().addDays(-1));
  clock.advance(1500ms);
  debounce.notify(QStringLiteral("onAppBecomeActive"));
  EXPECT_EQ(sent, (QStringList{QStringLiteral("onSystemWake"), QStringLiteral("onAppBecomeActive")}));
}

}  // namespace
}  // namespace dorvane
