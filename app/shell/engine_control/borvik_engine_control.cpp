/*
 * Forwards both stop calls to the engine client, so its answers and exceptions reach the awaiting
 * caller unchanged.
 */
#include "shell/engine_control/borvik_engine_control.h"

#include "engine_client/borvik_client.h"

namespace dorvane {

QCoro::Task<bool> BorvikEngineControl::sessionStopAll() { co_return co_await client_.sessionStopAll(); }

QCoro::Task<void> BorvikEngineControl::automationStop() { co_await client_.automationStop(); }

}  // namespace dorvane
