#pragma once

// The reply one request waits for, as a coroutine awaitable. The client settles it from its inbox (a reply),
// from a timer (the request's time limit: the fallback result) or at shut-down (an error); whatever comes
// first counts and later outcomes are absorbed. The awaiting coroutines (an engine start may be awaited by a
// second start and by a shut-down at once) are resumed on the GUI thread, in the order they began to wait,
// inside the call that settled it.
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.h"

namespace dorvane {

class PendingReply {
 public:
  PendingReply() = default;
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  bool settled() const { return !std::holds_alternative<std::monostate>(outcome_); }
  // Each returns false, changing nothing, when the reply was settled before.
  bool resolve(nlohmann::json result);
  bool fail(std::exception_ptr error);

  // The timer of the request's time limit; stopped when the reply settles.
  void setTimer(std::unique_ptr<AppTimer> timer) { timer_ = std::move(timer); }

  struct Awaiter {
    std::shared_ptr<PendingReply> reply;
    // The result is moved out, not copied: the reply of a request that only its sender awaits.
    bool takes = false;
    bool await_ready() const noexcept { return reply->settled(); }
    void await_suspend(std::coroutine_handle<> waiter) { reply->waiters_.push_back(waiter); }
    nlohmann::json await_resume() const;
  };

 private:
  void wake();

  std::variant<std::monostate, nlohmann::json, std::exception_ptr> outcome_;
  std::vector<std::coroutine_handle<>> waiters_;
  std::unique_ptr<AppTimer> timer_;
};

// co_await awaitReply(reply) gives the reply's result or throws its error.
inline PendingReply::Awaiter awaitReply(std::shared_ptr<PendingReply> reply) {
  return PendingReply::Awaiter{std::move(reply)};
}
// The same for the one coroutine that awaits the reply: it takes the result without copying it (a long history
// is megabytes of JSON); a later await of the reply finds null.
inline PendingReply::Awaiter takeReply(std::shared_ptr<PendingReply> reply) {
  return PendingReply::Awaiter{std::move(reply), true};
}

}  // namespace dorvane
