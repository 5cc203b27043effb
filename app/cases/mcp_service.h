#pragma once

// The application's MCP services as the engine sees them: the local MCP server ("vellomir") and the backend's
// remote MCP services. This is the least form until the local server is built: registration answers true
// without a server, remote registration and stopping do nothing.
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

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
};

}  // namespace dorvane
