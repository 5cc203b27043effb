#pragma once

// Runs blocking or long work (hashing, unpacking, file trees, building a long history) on Qt's thread pool and
// awaits it on the calling thread. An exception of the work reaches the awaiting coroutine as it was thrown.
//
// In a coroutine, make the task in a statement of its own and await it after:
//   auto task = runOffThread([...] { ... });
//   T result = co_await task;
// Never pass the lambda as a temporary inside the co_await (g++ 12 destroys a closure or aggregate temporary of a
// co_await expression twice), and keep no named lambda in the coroutine (its frame would hold a type of no
// linkage, which the unity batches report). For the same reason the work returns a type with linkage, not one of
// an anonymous namespace.
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace dorvane {

namespace detail {
template <typename T>
struct OffThreadOutcome {
  std::optional<T> value;
  std::exception_ptr error;
};
template <>
struct OffThreadOutcome<void> {
  std::exception_ptr error;
};

// The coroutine half of runOffThread. Its frame holds only the future, never the caller's work: a frame holding a
// lambda is a type with linkage holding one without, which g++ reports in the combined build.
template <typename T>
QCoro::Task<T> awaitOffThread(QFuture<OffThreadOutcome<T>> future) {
  OffThreadOutcome<T> outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*outcome.value);
}
}  // namespace detail

// Hands the work to the pool at once; the returned task completes on the calling thread.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> runOffThread(Work work) {
  using T = std::invoke_result_t<Work>;
  using Outcome = detail::OffThreadOutcome<T>;
  QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() mutable {
    Outcome result;
    try {
      if constexpr (std::is_void_v<T>) {
        work();
      } else {
        result.value = work();
      }
    } catch (...) {
      result.error = std::current_exception();
    }
    return result;
  });
  return detail::awaitOffThread<T>(std::move(future));
}

}  // namespace dorvane
