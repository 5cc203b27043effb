#pragma once

// A one-shot result that coroutines can wait for: whoever produces it calls resolve() or fail() once, and every
// coroutine that awaits it (before or after) gets the value or the error. Copies share the same result, so the
// producer and the waiters each hold one. Waiters are resumed in the order they started waiting, inside the
// call that settled the result, on the thread that settled it (the GUI thread throughout the application).
//
//   Completion<int> done;
//   ... later: done.resolve(42);
//   int value = co_await done;
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace dorvane {

namespace detail {

template <typename T>
struct CompletionValue {
  std::optional<T> value;
};
template <>
struct CompletionValue<void> {};

template <typename T>
struct CompletionState : CompletionValue<T> {
  bool settled = false;
  std::exception_ptr error;
  std::vector<std::coroutine_handle<>> waiters;

  void wake() {
    // A resumed waiter may wait again or drop the last copy; work from a local list.
    std::vector<std::coroutine_handle<>> ready = std::move(waiters);
    waiters.clear();
    for (std::coroutine_handle<> waiter : ready) waiter.resume();
  }
};

}  // namespace detail

template <typename T>
class Completion {
 public:
  Completion() : state_(std::make_shared<detail::CompletionState<T>>()) {}

  bool isSettled() const { return state_->settled; }

  // Each returns false, changing nothing, when the result was settled before.
  template <typename U = T>
    requires(!std::is_void_v<U>)
  bool resolve(U value) {
    if (state_->settled) return false;
    state_->value = std::move(value);
    return settle();
  }
  template <typename U = T>
    requires std::is_void_v<U>
  bool resolve() {
    if (state_->settled) return false;
    return settle();
  }
  bool fail(std::exception_ptr error) {
    if (state_->settled) return false;
    state_->error = std::move(error);
    return settle();
  }

  struct Awaiter {
    std::shared_ptr<detail::CompletionState<T>> state;
    bool await_ready() const noexcept { return state->settled; }
    void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
    T await_resume() const {
      if (state->error) std::rethrow_exception(state->error);
      if constexpr (!std::is_void_v<T>) return *state->value;
    }
  };
  Awaiter operator co_await() const { return Awaiter{state_}; }

 private:
  bool settle() {
    const auto keep = state_;
    keep->settled = true;
    keep->wake();
    return true;
  }

  std::shared_ptr<detail::CompletionState<T>> state_;
};

// Runs `settle` from the event loop, on the application object: for settling a Completion from inside an
// object's own signal, since the resumed waiter may delete that object, which must not happen while its signal
// is being emitted.
void settleLater(std::function<void()> settle);

}  // namespace dorvane
