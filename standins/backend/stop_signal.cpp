/*
 * Holds a one-way flag: raising it wakes waiting threads and runs the subscribed callbacks, and
 * later waits return false at once.
 */
#include "stop_signal.h"

#include <vector>

namespace dorvane::standin {

bool StopSignal::WaitFor(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !raised_cv_.wait_for(lock, duration, [this] { return raised_; });
}

void StopSignal::Raise() {
  std::vector<std::function<void()>> to_call;
  {
    std::lock_guard lock(mutex_);
    if (raised_) return;
    raised_ = true;
    for (auto& [id, callback] : subscribers_) to_call.push_back(callback);
  }
  raised_cv_.notify_all();
  // Called with the mutex released, so a callback may use this object without deadlock.
  for (auto& callback : to_call) callback();
}

bool StopSignal::raised() const {
  std::lock_guard lock(mutex_);
  return raised_;
}

int StopSignal::Subscribe(std::function<void()> on_stop) {
  std::unique_lock lock(mutex_);
  if (raised_) {
    lock.unlock();
    on_stop();
    // Ids start at 1, so unsubscribing 0 removes nothing.
    return 0;
  }
  const int id = next_id_++;
  subscribers_[id] = std::move(on_stop);
  return id;
}

void StopSignal::Unsubscribe(int id) {
  std::lock_guard lock(mutex_);
  subscribers_.erase(id);
}

}  // namespace dorvane::standin
