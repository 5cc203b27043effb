/*
 * Turns the event loop from plain test code until a condition holds or time runs out, and puts a
 * stored exception into words.
 */
#include "testing/task_runner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace dorvane::testing {

std::string describe(const std::exception_ptr& error) {
  if (error == nullptr) return std::string();
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const QDeadlineTimer deadline(bound.count());
  while (!condition()) {
    if (deadline.hasExpired()) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Deferred deletions are sent explicitly, since processEvents() leaves them pending when no
    // event loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The pause keeps the wait from spinning at full load, and is skipped once the condition
    // holds.
    if (!condition()) QThread::msleep(1);
  }
  return true;
}

void processEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace dorvane::testing
