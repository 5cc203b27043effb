/*
 * Sends exceptions from detached tasks and guarded event deliveries to one process-wide reporter.
 * Both paths end in report(), which prints a warning when no reporter is set or when the reporter
 * itself throws.
 */
#include "common/uncaught_errors.h"

#include <mutex>

#include <QtGlobal>

#include "common/error_text.h"

namespace dorvane {
namespace {

std::mutex reporterMutex;
UncaughtErrors::Reporter currentReporter;

QCoro::Task<void> watchDetached(QCoro::Task<void> task) {
  try {
    co_await task;
  } catch (...) {
    UncaughtErrors::report(std::current_exception());
  }
}

}  // namespace

UncaughtErrors::Reporter UncaughtErrors::setReporter(Reporter reporter) {
  std::lock_guard lock(reporterMutex);
  return std::exchange(currentReporter, std::move(reporter));
}

void UncaughtErrors::report(std::exception_ptr error) {
  if (error == nullptr) return;
  Reporter reporter;
  {
    std::lock_guard lock(reporterMutex);
    // Called from a copy, outside the lock: the mutex is not recursive, so a reporter that calls
    // setReporter() or report() would otherwise deadlock.
    reporter = currentReporter;
  }
  if (!reporter) {
    qWarning("Uncaught error: %s", qUtf8Printable(errorText(error)));
    return;
  }
  try {
    reporter(error);
  } catch (...) {
    qWarning("Uncaught error (its report failed): %s", qUtf8Printable(errorText(error)));
  }
}

bool deliverGuarded(const std::function<bool()>& deliver) {
  try {
    return deliver();
  } catch (...) {
    UncaughtErrors::report(std::current_exception());
    return false;
  }
}

void startDetached(QCoro::Task<void> task) {
  // The watcher's task object goes at once; its coroutine frees itself when it ends.
  watchDetached(std::move(task));
}

}  // namespace dorvane
