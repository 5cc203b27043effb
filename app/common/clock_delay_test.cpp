/*
 * Checks on a virtual clock that delayFor() ends at its delay or with its context.
 */
#include "common/clock_delay.h"

#include <gtest/gtest.h>

#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;

TEST(ClockDelayTest, EndsAfterTheDelayOrWithItsContext) {
  testing::VirtualClock clock;
  QObject context;
  testing::RunningTask<void> waiting(delayFor(clock, 10s, &context));
  // One millisecond short of 10 s, so the wait must still hold.
  clock.advance(9999ms);
  testing::processEvents();
  EXPECT_FALSE(waiting.finished());
  clock.advance(1ms);
  EXPECT_TRUE(waiting.wait(5s).finished);

  auto doomed = std::make_unique<QObject>();
  testing::RunningTask<void> cut(delayFor(clock, 10s, doomed.get()));
  testing::processEvents();
  EXPECT_FALSE(cut.finished());
  // The clock stands still here, so only the context's end finishes this wait.
  doomed.reset();
  EXPECT_TRUE(cut.wait(5s).finished);
  EXPECT_EQ(clock.activeTimerCount(), 0);
}

}  // namespace
}  // namespace dorvane
