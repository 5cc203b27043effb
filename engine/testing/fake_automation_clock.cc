/*
 * Keeps a settable time and a list of the threads waiting for a deadline, so that a test can move
 * time and have those waits checked again. Each wait is counted before it blocks, which lets a
 * test wait for the scheduler to go to sleep before it moves the clock. The clock's own mutex is
 * taken inside a waiter's mutex, never the other way round.
 */
#include "testing/fake_automation_clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <utility>
#include <vector>

namespace borvik::testing {

AutomationClock::TimePoint UtcAt(const std::string& text, int ms) {
  std::tm tm{};
  EXPECT_NE(strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm), nullptr) << text;
  // timegm reads the fields as UTC, so the result does not depend on the machine's time zone.
  return std::chrono::system_clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(ms);
}

AutomationClock::TimePoint FakeAutomationClock::Now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void FakeAutomationClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                                    const std::function<bool()>& wake) {
  {
    std::lock_guard guard(mutex_);
    waiters_[&cv] = lock.mutex();
    last_deadline_ = deadline;
    ++sleeps_;
  }
  sleeps_cv_.notify_all();
  // The check runs with the caller's lock held and takes mutex_ inside Now(), so mutex_ must be
  // free here.
  cv.wait(lock, [&] { return wake() || Now() >= deadline; });
  std::lock_guard guard(mutex_);
  waiters_.erase(&cv);
}

void FakeAutomationClock::WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                  std::chrono::milliseconds span, const std::function<bool()>& wake) {
  {
    std::lock_guard guard(mutex_);
    ++sleeps_;
    ++span_sleeps_;
  }
  sleeps_cv_.notify_all();
  cv.wait_for(lock, span, wake);
}

void FakeAutomationClock::Set(TimePoint now) {
  {
    std::lock_guard guard(mutex_);
    now_ = now;
  }
  WakeWaiters();
}

void FakeAutomationClock::Advance(std::chrono::system_clock::duration by) {
  {
    std::lock_guard guard(mutex_);
    now_ += by;
  }
  WakeWaiters();
}

void FakeAutomationClock::WakeWaiters() {
  std::vector<std::pair<std::condition_variable*, std::mutex*>> waiters;
  {
    std::lock_guard guard(mutex_);
    // Works on a copy, because locking a waiter's mutex while holding mutex_ could deadlock with a
    // waiter that is reading the time.
    waiters.assign(waiters_.begin(), waiters_.end());
  }
  // Taking the waiter's mutex orders this wake after its check of the time, so the wake cannot be lost.
  for (auto [cv, mutex] : waiters) {
    { std::lock_guard guard(*mutex); }
    cv->notify_all();
  }
}

bool FakeAutomationClock::WaitForSleeps(int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return sleeps_cv_.wait_for(lock, timeout, [&] { return sleeps_ >= count; });
}

int FakeAutomationClock::sleeps() {
  std::lock_guard guard(mutex_);
  return sleeps_;
}

int FakeAutomationClock::span_sleeps() {
  std::lock_guard guard(mutex_);
  return span_sleeps_;
}

AutomationClock::TimePoint FakeAutomationClock::last_deadline() {
  std::lock_guard guard(mutex_);
  return last_deadline_;
}

}  // namespace borvik::testing
