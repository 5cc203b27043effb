#pragma once

#include <stdexcept>

#include <QStringList>

#include "shell/engine_control/engine_control.h"

namespace dorvane::testing {

// EngineControl answering as an engine that is (or is not) initialised; every call is recorded in `calls`.
class FakeEngineControl final : public EngineControl {
 public:
  QCoro::Task<bool> sessionStopAll() override {
    calls.append(QStringLiteral("sessionStopAll"));
    const bool result = initialized;
    co_return result;
  }
  QCoro::Task<void> automationStop() override {
    calls.append(QStringLiteral("automationStop"));
    if (!initialized) throw std::logic_error("Borvik not initialized. Call BorvikClient.initialize() first");
    co_return;
  }

  bool initialized = true;
  QStringList calls;
};

}  // namespace dorvane::testing
