#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace borvik {

// Where a tool thread waits for the user's answer to one of its calls (an approval, a reply to a question) and
// the thread serving the user interface hands that answer over. A wait goes through four steps: register the
// request under its tool call id, announce it, wait for an answer (or a stop, or a time limit), erase it. Any
// thread may call any member.
template <typename Request, typename Answer>
class Rendezvous {
 public:
  // Waits poll in slices of this length, so a stop is noticed even when nobody notifies.
  static constexpr std::chrono::milliseconds kWaitSlice{200};

  // Which of two answers to one request counts.
  enum class Keep { kFirst, kLast };
  enum class Handed { kTaken, kNotPending, kAlreadyAnswered };

  // Registers `request` under `id`; false, and nothing changed, when a request with that id is pending. A stale
  // answer never satisfies a new request.
  bool Register(const std::string& id, Request request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_.emplace(id, std::move(request)).second) return false;
    answers_.erase(id);
    return true;
  }

  // Runs `announce` (may be empty) without the lock, so it may answer at once. When it throws, the request is
  // erased before the exception passes on: nobody will answer a request that was never shown, and a record left
  // behind would refuse its id forever.
  void Announce(const std::string& id, const std::function<void()>& announce) {
    if (!announce) return;
    try {
      announce();
    } catch (...) {
      Erase(id);
      throw;
    }
  }

  // Blocks until `decide` returns a value, then erases the request and its answer and returns that value.
  // `decide` runs with the lock held, at once and after every notification or slice (never sleeping past
  // `deadline`); it gets the request (null once it was removed) and its answer (null until one was handed over).
  // When `decide` throws, the request and its answer are erased before the exception passes on.
  template <typename Decide>
  auto Wait(const std::string& id, Decide&& decide,
            std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max())
      -> typename std::invoke_result_t<Decide&, const Request*, Answer*>::value_type {
    std::unique_lock<std::mutex> lock(mutex_);
    struct EraseOnExit {
      Rendezvous& rendezvous;
      const std::string& id;
      ~EraseOnExit() { rendezvous.EraseLocked(id); }
    } erase_on_exit{*this, id};
    for (;;) {
      const auto request = pending_.find(id);
      const auto answer = answers_.find(id);
      auto decided = decide(request == pending_.end() ? nullptr : &request->second,
                            answer == answers_.end() ? nullptr : &answer->second);
      if (decided) return std::move(*decided);
      const auto now = std::chrono::steady_clock::now();
      cv_.wait_until(lock, deadline - now > kWaitSlice ? now + kWaitSlice : deadline);
    }
  }

  // Hands `answer` to the pending request `id` and wakes its wait. `on_taken` (may be empty) runs with the lock
  // held once the answer is kept, e.g. to log it with the request's details.
  Handed Hand(const std::string& id, Answer answer, Keep keep,
              const std::function<void(const Request&, const Answer&)>& on_taken = {}) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto request = pending_.find(id);
      if (request == pending_.end()) return Handed::kNotPending;
      auto [kept, inserted] = answers_.try_emplace(id, std::move(answer));
      if (!inserted) {
        if (keep == Keep::kFirst) return Handed::kAlreadyAnswered;
        kept->second = std::move(answer);
      }
      if (on_taken) on_taken(request->second, kept->second);
    }
    cv_.notify_all();
    return Handed::kTaken;
  }

  // Removes the request `id` and its answer; a wait on it sees the request gone.
  void Erase(const std::string& id) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      EraseLocked(id);
    }
    cv_.notify_all();
  }

 private:
  void EraseLocked(const std::string& id) {
    pending_.erase(id);
    answers_.erase(id);
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::unordered_map<std::string, Request> pending_;
  std::unordered_map<std::string, Answer> answers_;
};

}  // namespace borvik
