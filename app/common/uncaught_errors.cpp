#include "common/uncaught_errors.h"

#include <mutex>

#include <QtGlobal>

namespace dorvane {
namespace {

std::mutex reporterMutex;
UncaughtErrors::Reporter currentReporter;

QString describeError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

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
    reporter = currentReporter;
  }
  if (!reporter) {
    qWarning("Uncaught error: %s", qUtf8Printable(describeError(error)));
    return;
  }
  try {
    reporter(error);
  } catch (...) {
    qWarning("Uncaught error (its report failed): %s", qUtf8Printable(describeError(error)));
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
