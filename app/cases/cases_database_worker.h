#pragma once

// One thread that runs jobs one after another, in the order they were handed in, and hands each result back to
// the awaiting coroutine's thread. The thread starts with the first job; destroying the worker lets the queued
// jobs finish, then joins the thread.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace dorvane {

namespace detail {
template <typename T>
struct CasesJobOutcome {
  std::optional<T> value;
  std::exception_ptr error;
};
template <>
struct CasesJobOutcome<void> {
  std::exception_ptr error;
};
}  // namespace detail

class CasesDatabaseWorker {
 public:
  CasesDatabaseWorker() = default;
  CasesDatabaseWorker(const CasesDatabaseWorker&) = delete;
  CasesDatabaseWorker& operator=(const CasesDatabaseWorker&) = delete;
  ~CasesDatabaseWorker();

  // Runs `job` on the worker's thread; its exception reaches the awaiting coroutine as it was thrown.
  template <typename Job>
  QCoro::Task<std::invoke_result_t<Job>> run(Job job);
  // Queues `job` without waiting for it; it must not throw.
  void post(std::function<void()> job);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

template <typename Job>
QCoro::Task<std::invoke_result_t<Job>> CasesDatabaseWorker::run(Job job) {
  using T = std::invoke_result_t<Job>;
  using Outcome = detail::CasesJobOutcome<T>;
  auto promise = std::make_shared<QPromise<Outcome>>();
  QFuture<Outcome> future = promise->future();
  post([promise, job = std::move(job)]() mutable {
    Outcome outcome;
    try {
      if constexpr (std::is_void_v<T>) {
        job();
      } else {
        outcome.value = job();
      }
    } catch (...) {
      outcome.error = std::current_exception();
    }
    promise->start();
    promise->addResult(std::move(outcome));
    promise->finish();
  });
  // Named before the co_await: g++ 12 destroys a temporary of a co_await expression twice.
  Outcome outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*outcome.value);
}

}  // namespace dorvane
