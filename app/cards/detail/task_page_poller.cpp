/*
 * Decides whether a delayed page request may still run. The generation is a shared integer that
 * tickets hold weakly and compare with their own copy, so raising it or destroying the poller
 * makes them stale. repeatLater() stores the callback with its ticket and starts the timer; fire()
 * checks that ticket again before running the callback.
 */
#include "cards/detail/task_page_poller.h"

#include <stdexcept>
#include <utility>

#include "common/clock.h"

namespace dorvane {

bool TaskPagePoller::Ticket::isCurrent() const {
  const std::shared_ptr<const int> live = live_.lock();
  return live && *live == generation_;
}

TaskPagePoller::TaskPagePoller(std::chrono::milliseconds delay) : delay_(delay) {}

TaskPagePoller::~TaskPagePoller() = default;

void TaskPagePoller::setClock(Clock& clock) {
  if (clock_ == &clock) return;
  cancel();
  // The timer belongs to the old clock; repeatLater() creates one from the new clock when it is
  // next needed.
  timer_.reset();
  clock_ = &clock;
}

void TaskPagePoller::restart() {
  cancel();
  // Tickets see this at once, as they share the integer.
  ++*live_;
}

TaskPagePoller::Ticket TaskPagePoller::begin() {
  cancel();
  return Ticket(live_, *live_);
}

void TaskPagePoller::repeatLater(const Ticket& ticket, std::function<void()> repeat) {
  if (!ticket.isCurrent()) return;
  if (!clock_) throw std::logic_error("TaskPagePoller::repeatLater needs a clock");
  if (!timer_) {
    timer_ = clock_->createTimer();
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &AppTimer::timeout, timer_.get(), [this] { fire(); });
  }
  pending_ = std::move(repeat);
  pendingTicket_ = ticket;
  timer_->start(delay_);
}

void TaskPagePoller::cancel() {
  if (timer_) timer_->stop();
  pending_ = nullptr;
  pendingTicket_ = Ticket();
}

bool TaskPagePoller::hasPendingRepetition() const { return pending_ != nullptr; }

void TaskPagePoller::fire() {
  // Taken out first: the repetition begins a request, which cancels (and may set) the pending one.
  std::function<void()> repeat = std::exchange(pending_, nullptr);
  const Ticket ticket = std::exchange(pendingTicket_, Ticket());
  if (repeat && ticket.isCurrent()) repeat();
}

}  // namespace dorvane
