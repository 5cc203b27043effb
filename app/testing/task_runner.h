#pragma once

// Runs a coroutine task to its end from a test: the event loop turns until the task has finished or a real-time
// bound has passed (a safety net against a hang, never a timing the test relies on; drive time with a
// VirtualClock). A task that did not finish reports so instead of blocking the test.
//
//   auto created = testing::runTask(client.sessionCreate("Akte", dir));
//   ASSERT_TRUE(created.finished);
//   EXPECT_EQ(created.value(), "…");
#include <chrono>
#include <exception>
#include <functional>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <qcoro/qcorotask.h>

namespace dorvane::testing {

inline constexpr std::chrono::milliseconds kTaskBound{30000};

template <typename T>
struct TaskOutcome {
  bool finished = false;
  std::optional<T> result;
  std::exception_ptr error;

  bool failed() const { return error != nullptr; }
  // The value; throws the task's error, or a runtime_error when it did not finish.
  const T& value() const;
  // The error's message ("" when it succeeded).
  std::string errorText() const;
};

template <>
struct TaskOutcome<void> {
  bool finished = false;
  std::exception_ptr error;

  bool failed() const { return error != nullptr; }
  std::string errorText() const;
};

// A task started now and watched until it ends; keep it alive while the test interacts with what it waits on.
template <typename T>
class RunningTask {
 public:
  explicit RunningTask(QCoro::Task<T> task);
  bool finished() const { return state_->finished; }
  // Turns the event loop until the task ends or `bound` passes.
  const TaskOutcome<T>& wait(std::chrono::milliseconds bound = kTaskBound);
  const TaskOutcome<T>& outcome() const { return *state_; }

 private:
  std::shared_ptr<TaskOutcome<T>> state_;
  QCoro::Task<void> watcher_;
};

// Starts the task and waits for it (see RunningTask::wait).
template <typename T>
TaskOutcome<T> runTask(QCoro::Task<T> task, std::chrono::milliseconds bound = kTaskBound) {
  RunningTask<T> running(std::move(task));
  return running.wait(bound);
}

// Turns the event loop until `condition` holds or `bound` passes; the last answer.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = kTaskBound);
// Lets queued events run (queued calls, deferred deletions).
void processEvents();

// ---- implementation -------------------------------------------------------------------------------------------

std::string describe(const std::exception_ptr& error);

namespace detail {

template <typename T>
QCoro::Task<void> watch(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> state) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
    } else {
      state->result = co_await task;
    }
  } catch (...) {
    state->error = std::current_exception();
  }
  state->finished = true;
}

}  // namespace detail

template <typename T>
const T& TaskOutcome<T>::value() const {
  if (error) std::rethrow_exception(error);
  if (!result) throw std::runtime_error("the task did not finish");
  return *result;
}

template <typename T>
std::string TaskOutcome<T>::errorText() const {
  return describe(error);
}

inline std::string TaskOutcome<void>::errorText() const { return describe(error); }

template <typename T>
RunningTask<T>::RunningTask(QCoro::Task<T> task)
    : state_(std::make_shared<TaskOutcome<T>>()), watcher_(detail::watch<T>(std::move(task), state_)) {}

template <typename T>
const TaskOutcome<T>& RunningTask<T>::wait(std::chrono::milliseconds bound) {
  const auto state = state_;
  waitUntil([state] { return state->finished; }, bound);
  return *state_;
}

}  // namespace dorvane::testing
