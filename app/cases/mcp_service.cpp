#include "cases/mcp_service.h"

namespace dorvane {

QCoro::Task<bool> McpService::startAndRegister(EngineClient&) { co_return true; }

QCoro::Task<void> McpService::registerRemoteServices(EngineClient&, QString) { co_return; }

void McpService::resetRemoteRegistration() {}

QCoro::Task<void> McpService::stop() { co_return; }

}  // namespace dorvane
