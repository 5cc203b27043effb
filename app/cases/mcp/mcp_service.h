#pragma once

// The application's local MCP server ("vellomir"): HTTP on 127.0.0.1 with a port the system chooses, event
// streams and JSON-RPC 2.0 messages, offering the application's own tools to the engine. Requests are served
// on the server's own threads; tool calls run on the thread that owns the service (the GUI thread), each with
// the working folder of the calling engine session. Only a caller with the run's bearer token is served; the HTTP
// side (McpHttpServer) decides that on the request's head and bounds what any peer may make the server hold.
//
// It also holds the registration of the backend's MCP services with the engine.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "cases/mcp/mcp_http_server.h"
#include "cases/mcp/remote_mcp_registration.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace dorvane {

class EngineClient;
class McpTool;
class TrackingService;

struct McpServiceOptions {
  // An event stream with nothing to send for this long gets a comment line, so a closed connection is noticed.
  std::chrono::milliseconds streamHeartbeat{15000};
  McpHttpLimits http{};
};

class McpService : public QObject {
  Q_OBJECT

 public:
  // `engine` answers which working folder a session has; `tools` in the order "tools/list" shows them and calls
  // look them up; `tracking` may be null.
  McpService(EngineClient& engine, std::vector<McpTool*> tools, TrackingService* tracking = nullptr,
             McpServiceOptions options = {}, QObject* parent = nullptr);
  ~McpService() override;

  // Starts serving (or keeps the running server) and returns the event-stream address; throws when it cannot bind.
  QString start();
  // "http://127.0.0.1:<port>/mcp" while serving, else none.
  std::optional<QString> sseUri() const;
  // The bearer token every request must carry (for the engine's registration; never logged).
  const QString& authToken() const { return authToken_; }
  // How many event streams are open.
  int openStreamCount() const;

  // Starts the local MCP server (or reuses the running one) and registers it with the engine; the engine's
  // answer.
  QCoro::Task<bool> startAndRegister(EngineClient& client);
  // Registers with the engine every remote backend MCP service not registered yet (one pass at a time).
  QCoro::Task<void> registerRemoteServices(EngineClient& client, QString userId);
  // Forgets which remote services are registered.
  void resetRemoteRegistration();
  // Closes the open streams and the server (open connections are dropped) and stops what the tools keep running.
  QCoro::Task<void> stop();

  // Where the remote registrations are made and remembered; without one, remote registration does nothing.
  void setRemoteRegistration(std::unique_ptr<RemoteMcpRegistration> registration) {
    remoteRegistration_ = std::move(registration);
  }

 private:
  struct Server;

  // Request threads (access is decided before, on the head): routing, event streams and messages.
  // Answers what needs no body; false for a message, which is answered once its body is read.
  bool answerFromHead(Server& server, const httplib::Request& request, httplib::Response& response);
  void answerMessage(Server& server, const httplib::Request& request, const std::string& body,
                     httplib::Response& response);
  void serveStream(Server& server, httplib::Response& response);
  void servePost(Server& server, const httplib::Request& request, const std::string& body, httplib::Response& response);
  void answerFailure(const std::exception& error, httplib::Response& response);
  // A body that is not JSON (not UTF-8, malformed, nested too deep): the JSON-RPC parse error, with status 400.
  void answerParseError(const QString& error, httplib::Response& response);
  // Runs the call on the service's thread and waits for its result (or for the server to stop).
  nlohmann::ordered_json callToolFromRequestThread(Server& server, const nlohmann::ordered_json& params,
                                                   const QString& sessionId);
  nlohmann::ordered_json toolList() const;
  // The tool result of a "tools/call", on the service's thread.
  QCoro::Task<nlohmann::ordered_json> callTool(nlohmann::ordered_json params, QString sessionId);
  QCoro::Task<std::optional<QString>> _resolveWorkspaceDir(QString sessionId);
  std::optional<QString> cachedSessionFolder(const QString& sessionId) const;
  // Runs on the service's thread what a request thread hands over.
  void onServiceThread(std::function<void()> work);
  void reportRequestFailure(const QString& error);

  EngineClient& engine_;
  std::vector<McpTool*> tools_;
  TrackingService* tracking_;
  McpServiceOptions options_;
  QString authToken_;
  std::map<QString, QString> sessionFolders_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<RemoteMcpRegistration> remoteRegistration_;
};

}  // namespace dorvane
