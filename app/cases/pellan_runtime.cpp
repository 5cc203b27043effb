/*
 * Keeps the token and derives readiness from it, so an empty token leaves the runtime not ready.
 */
#include "cases/pellan_runtime.h"

namespace dorvane {

QCoro::Task<bool> PellanRuntime::initialize(QString token) {
  token_ = std::move(token);
  ready_ = !token_.isEmpty();
  co_return ready_;
}

QCoro::Task<void> PellanRuntime::dispose() {
  ready_ = false;
  token_.clear();
  co_return;
}

}  // namespace dorvane
