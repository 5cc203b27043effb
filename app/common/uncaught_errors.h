#pragma once

// Where errors go that no caller handles: an exception escaping an event handler (ExceptionGuardedApplication)
// or a task that nobody waits for (startDetached). Start-up installs the reporter that tracks them; until then,
// and in tests that install none, they are printed as warnings.
#include <exception>
#include <functional>
#include <utility>

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

namespace dorvane {

class UncaughtErrors {
 public:
  using Reporter = std::function<void(std::exception_ptr)>;

  // Replaces the reporter; returns the one it replaced.
  static Reporter setReporter(Reporter reporter);
  // Hands the error to the reporter. The reporter's own failures are swallowed.
  static void report(std::exception_ptr error);
};

// Starts a task without waiting for it: it runs to its end on its own, and an error it ends with is reported
// as uncaught instead of vanishing.
void startDetached(QCoro::Task<void> task);

// Runs one event delivery; an exception escaping it is reported as uncaught and the event counts as not handled.
bool deliverGuarded(const std::function<bool()>& deliver);

// The application object with every event delivery guarded: an exception that escapes an event handler is
// reported as uncaught, and the event counts as not handled, instead of ending the process.
template <typename Base>
class ExceptionGuardedApplication : public Base {
 public:
  using Base::Base;

  bool notify(QObject* receiver, QEvent* event) override {
    return deliverGuarded([&] { return Base::notify(receiver, event); });
  }
};

}  // namespace dorvane
