#pragma once

#include <chrono>

#include <qcoro/qcorotask.h>

#include "common/clock.h"

namespace dorvane {

// Completes after `delay` on `clock`. The timer belongs to the waiting coroutine, so the wait ends even when
// the object that started it is gone; check it (QPointer) after the co_await.
QCoro::Task<void> delayFor(Clock& clock, std::chrono::milliseconds delay);

}  // namespace dorvane
