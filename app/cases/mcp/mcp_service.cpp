/*
 * Serves JSON-RPC tool calls over loopback HTTP and carries them from request threads to the
 * thread that owns the service. start() builds a Server, whose HTTP side asks for access, then
 * hands a request to answerFromHead and, for a message, to answerMessage. A tools/call blocks its
 * request thread on a future while callTool runs as a coroutine on the service's thread and
 * settles the promise. Replies go back in the HTTP response or over an event stream the request
 * names. Shutting down closes the streams and fails the waiting calls before joining, since
 * request threads may be held by either.
 */
#include "cases/mcp/mcp_service.h"

#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <QMetaObject>
#include <QPointer>
#include <QStringDecoder>

#include <httplib.h>

#include "backend/app_logger.h"
#include "backend/format_error.h"
#include "backend/json_text.h"
#include "backend/tracking_service.h"
#include "cases/mcp/mcp_access.h"
#include "cases/mcp/mcp_event_streams.h"
#include "cases/mcp/mcp_http_head.h"
#include "cases/mcp/mcp_json_rpc.h"
#include "cases/mcp/mcp_tool.h"
#include "common/error_text.h"
#include "common/off_thread.h"
#include "common/uncaught_errors.h"
#include "engine_client/configuration_records.h"
#include "engine_client/engine_client.h"

namespace dorvane {
namespace {

using Json = nlohmann::ordered_json;

constexpr qint64 kMcpRegistrationTimeoutSeconds = 90;

// Stateless makes a sequence cut off at the end of the body an error instead of state kept for a
// next call. An empty body passes here and is caught by the check for blanks in servePost.
bool isStrictUtf8McpBody(const std::string& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  // decode() does its work only when its result is converted, so the QString is needed for
  // hasError() to mean anything.
  const QString decoded = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  (void)decoded;
  return !decoder.hasError();
}

// Compact output on a single line. Invalid UTF-8 in a tool's strings becomes the replacement
// character, where the default handler would throw and lose the reply.
std::string mcpJsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void answerMcpPlain(httplib::Response& response, int status, const char* body) {
  response.status = status;
  response.set_content(body, "text/plain");
}

}  // namespace

// Tool calls handed to the service's thread, waited for by request threads. Stopping fails the waiting ones, so
// no request thread outlives the server.
class McpPendingToolCalls {
 public:
  using Promise = std::promise<Json>;

  std::shared_ptr<Promise> add() {
    std::lock_guard lock(mutex_);
    // A call that arrives after stopAll() would have nobody left to fail it, and its request
    // thread would wait with no end.
    if (stopped_) throw std::runtime_error("MCP service stopped");
    auto promise = std::make_shared<Promise>();
    waiting_.insert(promise);
    return promise;
  }
  void settle(const std::shared_ptr<Promise>& promise, std::optional<Json> result, std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    // stopAll() may have failed this promise already. Being in the set is what gives the right to
    // settle it, because setting a promise twice throws. `result` must hold a value when `error`
    // is null.
    if (waiting_.erase(promise) == 0) return;
    if (error) {
      promise->set_exception(error);
    } else {
      promise->set_value(std::move(*result));
    }
  }
  void stopAll() {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the sweep, so a call is either in the set and failed here, or
    // refused by add().
    stopped_ = true;
    for (const auto& promise : waiting_) {
      promise->set_exception(std::make_exception_ptr(std::runtime_error("MCP service stopped")));
    }
    waiting_.clear();
  }

 private:
  std::mutex mutex_;
  std::set<std::shared_ptr<Promise>> waiting_;
  bool stopped_ = false;
};

struct McpService::Server {
  explicit Server(std::chrono::milliseconds heartbeat) : streams(std::make_shared<McpEventStreams>(heartbeat)) {}

  std::unique_ptr<McpHttpServer> http;
  int port = 0;
  // Null until bind() has given the port; the access callback dereferences it unchecked.
  std::unique_ptr<McpAccess> access;
  std::shared_ptr<McpEventStreams> streams;
  std::shared_ptr<McpPendingToolCalls> calls = std::make_shared<McpPendingToolCalls>();

