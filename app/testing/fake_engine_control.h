#pragma once

#include <stdexcept>

#include <QList>
#include <QStringList>

#include "shell/engine_control.h"
#include "testing/task_gate.h"

namespace dorvane::testing {

// EngineControl with scripted answers; every call is recorded by name in `calls`.
class FakeEngineControl final : public EngineControl {
 public:
  QCoro::Task<bool> initialize(QString baseDir, QString databasePath) override {
    calls.append(QStringLiteral("initialize ") + baseDir + u' ' + databasePath);
    auto passing = initializeGate.pass();
    co_await std::move(passing);
    initialized_ = initializeResult;
    const bool result = initializeResult;
    co_return result;
  }
  bool isInitialized() const override { return initialized_; }
  QCoro::Task<bool> setModelConfig(BorvikModelProvider provider) override {
    calls.append(QStringLiteral("setModelConfig"));
    providers.append(provider);
    const bool result = setModelConfigResult;
    co_return result;
  }
  QCoro::Task<void> automationStart() override {
    calls.append(QStringLiteral("automationStart"));
    requireInitialized();
    co_return;
  }
  QCoro::Task<void> automationStop() override {
    calls.append(QStringLiteral("automationStop"));
    requireInitialized();
    co_return;
  }
  QCoro::Task<bool> sessionStopAll() override {
    calls.append(QStringLiteral("sessionStopAll"));
    const bool result = initialized_;
    co_return result;
  }
  QCoro::Task<void> shutdown() override {
    calls.append(QStringLiteral("shutdown"));
    initialized_ = false;
    co_return;
  }

  bool initializeResult = true;
  bool setModelConfigResult = true;
  TaskGate initializeGate;
  QStringList calls;
  QList<BorvikModelProvider> providers;

 private:
  void requireInitialized() const {
    if (!initialized_) throw std::logic_error("Borvik not initialized. Call BorvikClient.initialize() first");
  }

  bool initialized_ = false;
};

}  // namespace dorvane::testing
