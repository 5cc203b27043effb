/*
 * Adapts a BorvikClient to the EngineControl interface, so code that drives the engine can depend
 * on that interface alone.
 */
#pragma once

#include "shell/engine_control.h"

namespace dorvane {

class BorvikClient;

// The engine client as the application root drives it.
class BorvikEngineControl final : public EngineControl {
 public:
  // The client is borrowed: it must outlive this object and the tasks it returns.
  explicit BorvikEngineControl(BorvikClient& client) : client_(client) {}

  QCoro::Task<bool> initialize(QString baseDir, QString databasePath) override;
  bool isInitialized() const override;
  QCoro::Task<bool> setModelConfig(BorvikModelProvider provider) override;
  QCoro::Task<void> automationStart() override;
  QCoro::Task<void> automationStop() override;
  QCoro::Task<bool> sessionStopAll() override;
  QCoro::Task<void> shutdown() override;

 private:
  BorvikClient& client_;
};

}  // namespace dorvane
