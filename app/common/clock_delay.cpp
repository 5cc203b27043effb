#include "common/clock_delay.h"

#include "common/completion.h"

namespace dorvane {

QCoro::Task<void> delayFor(Clock& clock, std::chrono::milliseconds delay, QObject* context) {
  std::unique_ptr<AppTimer> timer = clock.createTimer();
  AppTimer* raw = timer.get();
  // Resumes the waiter inside the call that ends the wait (not through the event loop), so the wait also ends
  // when the context goes while no event loop runs any more (at exit).
  Completion<void> done;
  QObject::connect(raw, &AppTimer::timeout, raw, [done]() mutable { done.resolve(); });
  QObject::connect(context, &QObject::destroyed, raw, [done]() mutable { done.resolve(); });
  timer->setSingleShot(true);
  timer->start(delay);
  co_await done;
}

}  // namespace dorvane
