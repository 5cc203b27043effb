#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace borvik {

// The automation scheduler's source of time and its way of sleeping. The scheduler reads every time through it
// and sleeps only through it, so a test can move time by hand instead of waiting for minutes to pass.
class AutomationClock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  virtual ~AutomationClock() = default;

  virtual TimePoint Now() = 0;

  // Blocks on `cv`, whose mutex `lock` holds, until `wake` answers true (checked whenever `cv` is notified) or
  // the clock has reached `deadline`.
  virtual void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                         const std::function<bool()>& wake) = 0;

  // As WaitUntil, for a span measured on a steady clock, so that changes of the wall clock do not stretch it.
  virtual void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds span,
                       const std::function<bool()>& wake) = 0;
};

// The system clock and real waits.
class SystemAutomationClock : public AutomationClock {
 public:
  TimePoint Now() override { return std::chrono::system_clock::now(); }

  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                 const std::function<bool()>& wake) override {
    cv.wait_until(lock, deadline, wake);
  }

  void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds span,
               const std::function<bool()>& wake) override {
    cv.wait_for(lock, span, wake);
  }
};

}  // namespace borvik
