/*
 * Replays short scripts of termination requests and "exitApp" steps against a fresh gate, and
 * compares the answer to each request and the number of announcements.
 */
#include "termination_gate.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dorvane {
namespace {

// 'r': a termination request, answered 'y' (granted) or 'n' (refused); 'x': the application's "exitApp".
struct GateCase {
  const char* name;
  std::string steps;
  std::string answers;  // one letter a request
  int announcements;
};

class TerminationGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(TerminationGateTest, AnnouncesOnceAndGrantsOnlyAfterExitApp) {
  const GateCase& c = GetParam();
  int announced = 0;
  TerminationGate gate([&announced] { ++announced; });
  std::string answers;
  for (char step : c.steps) {
    if (step == 'x') {
      gate.allowTermination();
    } else {
      // Only a request adds a letter, so `answers` is shorter than `steps` by the number of 'x'
      // steps.
      answers += gate.requestTermination() ? 'y' : 'n';
    }
  }
  EXPECT_EQ(answers, c.answers);
  EXPECT_EQ(announced, c.announcements);
}

// In "rxr" the first request is refused and announced, 'x' opens the gate and the second request
// is granted: "ny" with 1 announcement. In "xr" nothing is ever refused, so the count stays 0.
INSTANTIATE_TEST_SUITE_P(
    Requests, TerminationGateTest,
    ::testing::Values(GateCase{"one", "r", "n", 1},                     //
                      GateCase{"two_before_the_app_reacts", "rr", "nn", 1},
                      GateCase{"many", "rrrrr", "nnnnn", 1},
                      GateCase{"exit_app_then_request", "rxr", "ny", 1},
                      GateCase{"exit_app_first_sends_nothing", "xr", "y", 0},
                      GateCase{"granted_for_good", "rrxrr", "nnyy", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvane
