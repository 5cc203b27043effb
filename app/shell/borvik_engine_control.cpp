/*
 * Passes each call on to the BorvikClient and hands back its result, with no state or checks of
 * its own. The client's task is kept in a local and awaited from there, so it lives in this
 * coroutine's frame until the work has ended, and an exception from it reaches whoever awaits the
 * outer task.
 */
#include "shell/borvik_engine_control.h"

#include "engine_client/borvik_client.h"

namespace dorvane {

QCoro::Task<bool> BorvikEngineControl::initialize(QString baseDir, QString databasePath) {
  auto task = client_.initialize(std::move(baseDir), std::move(databasePath));
  co_return co_await std::move(task);
}

bool BorvikEngineControl::isInitialized() const { return client_.isInitialized(); }

QCoro::Task<bool> BorvikEngineControl::setModelConfig(BorvikModelProvider provider) {
  auto task = client_.setModelConfig(std::move(provider));
  co_return co_await std::move(task);
}

QCoro::Task<void> BorvikEngineControl::automationStart() {
  auto task = client_.automationStart();
  co_await std::move(task);
}

QCoro::Task<void> BorvikEngineControl::automationStop() {
  auto task = client_.automationStop();
  co_await std::move(task);
}

QCoro::Task<bool> BorvikEngineControl::sessionStopAll() {
  auto task = client_.sessionStopAll();
  co_return co_await std::move(task);
}

QCoro::Task<void> BorvikEngineControl::shutdown() {
  auto task = client_.shutdown();
  co_await std::move(task);
}

}  // namespace dorvane
