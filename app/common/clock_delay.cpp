#include "common/clock_delay.h"

#include <qcoro/qcorosignal.h>

namespace dorvane {

QCoro::Task<void> delayFor(Clock& clock, std::chrono::milliseconds delay) {
  std::unique_ptr<AppTimer> timer = clock.createTimer();
  timer->setSingleShot(true);
  timer->start(delay);
  co_await qCoro(timer.get(), &AppTimer::timeout);
}

}  // namespace dorvane
