#pragma once

#include <chrono>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "common/clock.h"

namespace dorvane {

// Completes after `delay` on `clock`, or as soon as `context` is destroyed, whichever comes first, so a waiting
// coroutine never outlives the object it waits for (check that object with a QPointer after the co_await).
QCoro::Task<void> delayFor(Clock& clock, std::chrono::milliseconds delay, QObject* context);

}  // namespace dorvane
