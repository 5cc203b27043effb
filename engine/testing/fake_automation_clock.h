#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "tools/automation_clock.h"

namespace borvik::testing {

// Where the automation tests' clocks start: 2024-03-01 12:00:00.500 UTC, a Friday.
inline const AutomationClock::TimePoint kAutomationStart{std::chrono::milliseconds(1709294400500)};

// "YYYY-MM-DD HH:MM:SS" read as UTC, plus `ms` milliseconds (a text that does not read fails the test).
AutomationClock::TimePoint UtcAt(const std::string& text, int ms = 0);

// A clock for the automation scheduler that moves only when the test says so. Waits until a deadline end when
// Advance reaches it (or the scheduler is woken); waits for a span still take real time, as they are short.
class FakeAutomationClock : public AutomationClock {
 public:
  explicit FakeAutomationClock(TimePoint now) : now_(now) {}

  TimePoint Now() override;
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                 const std::function<bool()>& wake) override;
  void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds span,
               const std::function<bool()>& wake) override;

  void Set(TimePoint now);
  void Advance(std::chrono::system_clock::duration by);

  // Blocks until the scheduler has begun `count` waits in all (of either kind); false after `timeout`.
  bool WaitForSleeps(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  int sleeps();
  int span_sleeps();
  // The deadline of the most recent WaitUntil.
  TimePoint last_deadline();

 private:
  void WakeWaiters();

  std::mutex mutex_;
  std::condition_variable sleeps_cv_;
  TimePoint now_;
  TimePoint last_deadline_{};
  int sleeps_ = 0;
  int span_sleeps_ = 0;
  std::map<std::condition_variable*, std::mutex*> waiters_;
};

}  // namespace borvik::testing
