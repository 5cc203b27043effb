/*
 * Keeps time that moves only when a test calls advance(), which fires the due timers one by one on
 * the caller's thread. Running timers register themselves in timers_, which does not own them, and
 * leave it when stopped or destroyed. Timers follow the steady time; now() adds the start time and
 * a wall offset to it.
 */
#include "testing/virtual_clock.h"

#include <algorithm>

namespace dorvane::testing {

class VirtualClock::Timer final : public AppTimer {
 public:
  explicit Timer(VirtualClock* clock) : clock_(clock) {}
  ~Timer() override {
    if (clock_) clock_->unschedule(this);
  }

  // Starting a running timer again replaces its due time and gives it a new sequence number, but
  // does not list it twice.
  void start(std::chrono::milliseconds interval) override {
    interval_ = std::max(interval, std::chrono::milliseconds(0));
    due_ = clock_->steady_ + interval_;
    sequence_ = clock_->next_sequence_++;
    active_ = true;
    clock_->schedule(this);
  }
  void stop() override {
    active_ = false;
    clock_->unschedule(this);
  }
  bool isActive() const override { return active_; }
  void setSingleShot(bool singleShot) override { single_shot_ = singleShot; }
  bool isSingleShot() const override { return single_shot_; }

  // The timer's state is settled before timeout() is emitted, so a slot may stop or restart it
  // without being overruled. The next due time counts from the last one: with an interval of 100
  // started at 0, advancing by 250 fires at 100 and 200 and leaves 300 due.
  void fire() {
    if (single_shot_) {
      stop();
    } else {
      // A zero interval would fire forever within one advance; treat it as the smallest step.
      due_ += std::max(interval_, std::chrono::milliseconds(1));
      sequence_ = clock_->next_sequence_++;
    }
    emit timeout();
  }

  VirtualClock* clock_;
  std::chrono::milliseconds interval_{0};
  std::chrono::milliseconds due_{0};
  std::uint64_t sequence_ = 0;
  bool active_ = false;
  bool single_shot_ = false;
};

VirtualClock::VirtualClock(QDateTime start) : wall_start_(std::move(start)) {}

VirtualClock::~VirtualClock() {
  // Timers may outlive the clock in a test's teardown; they must not reach back into it.
  for (Timer* timer : timers_) timer->clock_ = nullptr;
}

QDateTime VirtualClock::now() const { return wall_start_.addMSecs((steady_ + wall_offset_).count()); }

std::unique_ptr<AppTimer> VirtualClock::createTimer() { return std::make_unique<Timer>(this); }

void VirtualClock::schedule(Timer* timer) {
  if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) timers_.push_back(timer);
}

void VirtualClock::unschedule(Timer* timer) { std::erase(timers_, timer); }

// The earliest due time wins, and among equal ones the timer started or rearmed first. A timer due
// exactly at `until` counts as due.
VirtualClock::Timer* VirtualClock::nextDue(std::chrono::milliseconds until) const {
  Timer* next = nullptr;
  for (Timer* timer : timers_) {
    if (timer->due_ > until) continue;
    if (!next || timer->due_ < next->due_ ||
        (timer->due_ == next->due_ && timer->sequence_ < next->sequence_)) {
      next = timer;
    }
  }
  return next;
}

void VirtualClock::advance(std::chrono::milliseconds by) {
  const std::chrono::milliseconds until = steady_ + std::max(by, std::chrono::milliseconds(0));
  // The next timer is looked up afresh after each firing, because a slot may start, stop or
  // destroy timers. One started by a slot still fires in this advance if it falls due by `until`.
  while (Timer* timer = nextDue(until)) {
    steady_ = std::max(steady_, timer->due_);
    timer->fire();
  }
  steady_ = until;
}

// Only the offset changes, so no timer fires or moves. With an offset of 3 hours and now() at
// 15:00, setting 11:00 gives -4 + 3 = -1 hour.
void VirtualClock::setWallTime(QDateTime wall) {
  wall_offset_ = std::chrono::milliseconds(now().msecsTo(wall)) + wall_offset_;
}

int VirtualClock::activeTimerCount() const { return static_cast<int>(timers_.size()); }

// These are points on the steady time, not intervals left to wait; timers due together appear once
// each.
std::vector<std::chrono::milliseconds> VirtualClock::dueTimes() const {
  std::vector<std::chrono::milliseconds> due;
  for (const Timer* timer : timers_) due.push_back(timer->due_);
  std::sort(due.begin(), due.end());
  return due;
}

bool VirtualClock::hasTimerDueAt(std::chrono::milliseconds due) const {
  return std::any_of(timers_.begin(), timers_.end(), [due](const Timer* timer) { return timer->due_ == due; });
}

}  // namespace dorvane::testing
