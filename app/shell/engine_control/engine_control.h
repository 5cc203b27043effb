#pragma once

// What the application root asks of the engine client itself: stopping every session and the automation
// scheduler (at logout and after a failed token refresh). The engine client satisfies it; tests script it.

#include <qcoro/qcorotask.h>

namespace dorvane {

class EngineControl {
 public:
  virtual ~EngineControl() = default;

  // False before initialisation, on failure and when no answer came in time.
  virtual QCoro::Task<bool> sessionStopAll() = 0;
  // Throws the client's errors (not initialised among them).
  virtual QCoro::Task<void> automationStop() = 0;
};

}  // namespace dorvane
