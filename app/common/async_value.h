#pragma once

#include <optional>
#include <utility>

#include <QString>

namespace dorvane {

// The state of a value that is loaded asynchronously: whether a load is running, the last value loaded and
// the last error. A refresh keeps the previous value (and error) visible until it ends; a failed load keeps
// the previous value, so a screen can go on showing it beside the error.
//
// Immutable: each transition returns a new state.
template <typename T>
class AsyncValue {
 public:
  // Nothing loaded yet and a first load running.
  AsyncValue() = default;

  static AsyncValue ofValue(T value) {
    AsyncValue state;
    state.loading_ = false;
    state.value_ = std::move(value);
    return state;
  }
  static AsyncValue ofError(QString error) { return AsyncValue().failed(std::move(error)); }

  // A load started: the previous value and error stay until it ends.
  AsyncValue refreshing() const {
    AsyncValue state = *this;
    state.loading_ = true;
    return state;
  }
  // A load ended with a value: the error is cleared.
  AsyncValue loaded(T value) const { return ofValue(std::move(value)); }
  // A load ended with an error: the previous value stays.
  AsyncValue failed(QString error) const {
    AsyncValue state = *this;
    state.loading_ = false;
    state.error_ = std::move(error);
    return state;
  }

  bool isLoading() const { return loading_; }
  bool hasValue() const { return value_.has_value(); }
  bool hasError() const { return error_.has_value(); }
  // The last value loaded; only when hasValue().
  const T& value() const { return *value_; }
  // The last value loaded, or `fallback` when there is none.
  T valueOr(T fallback) const { return value_.value_or(std::move(fallback)); }
  // The last error, empty when there is none.
  QString error() const { return error_.value_or(QString()); }

  bool operator==(const AsyncValue&) const = default;

 private:
  bool loading_ = true;
  std::optional<T> value_;
  std::optional<QString> error_;
};

}  // namespace dorvane
