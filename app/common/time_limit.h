#pragma once

// Waits for a task at most a given time on a Clock. When the limit passes first the caller gets TimeLimitError
// and the task's later answer (or error) is dropped; the task itself runs on to its end, since what it waits on
// (an engine request, say) is not cancelled.
//
//   const QStringList directories = co_await withTimeLimit(clock, 3000ms, engine.skillDirectoryList());
#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "common/clock.h"
#include "common/completion.h"

namespace dorvane {

class TimeLimitError : public std::runtime_error {
 public:
  explicit TimeLimitError(std::chrono::milliseconds limit);
};

namespace detail {

// Settles `done` with the task's outcome; runs detached and frees itself at its end.
template <typename T>
QCoro::Task<void> settleWithOutcome(QCoro::Task<T> task, Completion<T> done) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      done.resolve();
    } else {
      done.resolve(co_await task);
    }
  } catch (...) {
    done.fail(std::current_exception());
  }
}

}  // namespace detail

template <typename T>
QCoro::Task<T> withTimeLimit(Clock& clock, std::chrono::milliseconds limit, QCoro::Task<T> task) {
  Completion<T> done;
  std::unique_ptr<AppTimer> timer = clock.createTimer();
  // Settled from the event loop: the waiter, once resumed, destroys the timer that is emitting.
  QObject::connect(timer.get(), &AppTimer::timeout, timer.get(), [done, limit] {
    settleLater([done, limit]() mutable { done.fail(std::make_exception_ptr(TimeLimitError(limit))); });
  });
  timer->setSingleShot(true);
  timer->start(limit);
  detail::settleWithOutcome<T>(std::move(task), done);
  if constexpr (std::is_void_v<T>) {
    co_await done;
  } else {
    co_return co_await done;
  }
}

}  // namespace dorvane
