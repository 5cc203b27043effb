/*
 * Passes remote registration on to the RemoteMcpRegistration the service owns and skips it when
 * none is set; the local server's calls complete at once.
 */
#include "cases/mcp_service.h"

namespace dorvane {

QCoro::Task<bool> McpService::startAndRegister(EngineClient&) { co_return true; }

QCoro::Task<void> McpService::registerRemoteServices(EngineClient& client, QString userId) {
  if (remoteRegistration_) co_await remoteRegistration_->run(client, std::move(userId));
}

void McpService::resetRemoteRegistration() {
  if (remoteRegistration_) remoteRegistration_->reset();
}

QCoro::Task<void> McpService::stop() { co_return; }

}  // namespace dorvane
