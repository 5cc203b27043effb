/*
 * Turns the lifetime's shared flag into an exception for coroutines that have resumed.
 */
#include "backend/service_lifetime.h"

namespace dorvane {

ServicesGoingError::ServicesGoingError() : std::runtime_error("服务已停止（services going）") {}

void ServiceLifetime::Token::throwIfGoing() const {
  if (going()) throw ServicesGoingError();
}

}  // namespace dorvane
