#pragma once

// Runs blocking or long work (hashing, unpacking, file trees, building a long history) on Qt's thread pool and
// awaits it on the calling thread. An exception of the work reaches the awaiting coroutine as it was thrown. Pass
// the work as a named lambda (std::move(work)), never as a temporary inside the co_await: see the note in the body.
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
}  // namespace detail

template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> runOffThread(Work work) {
  using T = std::invoke_result_t<Work>;
  using Outcome = detail::OffThreadOutcome<T>;
  // Every temporary is named before the co_await: g++ 12 destroys a closure (or aggregate) temporary of a
  // co_await expression twice.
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
  Outcome outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*outcome.value);
}

}  // namespace dorvane
