#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace dorvane {

// Awaits the first emission of a signal, delivered on a later turn of the event loop as QCoro's signal awaiter
// does. Unlike that awaiter, a second emission before the coroutine resumed (a dialog finished twice, a state
// changed twice in one turn) reaches nothing: QCoro's queued slot would run on the awaiter after the coroutine
// had moved on and freed it. A sender that goes away before it emitted resumes the coroutine too, with no value,
// so the awaiting coroutine never hangs on a dead object.
//
// `Value` is the type of the signal's one argument kept (the first), or void: `co_await FirstEmission<int>(dialog,
// &QDialog::finished)` gives std::optional<int>; `co_await FirstEmission<void>(gate, &Gate::opened)` gives whether
// the signal came (false: the sender was destroyed).
template <typename Value>
class FirstEmission {
  using Kept = std::conditional_t<std::is_void_v<Value>, bool, std::optional<Value>>;

  struct State {
    QMetaObject::Connection emitted;
    QMetaObject::Connection destroyed;
    bool done = false;
    Kept value{};
    std::coroutine_handle<> waiting;

    void finish() {
      done = true;
      QObject::disconnect(emitted);
      QObject::disconnect(destroyed);
      if (waiting) std::exchange(waiting, {}).resume();
    }
  };

 public:
  template <typename Sender, typename Signal>
  FirstEmission(Sender* sender, Signal signal) : state_(std::make_shared<State>()) {
    std::shared_ptr<State> state = state_;
    // Delivered through the application object, so that an emission just before the sender's end still counts.
    state->emitted = QObject::connect(
        sender, signal, QCoreApplication::instance(),
        [state](auto&&... args) {
          if (state->done) return;
          if constexpr (std::is_void_v<Value>) {
            state->value = true;
          } else {
            state->value.emplace(firstOf(std::forward<decltype(args)>(args)...));
          }
          state->finish();
        },
        Qt::QueuedConnection);
    // The sender's destructor is no place to resume a coroutine: the resumption waits for the next turn.
    state->destroyed = QObject::connect(sender, &QObject::destroyed, QCoreApplication::instance(), [state] {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [state] { if (!state->done) state->finish(); }, Qt::QueuedConnection);
    });
  }

  FirstEmission(const FirstEmission&) = delete;
  FirstEmission& operator=(const FirstEmission&) = delete;

  ~FirstEmission() {
    // A coroutine destroyed while it waited leaves a state that a late emission finds done.
    state_->waiting = {};
    state_->done = true;
    QObject::disconnect(state_->emitted);
    QObject::disconnect(state_->destroyed);
  }

  // What the co_await holds: a view of the wait, cheap to copy (QCoro copies what it awaits); the wait itself ends
  // with this object.
  class Awaiter {
   public:
    explicit Awaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
    bool await_ready() const noexcept { return state_->done; }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { state_->waiting = waiting; }
    Kept await_resume() { return std::move(state_->value); }

   private:
    std::shared_ptr<State> state_;
  };

  Awaiter operator co_await() & { return Awaiter(state_); }

 private:
  template <typename First, typename... Rest>
  static Value firstOf(First&& first, Rest&&...) {
    return Value(std::forward<First>(first));
  }

  std::shared_ptr<State> state_;
};

}  // namespace dorvane
