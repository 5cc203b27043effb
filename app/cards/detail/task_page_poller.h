#pragma once

// The request bookkeeping of a panel that pages through a backend search task which may still be running: a
// generation that a new search raises (so replies and repetitions of older searches are dropped), and at most one
// pending repetition of a page request, fired by a one-shot timer of the given Clock after a fixed delay.
//
//   const TaskPagePoller::Ticket ticket = poller_.begin();   // cancels a pending repetition
//   Page page = co_await ResultCardDetailApi::fetchCases(...);
//   if (!ticket.isCurrent()) co_return;                        // a newer search started, or the panel went
//   if (isTaskInProgress(page.status)) poller_.repeatLater(ticket, [this] { loadPage(...); });
#include <chrono>
#include <functional>
#include <memory>

namespace dorvane {

class AppTimer;
class Clock;

class TaskPagePoller {
 public:
  // What one request remembers of the search it belongs to. Stays valid after the poller is gone: it is then no
  // longer current.
  class Ticket {
   public:
    Ticket() = default;
    bool isCurrent() const;
    int generation() const { return generation_; }

   private:
    friend class TaskPagePoller;
    Ticket(std::weak_ptr<const int> live, int generation) : live_(std::move(live)), generation_(generation) {}
    std::weak_ptr<const int> live_;
    int generation_ = -1;
  };

  explicit TaskPagePoller(std::chrono::milliseconds delay);
  ~TaskPagePoller();
  TaskPagePoller(const TaskPagePoller&) = delete;
  TaskPagePoller& operator=(const TaskPagePoller&) = delete;

  // The clock whose timers run the repetitions; needed before repeatLater().
  void setClock(Clock& clock);
  std::chrono::milliseconds delay() const { return delay_; }

  // Starts a new search: cancels the pending repetition and raises the generation, so every earlier ticket
  // stops being current.
  void restart();
  // Starts one request of the current search: cancels the pending repetition and returns its ticket.
  Ticket begin();
  // Runs `repeat` after the delay, once, unless `ticket` has stopped being current by then or another
  // request has begun (either cancels it). Replaces a pending repetition. Ignored for a ticket no longer current.
  void repeatLater(const Ticket& ticket, std::function<void()> repeat);
  // Cancels the pending repetition (the panel leaves the screen); the generation stays.
  void cancel();

  bool hasPendingRepetition() const;
  int generation() const { return *live_; }

 private:
  void fire();

  std::chrono::milliseconds delay_;
  Clock* clock_ = nullptr;
  std::shared_ptr<int> live_ = std::make_shared<int>(0);
  std::unique_ptr<AppTimer> timer_;
  std::function<void()> pending_;
  Ticket pendingTicket_;
};

}  // namespace dorvane
