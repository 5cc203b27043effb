/*
 * Adapts the engine client to the stop interface through a reference it does not own: the client
 * must outlive it.
 */
#pragma once

#include "shell/engine_control/engine_control.h"

namespace dorvane {

class BorvikClient;

// EngineControl over the engine client.
class BorvikEngineControl final : public EngineControl {
 public:
  explicit BorvikEngineControl(BorvikClient& client) : client_(client) {}

  QCoro::Task<bool> sessionStopAll() override;
  QCoro::Task<void> automationStop() override;

 private:
  BorvikClient& client_;
};

}  // namespace dorvane
