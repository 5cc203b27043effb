/*
 * Drives the poller with a virtual clock, so delays pass by advancing time and not by waiting. The
 * tests follow a repetition from its ticket to its run, then the ways it can be dropped: a new
 * request, a new search, a cancel, or the end of the poller itself.
 */
#include "cards/detail/task_page_poller.h"

#include <memory>

#include <gtest/gtest.h>

#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;

// Members are destroyed in reverse order, so the poller and its timer go before the clock that
// made the timer.
class TaskPagePollerTest : public ::testing::Test {
 protected:
  void SetUp() override { poller.setClock(clock); }

  testing::VirtualClock clock;
  TaskPagePoller poller{1000ms};
};

TEST_F(TaskPagePollerTest, RepeatsOnceAfterTheDelay) {
  int runs = 0;
  const TaskPagePoller::Ticket ticket = poller.begin();
  poller.repeatLater(ticket, [&] { ++runs; });
  EXPECT_TRUE(poller.hasPendingRepetition());
  // One millisecond short of the delay, to pin the exact moment of the run.
  clock.advance(999ms);
  EXPECT_EQ(runs, 0);
  clock.advance(1ms);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(poller.hasPendingRepetition());
  clock.advance(5000ms);
  EXPECT_EQ(runs, 1);
}

TEST_F(TaskPagePollerTest, ARepetitionThatBeginsAgainKeepsPollingEverySecond) {
  std::vector<std::chrono::milliseconds> at;
  std::function<void()> load = [&] {
    at.push_back(clock.steadyTime());
    const TaskPagePoller::Ticket ticket = poller.begin();
    // The calls at 0, 1000 and 2000 ms ask for another; the fourth at 3000 ms does not, so no
    // timer is left active.
    if (at.size() < 4) poller.repeatLater(ticket, load);
  };
  load();
  clock.advance(10s);
  EXPECT_EQ(at, (std::vector<std::chrono::milliseconds>{0ms, 1000ms, 2000ms, 3000ms}));
  EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST_F(TaskPagePollerTest, ANewRequestOrSearchOrCancelDropsThePendingRepetition) {
  struct Case {
    const char* what;
    std::function<void(TaskPagePoller&)> interrupt;
  };
  const Case cases[] = {
      {"begin", [](TaskPagePoller& p) { p.begin(); }},
      {"restart", [](TaskPagePoller& p) { p.restart(); }},
      {"cancel", [](TaskPagePoller& p) { p.cancel(); }},
  };
  for (const Case& c : cases) {
    int runs = 0;
    // Takes a fresh ticket per row, because the "restart" row makes earlier ones stale.
    poller.repeatLater(poller.begin(), [&] { ++runs; });
    c.interrupt(poller);
    EXPECT_FALSE(poller.hasPendingRepetition()) << c.what;
    clock.advance(2s);
    EXPECT_EQ(runs, 0) << c.what;
  }
}

TEST_F(TaskPagePollerTest, TicketsOfAnEarlierSearchAreNoLongerCurrent) {
  const TaskPagePoller::Ticket first = poller.begin();
  const TaskPagePoller::Ticket sameSearch = poller.begin();
  EXPECT_TRUE(first.isCurrent());
  EXPECT_TRUE(sameSearch.isCurrent());
  poller.restart();
  EXPECT_FALSE(first.isCurrent());
  EXPECT_FALSE(sameSearch.isCurrent());
  // A reply of the old search that asks for a repetition gets none.
  int runs = 0;
  poller.repeatLater(first, [&] { ++runs; });
  EXPECT_FALSE(poller.hasPendingRepetition());
  clock.advance(2s);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(poller.begin().isCurrent());
}

TEST_F(TaskPagePollerTest, TicketsOutliveThePollerAndThenAreStale) {
  auto owned = std::make_unique<TaskPagePoller>(1000ms);
  owned->setClock(clock);
  int runs = 0;
  const TaskPagePoller::Ticket ticket = owned->begin();
  owned->repeatLater(ticket, [&] { ++runs; });
  // Destroys the poller while its repetition is still pending.
  owned.reset();
  EXPECT_FALSE(ticket.isCurrent());
  clock.advance(2s);
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(TaskPagePoller::Ticket().isCurrent());
}

}  // namespace
}  // namespace dorvane
