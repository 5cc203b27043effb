#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace borvik::sdk {

// Counts the calls that run outside the context mutex (message turns, stops, answers, MCP registrations, the
// end of a session destruction) and remembers which
// sessions have a turn running, so that shut-down can stop those turns and wait for them before it destroys
// what they use. Each call shares it, since a call that outlives a bounded wait still reports its end here.
class ActiveCalls {
 public:
  // Held for the duration of one call; `turn_session_id` names the session of a message turn.
  class Guard {
   public:
    explicit Guard(std::shared_ptr<ActiveCalls> calls, std::string turn_session_id = {})
        : calls_(std::move(calls)), turn_session_id_(std::move(turn_session_id)) {
      std::lock_guard<std::mutex> lock(calls_->mutex_);
      ++calls_->count_;
      if (!turn_session_id_.empty()) ++calls_->turns_[turn_session_id_];
    }
    ~Guard() {
      std::lock_guard<std::mutex> lock(calls_->mutex_);
      if (!turn_session_id_.empty() && --calls_->turns_[turn_session_id_] == 0) {
        calls_->turns_.erase(turn_session_id_);
      }
      if (--calls_->count_ == 0) calls_->idle_.notify_all();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    std::shared_ptr<ActiveCalls> calls_;
    std::string turn_session_id_;
  };

  // The sessions whose message turns are running now.
  std::vector<std::string> RunningTurns() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& [id, count] : turns_) ids.push_back(id);
    return ids;
  }

  // Shut-down has begun: calls still running give up their waits (an MCP handshake, for one) where they can.
  void BeginClosing() { closing_ = true; }
  bool closing() const { return closing_; }

  // True when no call is active, at once or within `limit`.
  bool WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return count_ == 0; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  int count_ = 0;
  std::unordered_map<std::string, int> turns_;
  std::atomic<bool> closing_{false};
};

}  // namespace borvik::sdk
