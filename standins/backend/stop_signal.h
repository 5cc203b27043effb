#pragma once

// Lets waits inside request handlers (test delays, a relay waiting for its upstream) end at once when the server
// stops, so stopping never waits for them.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace dorvane::standin {

class StopSignal {
 public:
  // Waits `duration`; false when the signal was raised before it passed.
  bool WaitFor(std::chrono::milliseconds duration);
  void Raise();
  bool raised() const;

  // `on_stop` runs once when the signal is raised (at once when it already was), until unsubscribed.
  int Subscribe(std::function<void()> on_stop);
  void Unsubscribe(int id);

 private:
  mutable std::mutex mutex_;
  std::condition_variable raised_cv_;
  bool raised_ = false;
  int next_id_ = 1;
  std::map<int, std::function<void()>> subscribers_;
};

}  // namespace dorvane::standin