  // Ends serving: streams closed, waiting calls failed, connections dropped; `join` afterwards.
  void shutDown() {
    // Streams and calls come first: they release the request threads that join() later waits for.
    streams->closeAll();
    calls->stopAll();
    http->stop();
  }
  void join() { http->join(); }
};

// The token is made once per service, 32 random bytes as 64 hex digits, so it stays the same when
// the server is stopped and started again.
McpService::McpService(EngineClient& engine, std::vector<McpTool*> tools, TrackingService* tracking,
                       McpServiceOptions options, QObject* parent)
    : QObject(parent),
      engine_(engine),
      tools_(std::move(tools)),
      tracking_(tracking),
      options_(options),
      authToken_(QString::fromStdString(secureRandomHex(32))) {}

// Blocks until the request threads are done, because their callbacks use this object and the
// Server by plain pointer.
McpService::~McpService() {
  if (server_) {
    server_->shutDown();
    server_->join();
  }
  for (McpTool* tool : tools_) tool->stop();
}

std::optional<QString> McpService::sseUri() const {
  if (!server_) return std::nullopt;
  return QStringLiteral("http://127.0.0.1:%1/mcp").arg(server_->port);
}

int McpService::openStreamCount() const { return server_ ? static_cast<int>(server_->streams->count()) : 0; }

Json McpService::toolList() const {
  Json tools = Json::array();
  for (const McpTool* tool : tools_) tools.push_back(tool->definition());
  return Json{{"tools", std::move(tools)}};
}

// Queued even when called on the service's own thread, so `work` runs from the event loop and not
// inside the caller. Qt discards what is still queued when the object is destroyed, which is why
// the work may capture `this`.
void McpService::onServiceThread(std::function<void()> work) {
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void McpService::reportRequestFailure(const QString& error) {
  AppLogger::warning(QStringLiteral("[MCP] request failed: ") + error);
  if (tracking_) {
    tracking_->trackSystemException(QString::fromUtf8(kErrorLevelWarning), error, QStringLiteral("MCP请求处理失败"));
  }
}

QString McpService::start() {
  if (server_) return *sseUri();
  try {
    auto server = std::make_unique<Server>(options_.streamHeartbeat);
    // The callbacks use this pointer and not server_, which is still null while the first requests
    // may already be arriving. Moving the unique_ptr later leaves the Server at the same address.
    Server* s = server.get();
    s->http = std::make_unique<McpHttpServer>(
        options_.http,
        [s](const McpRequestHead& head) {
          // A missing Host or Authorization is judged as an empty string, while Origin is passed
          // as a pointer so that an absent one differs from an empty one.
          const std::string* host = head.field("host");
          const std::string* authorization = head.field("authorization");
          return s->access->refusal(head.field("origin"), host ? *host : std::string(),
                                    authorization ? *authorization : std::string());
        },
        [this, s](const httplib::Request& request, httplib::Response& response) {
          return answerFromHead(*s, request, response);
        },
        [this, s](const httplib::Request& request, const std::string& body, httplib::Response& response) {
          answerMessage(*s, request, body, response);
        });
    s->port = s->http->bind();
    // Set before the first connection is accepted: the Host check needs the port.
    s->access = std::make_unique<McpAccess>(authToken_.toStdString(), s->port);
    s->http->listen();
    // Taken over only once everything has succeeded, so a failed start leaves server_ null and a
    // later start() tries again from the beginning.
    server_ = std::move(server);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    const QString text = errorText(failure);
    AppLogger::error(QStringLiteral("[MCP] failed to start: ") + text, failure);
    if (tracking_) {
      tracking_->trackSystemException(QString::fromUtf8(kErrorLevelError), text, QStringLiteral("MCP服务启动失败"),
                                      std::nullopt, failure);
    }
    throw;
  }
  const QString address = *sseUri();
  AppLogger::info(QStringLiteral("[MCP] %1 listening at %2").arg(QString::fromUtf8(kMcpServerName), address));
  return address;
}

// True means the response is complete and no body is needed. For example, POST /messages gives
// false and goes on to answerMessage, while GET /messages gets 404 here.
bool McpService::answerFromHead(Server& server, const httplib::Request& request, httplib::Response& response) {
  try {
    const bool streamPath = request.path == "/mcp" || request.path == "/";
    if (request.method == "POST" && (streamPath || request.path == "/messages")) return false;
    if (request.method == "GET" && streamPath) {
      serveStream(server, response);
    } else {
      answerMcpPlain(response, 404, "Not found");
    }
  } catch (const std::exception& error) {
    answerFailure(error, response);
  }
  return true;
}

void McpService::answerMessage(Server& server, const httplib::Request& request, const std::string& body,
                               httplib::Response& response) {
  try {
    servePost(server, request, body, response);
  } catch (const std::exception& error) {
    answerFailure(error, response);
  }
}

// Called on request threads. The text is copied because the exception is gone by the time the
// queued report runs; the client gets a fixed body, and the details go to the log and to tracking.
void McpService::answerFailure(const std::exception& error, httplib::Response& response) {
  const QString text = QString::fromUtf8(error.what());
  onServiceThread([this, text] { reportRequestFailure(text); });
  response.status = 500;
  response.set_content(R"({"error":"Internal MCP service error"})", "application/json");
}

void McpService::serveStream(Server& server, httplib::Response& response) {
  // Each open event stream holds one request thread; streams are refused beyond half of them, so that messages
  // always find a free thread.
  if (server.streams->count() >= static_cast<size_t>(options_.http.requestThreads / 2)) {
    return answerMcpPlain(response, 503, "Too many event streams");
  }
  const std::string id = secureRandomHex(16);
  // The endpoint event is queued before the response starts, so the client first learns where to
  // post its messages.
  server.streams->open(id, "event: endpoint\ndata: /messages?sessionId=" + id + "\n\n");
  response.status = 200;
  response.set_header("cache-control", "no-cache");
  response.set_header("connection", "keep-alive");
  response.set_header("X-Accel-Buffering", "no");
  // The provider holds the streams by shared pointer, so they remain valid for it independently of
  // the Server. No text from next() ends the response, as does a failed write; the last callback
  // then removes the stream.
  const std::shared_ptr<McpEventStreams> streams = server.streams;
  response.set_chunked_content_provider(
      "text/event-stream",
      [streams, id](size_t, httplib::DataSink& sink) {
        const std::optional<std::string> text = streams->next(id);
        if (!text) return false;
        return sink.write(text->data(), text->size());
      },
      [streams, id](bool) { streams->forget(id); });
}

// The reply's id is null, as no id could be read from such a body.
void McpService::answerParseError(const QString& error, httplib::Response& response) {
  onServiceThread([this, error] { reportRequestFailure(error); });
  response.status = 400;
  response.set_content(mcpJsonText(mcpErrorReply(nullptr, -32700, "Parse error")), "application/json");
}

void McpService::servePost(Server& server, const httplib::Request& request, const std::string& body,
                           httplib::Response& response) {
  if (!isStrictUtf8McpBody(body)) return answerParseError(QStringLiteral("request body is not valid UTF-8"), response);
  // Nothing but blanks is no JSON text either.
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) {
    return answerParseError(QStringLiteral("request body is empty"), response);
  }
  Json message;
  try {
    // Nesting is bounded before any value is built: copying or writing a deeper one would exhaust the stack.
    message = parseJsonText(body, KeepSource::no);
  } catch (const FormatError& error) {
    return answerParseError(error.message(), response);
  }
  // This header names the engine session whose folder the tool gets. It is unrelated to the
  // "sessionId" query parameter below, which names an event stream.
  const QString sessionId = QString::fromStdString(request.get_header_value("x-session-id"));
  McpMethods methods;
  methods.listTools = [this] { return toolList(); };
  methods.callTool = [this, &server, sessionId](const Json& params) {
    return callToolFromRequestThread(server, params, sessionId);
  };
  methods.logWarning = [this](const QString& line) { onServiceThread([line] { AppLogger::warning(line); }); };
  const std::optional<Json> reply = handleMcpJsonRpc(message, methods);

  const std::string streamId = request.get_param_value("sessionId");
  if (!streamId.empty() && server.streams->contains(streamId)) {
    // An event's data must stay on one line, and a blank line ends the event. The compact JSON
    // text fits, as line breaks inside strings are escaped.
    if (reply) server.streams->post(streamId, "event: message\ndata: " + mcpJsonText(*reply) + "\n\n");
    return answerMcpPlain(response, 202, "Accepted");
  }
  // A message without a reply, such as a notification, gets 204 and no body.
  if (!reply) {
    response.status = 204;
    return;
  }
  response.status = 200;
  response.set_content(mcpJsonText(*reply), "application/json");
}

// Must not run on the service's own thread: it would wait for work queued on that same thread. The
// wait has no time limit; it ends with the tool's result, its exception, or stopAll().
Json McpService::callToolFromRequestThread(Server& server, const Json& params, const QString& sessionId) {
  // Shared, so a tool that finishes after the server has gone can still call settle(), which then
  // does nothing.
  const std::shared_ptr<McpPendingToolCalls> calls = server.calls;
  const std::shared_ptr<McpPendingToolCalls::Promise> promise = calls->add();
  std::future<Json> result = promise->get_future();
  onServiceThread([this, calls, promise, params, sessionId] {
    // The lambda captures nothing and takes all it needs as parameters, because parameters are
    // kept in the coroutine's frame while captures would die with the lambda at the first
    // suspension.
    startDetached([](McpService* self, std::shared_ptr<McpPendingToolCalls> calls,
                     std::shared_ptr<McpPendingToolCalls::Promise> promise, Json params,
                     QString sessionId) -> QCoro::Task<void> {
      std::optional<Json> value;
      std::exception_ptr error;
      try {
        value = co_await self->callTool(std::move(params), std::move(sessionId));
      } catch (...) {
        error = std::current_exception();
      }
      calls->settle(promise, std::move(value), error);
    }(this, calls, promise, params, sessionId));
  });
  return result.get();
}

QCoro::Task<Json> McpService::callTool(Json params, QString sessionId) {
  // find() on params that are not an object gives end(), so such params read as an empty name and
  // no arguments.
  const auto nameAt = params.find("name");
  const std::string name = nameAt != params.end() && nameAt->is_string() ? nameAt->get<std::string>() : "";
  const auto argumentsAt = params.find("arguments");
  Json arguments = argumentsAt != params.end() && argumentsAt->is_object() ? *argumentsAt : Json::object();
  McpTool* found = nullptr;
  for (McpTool* tool : tools_) {
    const std::vector<std::string> aliases = tool->aliases();
    if (tool->name() == name || std::find(aliases.begin(), aliases.end(), name) != aliases.end()) {
      found = tool;
      break;
    }
  }
  // Decided before the folder is looked up, so an unknown name costs the engine no question.
  if (found == nullptr) throw McpArgumentError("Unknown tool: " + name);
  std::optional<QString> folder = co_await _resolveWorkspaceDir(std::move(sessionId));
  co_return co_await found->execute(std::move(arguments), std::move(folder));
}

QCoro::Task<std::optional<QString>> McpService::_resolveWorkspaceDir(QString sessionId) {
  const QString id = sessionId.trimmed();
  if (id.isEmpty()) co_return std::nullopt;
  std::optional<QString> cached = cachedSessionFolder(id);
  if (cached) co_return cached;
  // The service may be destroyed while the engine is answering, so members are touched again only
  // after this pointer has been checked.
  QPointer<McpService> self(this);
  try {
    const QList<BorvikSessionInfo> sessions = co_await engine_.sessionList();
    if (!self) co_return std::nullopt;
    for (const BorvikSessionInfo& session : sessions) {
      const QString sessionKey = session.sessionId.trimmed();
      const QString folder = session.workspaceDir.trimmed();
      // emplace keeps a folder already known for a session. Sessions listed without a folder are
      // not stored, so their next call asks the engine again.
      if (!sessionKey.isEmpty() && !folder.isEmpty()) sessionFolders_.emplace(sessionKey, folder);
    }
  } catch (...) {
    AppLogger::warning(QStringLiteral("[MCP] sessionList 解析 workspaceDir 失败: ") +
                       errorText(std::current_exception()));
    // A failing engine does not fail the tool call; the tool just gets no folder.
    co_return std::nullopt;
  }
  cached = cachedSessionFolder(id);
  co_return cached;
}

std::optional<QString> McpService::cachedSessionFolder(const QString& sessionId) const {
  const auto found = sessionFolders_.find(sessionId);
  if (found == sessionFolders_.end()) return std::nullopt;
  return found->second;
}

QCoro::Task<bool> McpService::startAndRegister(EngineClient& client) {
  const QString address = start();
  QPointer<McpService> self(this);
  BorvikMcpHttpService service(QString::fromUtf8(kMcpServerName), address, kMcpRegistrationTimeoutSeconds, false,
                               authToken_);
  const bool registered = co_await client.registerMcpService(service);
  // `self` is checked before tracking_, since the service may have gone during the wait; the
  // engine's answer is returned in either case.
  if (!registered && self && tracking_) {
    tracking_->trackSystemException(QString::fromUtf8(kErrorLevelError), QStringLiteral("本地 MCP 服务 vellomir 注册失败"),
                                    QStringLiteral("MCP服务注册失败"));
  }
  co_return registered;
}

QCoro::Task<void> McpService::registerRemoteServices(EngineClient& client, QString userId) {
  if (remoteRegistration_) co_await remoteRegistration_->run(client, std::move(userId));
}

void McpService::resetRemoteRegistration() {
  if (remoteRegistration_) remoteRegistration_->reset();
}

QCoro::Task<void> McpService::stop() {
  for (McpTool* tool : tools_) tool->stop();
  if (!server_) co_return;
  // Releasing server_ makes sseUri() report none at once. The shared pointer keeps the Server
  // alive for the joining thread, and joining elsewhere lets the service's event loop go on.
  // Request threads use this service until the join is done, so it must outlive this task.
  std::shared_ptr<Server> server(server_.release());
  server->shutDown();
  auto joining = runOffThread([server] { server->join(); });
  co_await joining;
}

}  // namespace dorvane
