/*
 * Races a task against a 3000 ms limit on a virtual clock. Each case stops 1 ms short of its
 * moment, where the wait must still be open, then steps onto it and settles the task.
 */
#include "common/time_limit.h"

#include <gtest/gtest.h>

#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;

// The test keeps its own `answer` and settles it from outside.
QCoro::Task<int> answerOf(Completion<int> answer) { co_return co_await answer; }

struct TimeLimitCase {
  const char* name;
  std::chrono::milliseconds settleAfter;  // when the awaited task settles
  bool settleWithError;
  bool expectValue;
  std::string expectedError;  // "" with a value
};

TEST(TimeLimitTest, TheTaskOrTheLimitWhicheverComesFirst) {
  const TimeLimitCase cases[] = {
      {"answer just in time", 2999ms, false, true, ""},
      {"error just in time", 2999ms, true, false, "refused"},
      {"answer too late", 3000ms, false, false, "timed out after 3000 ms"},
      {"error too late", 3000ms, true, false, "timed out after 3000 ms"},
  };
  for (const TimeLimitCase& row : cases) {
    SCOPED_TRACE(row.name);
    testing::VirtualClock clock;
    Completion<int> answer;
    testing::RunningTask<int> waiting(withTimeLimit(clock, 3000ms, answerOf(answer)));
    clock.advance(row.settleAfter - 1ms);
    testing::processEvents();
    ASSERT_FALSE(waiting.finished());
    clock.advance(1ms);
    // The limit's failure is settled from the event loop, so it must be delivered here; otherwise
    // the late answer at 3000 ms would get in first.
    testing::processEvents();
    // Settling after the limit reaches nobody.
    if (row.settleWithError) {
      answer.fail(std::make_exception_ptr(std::runtime_error("refused")));
    } else {
      answer.resolve(7);
    }
    const auto& outcome = waiting.wait();
    ASSERT_TRUE(outcome.finished);
    if (row.expectValue) {
      EXPECT_EQ(outcome.value(), 7);
    } else {
      EXPECT_EQ(outcome.errorText(), row.expectedError);
    }
    // The timer must be gone even when the answer came before the limit.
    EXPECT_EQ(clock.activeTimerCount(), 0);
  }
}

}  // namespace
}  // namespace dorvane
