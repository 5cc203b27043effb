#pragma once

// The application's MCP services as the engine sees them: the local MCP server ("vellomir") and the backend's
// remote MCP services. This is the least form until the local server is built: registration answers true
// without a server and stopping does nothing; the remote services go through RemoteMcpRegistration.
#include <memory>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "cases/mcp/remote_mcp_registration.h"

namespace dorvane {

class EngineClient;

class McpService : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Starts the local MCP server (or reuses the running one) and registers it with the engine; the engine's
  // answer.
  QCoro::Task<bool> startAndRegister(EngineClient& client);
  // Registers with the engine every remote backend MCP service not registered yet (one pass at a time).
  QCoro::Task<void> registerRemoteServices(EngineClient& client, QString userId);
  // Forgets which remote services are registered.
  void resetRemoteRegistration();
  // Closes the server and its open streams.
  QCoro::Task<void> stop();

  // Where the remote registrations are made and remembered; without one, remote registration does nothing.
  void setRemoteRegistration(std::unique_ptr<RemoteMcpRegistration> registration) {
    remoteRegistration_ = std::move(registration);
  }

 private:
  std::unique_ptr<RemoteMcpRegistration> remoteRegistration_;
};

}  // namespace dorvane
