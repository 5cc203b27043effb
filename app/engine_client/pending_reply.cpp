#include "engine_client/pending_reply.h"

#include <utility>

namespace dorvane {

bool PendingReply::resolve(nlohmann::json result) {
  if (settled()) return false;
  outcome_ = std::move(result);
  wake();
  return true;
}

bool PendingReply::fail(std::exception_ptr error) {
  if (settled()) return false;
  outcome_ = std::move(error);
  wake();
  return true;
}

void PendingReply::wake() {
  if (timer_ != nullptr) timer_->stop();
  // Taken first: a resumed coroutine may drop its hold of the reply, or wait on it again.
  for (std::coroutine_handle<> waiter : std::exchange(waiters_, {})) waiter.resume();
}

nlohmann::json PendingReply::Awaiter::await_resume() const {
  if (auto* error = std::get_if<std::exception_ptr>(&reply->outcome_)) std::rethrow_exception(*error);
  auto& result = std::get<nlohmann::json>(reply->outcome_);
  if (takes) return std::move(result);
  return result;
}

}  // namespace dorvane
