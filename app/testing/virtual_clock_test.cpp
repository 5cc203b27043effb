/*
 * Drives a VirtualClock through exact steps of time and checks which timers fired, at what steady
 * time, and what the clock then tells. Every test builds its own clock, so steady time starts at
 * zero and no timer carries over. Timers report through their timeout signal, counted by a
 * QSignalSpy or noted by a lambda. The clock is declared before the timers because it keeps plain
 * pointers to them: locals are destroyed in reverse order, so the timers go first.
 */
#include "testing/virtual_clock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace dorvane::testing {
namespace {

using namespace std::chrono_literals;

// The callbacks read steadyTime() while firing, so the list shows the clock standing at each due
// time, not already at the end of the advance.
TEST(VirtualClockTest, FiresDueTimersInTimeOrderAtTheirDueTime) {
  VirtualClock clock;
  std::vector<std::pair<std::string, long long>> fired;
  auto late = clock.createTimer();
  auto early = clock.createTimer();
  auto periodic = clock.createTimer();
  late->setSingleShot(true);
  early->setSingleShot(true);
  QObject::connect(late.get(), &AppTimer::timeout, [&] { fired.emplace_back("late", clock.steadyTime().count()); });
  QObject::connect(early.get(), &AppTimer::timeout,
                   [&] { fired.emplace_back("early", clock.steadyTime().count()); });
  QObject::connect(periodic.get(), &AppTimer::timeout,
                   [&] { fired.emplace_back("tick", clock.steadyTime().count()); });
  late->start(5000ms);
  early->start(1000ms);
  periodic->start(2000ms);

  // A timer due exactly where the advance ends still fires: late at 5000. The periodic one fires
  // at 2000 and 4000, is next due at 6000, and so stays active.
  clock.advance(5000ms);

  const std::vector<std::pair<std::string, long long>> expected = {
      {"early", 1000}, {"tick", 2000}, {"tick", 4000}, {"late", 5000}};
  EXPECT_EQ(fired, expected);
  EXPECT_FALSE(late->isActive());
  EXPECT_TRUE(periodic->isActive());
  EXPECT_EQ(clock.steadyTime(), 5000ms);
}

TEST(VirtualClockTest, TimerStartedByACallbackFiresWithinTheSameAdvance) {
  VirtualClock clock;
  auto first = clock.createTimer();
  auto second = clock.createTimer();
  first->setSingleShot(true);
  second->setSingleShot(true);
  QSignalSpy secondFired(second.get(), &AppTimer::timeout);
  QObject::connect(first.get(), &AppTimer::timeout, [&] { second->start(300ms); });
  first->start(300ms);

  // second starts at 300, when first fires, and is due at 600, counted from that moment and not
  // from the start of the advance: 599 is one short.
  clock.advance(599ms);
  EXPECT_EQ(secondFired.count(), 0);
  clock.advance(1ms);
  EXPECT_EQ(secondFired.count(), 1);
}

TEST(VirtualClockTest, StoppedRestartedAndDestroyedTimersDoNotFire) {
  VirtualClock clock;
  auto restarted = clock.createTimer();
  auto stopped = clock.createTimer();
  restarted->setSingleShot(true);
  QSignalSpy restartedFired(restarted.get(), &AppTimer::timeout);
  QSignalSpy stoppedFired(stopped.get(), &AppTimer::timeout);
  restarted->start(1000ms);
  stopped->start(1000ms);
  {
    auto destroyed = clock.createTimer();
    destroyed->start(10ms);
  }
  clock.advance(900ms);
  // Starting a running timer again replaces its due time: 900 + 1000 = 1900. The next advance
  // passes the old 1000 and ends at 1800 with nothing fired; the last 100 ms reach 1900.
  restarted->start(1000ms);
  stopped->stop();
  clock.advance(900ms);
  EXPECT_EQ(restartedFired.count(), 0);
  clock.advance(100ms);
  EXPECT_EQ(restartedFired.count(), 1);
  EXPECT_EQ(stoppedFired.count(), 0);
  EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST(VirtualClockTest, SingleShotHelperSkipsADestroyedContext) {
  VirtualClock clock;
  int calls = 0;
  auto context = std::make_unique<QObject>();
  clock.singleShot(100ms, context.get(), [&] { ++calls; });
  QObject other;
  clock.singleShot(100ms, &other, [&] { ++calls; });
  // The context goes after its call was scheduled and before it is due, so the single call counted
  // is the one made for other.
  context.reset();
  clock.advance(100ms);
  EXPECT_EQ(calls, 1);
}

TEST(VirtualClockTest, WallTimeMovesWithAdvanceAndCanJump) {
  VirtualClock clock(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
  clock.advance(1500ms);
  EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 3, 1), QTime(12, 0, 1, 500), Qt::UTC));
  // The jump goes backwards on purpose: now() follows it while steady time stays at 1500 ms, and
  // the next advance counts on from the new wall time.
  clock.setWallTime(QDateTime(QDate(2026, 2, 28), QTime(0, 0), Qt::UTC));
  EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 2, 28), QTime(0, 0), Qt::UTC));
  EXPECT_EQ(clock.steadyTime(), 1500ms);
  clock.advance(1000ms);
  EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 2, 28), QTime(0, 0, 1), Qt::UTC));
}

}  // namespace
}  // namespace dorvane::testing
