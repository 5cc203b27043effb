#pragma once

// Runs asynchronous operations one after another, in the order they were handed in. Each caller gets its own
// operation's result or error; a failing operation neither stops the queue nor reaches anyone else. An
// operation handed in while none is running starts at once, inside the call.
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include <qcoro/qcorotask.h>

#include "common/completion.h"

namespace dorvane {

class SerialTaskQueue {
 public:
  SerialTaskQueue() = default;
  SerialTaskQueue(const SerialTaskQueue&) = delete;
  SerialTaskQueue& operator=(const SerialTaskQueue&) = delete;
  // Operations still waiting fail with std::runtime_error; a running one finishes on its own.
  ~SerialTaskQueue();

  template <typename T>
  QCoro::Task<T> run(std::function<QCoro::Task<T>()> operation);

  // Completes when every operation handed in before the call has finished.
  QCoro::Task<void> drain();

  bool isIdle() const { return !pumping_ && pending_.empty(); }

 private:
  struct Item {
    std::function<QCoro::Task<void>()> start;
    std::function<void(std::exception_ptr)> abandon;
  };

  template <typename T>
  static QCoro::Task<void> settle(std::function<QCoro::Task<T>()> operation, Completion<T> done);
  template <typename T>
  static QCoro::Task<T> await(Completion<T> done);
  void push(Item item);
  static QCoro::Task<void> pump(SerialTaskQueue* queue, std::shared_ptr<bool> alive);

  std::deque<Item> pending_;
  bool pumping_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

template <typename T>
QCoro::Task<void> SerialTaskQueue::settle(std::function<QCoro::Task<T>()> operation, Completion<T> done) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await operation();
      done.resolve();
    } else {
      done.resolve(co_await operation());
    }
  } catch (...) {
    done.fail(std::current_exception());
  }
}

template <typename T>
QCoro::Task<T> SerialTaskQueue::await(Completion<T> done) {
  if constexpr (std::is_void_v<T>) {
    co_await done;
  } else {
    co_return co_await done;
  }
}

template <typename T>
QCoro::Task<T> SerialTaskQueue::run(std::function<QCoro::Task<T>()> operation) {
  Completion<T> done;
  push(Item{[operation = std::move(operation), done] { return settle<T>(operation, done); },
            [done](std::exception_ptr error) mutable { done.fail(std::move(error)); }});
  return await<T>(done);
}

}  // namespace dorvane
