#pragma once

// What the application root needs of the engine client: starting it on the base directory, pushing the model
// provider, starting and stopping automation, stopping every session, and shutting it down at exit. The engine
// client satisfies it; tests script it.

#include <QString>

#include <qcoro/qcorotask.h>

#include "engine_client/configuration_records.h"

namespace dorvane {

class EngineControl {
 public:
  virtual ~EngineControl() = default;

  // False when the engine could not be started (library missing, start-up failing, no answer in time).
  virtual QCoro::Task<bool> initialize(QString baseDir, QString databasePath) = 0;
  virtual bool isInitialized() const = 0;
  // False on any failure or after the client's time limit.
  virtual QCoro::Task<bool> setModelConfig(BorvikModelProvider provider) = 0;
  // Throw the client's errors (not initialised among them).
  virtual QCoro::Task<void> automationStart() = 0;
  virtual QCoro::Task<void> automationStop() = 0;
  // False before initialisation, on failure and when no answer came in time.
  virtual QCoro::Task<bool> sessionStopAll() = 0;
  virtual QCoro::Task<void> shutdown() = 0;
};

}  // namespace dorvane
