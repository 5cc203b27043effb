#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <QDateTime>

#include "common/clock.h"

namespace dorvane::testing {

// A Clock whose time moves only when the test says so. advance() fires every timer that falls due on the
// way, in time order (timers due at the same moment in the order they were started), moving the clock to
// each one's due time before it fires, so a timer started by a callback fires in the same advance when it
// is due within it.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));
  ~VirtualClock() override;

  QDateTime now() const override;
  std::chrono::milliseconds steadyTime() const override { return steady_; }
  std::unique_ptr<AppTimer> createTimer() override;

  void advance(std::chrono::milliseconds by);
  // Moves the wall clock only (a user changing the system time); steady time and timers are unaffected.
  void setWallTime(QDateTime wall);

  // Timers started and not yet fired or stopped.
  int activeTimerCount() const;
  // When each of them falls due (steady time), earliest first.
  std::vector<std::chrono::milliseconds> dueTimes() const;
  // Whether one of them falls due at `due` (steady time).
  bool hasTimerDueAt(std::chrono::milliseconds due) const;

 private:
  class Timer;
  friend class Timer;

  void schedule(Timer* timer);
  void unschedule(Timer* timer);
  Timer* nextDue(std::chrono::milliseconds until) const;

  QDateTime wall_start_;
  std::chrono::milliseconds wall_offset_{0};
  std::chrono::milliseconds steady_{0};
  std::uint64_t next_sequence_ = 0;
  std::vector<Timer*> timers_;
};

}  // namespace dorvane::testing
