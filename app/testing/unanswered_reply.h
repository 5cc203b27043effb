#pragma once

// A reply a test left unanswered is failed when the test ends: the coroutine waiting for it would otherwise never
// finish, and its frame would outlive the test (a leak the sanitizer reports).
#include <stdexcept>

#include "common/completion.h"

namespace dorvane::testing {

template <typename T>
void failUnanswered(Completion<T>& reply) {
  reply.fail(std::make_exception_ptr(std::runtime_error("the test ended without an answer")));
}

template <typename Replies, typename Pick>
void failUnanswered(Replies& replies, Pick pick) {
  for (auto& reply : replies) failUnanswered(pick(reply));
}

}  // namespace dorvane::testing
