/*
 * Runs the real server on a loopback port and talks to it from other threads, with a fake engine
 * and recording tools behind it. The test's thread owns the service, so a request that ends in a
 * tool call gets its answer only while that thread turns its event loop; whileMcpServing does that
 * around a blocking client. McpServiceTest covers the protocol, access, streams and stopping. The
 * later tests use RawPeer, a plain socket, to send unfinished, oversized or very many requests and
 * check that a caller with the token is still served.
 */
#include "cases/mcp/mcp_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include <httplib.h>

#include "cases/mcp/mcp_http_head.h"
#include "cases/mcp/mcp_http_server.h"
#include "cases/mcp/mcp_json_rpc.h"
#include "cases/mcp/mcp_tool.h"
#include "engine_client/listing_records.h"
#include "testing/fake_engine_client.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using Json = nlohmann::ordered_json;

BorvikSessionInfo mcpSessionWithFolder(const QString& id, const QString& folder) {
  BorvikSessionInfo session;
  session.sessionId = id;
  session.workspaceDir = folder;
  return session;
}

using testing::FakeEngineClient;
using testing::runTask;

// A tool that records each call and answers with its arguments; "fail" in the arguments makes it throw.
class RecordingMcpTool : public McpTool {
 public:
  RecordingMcpTool(std::string name, std::vector<std::string> aliases) : name_(std::move(name)), aliases_(aliases) {}
  std::string name() const override { return name_; }
  std::vector<std::string> aliases() const override { return aliases_; }
  Json definition() const override {
    return Json{{"name", name_}, {"title", name_}, {"description", "d"}, {"inputSchema", {{"type", "object"}}}};
  }
  // The call is recorded before the throw, so failing calls count too. As this is a coroutine, the
  // exception reaches the caller when the task is awaited.
  QCoro::Task<Json> execute(Json arguments, std::optional<QString> workspaceDir) override {
    calls.push_back({arguments, workspaceDir});
    if (arguments.contains("fail")) throw std::runtime_error("tool broke");
    co_return Json{{"content", Json::array({Json{{"type", "text"}, {"text", name_}}})}, {"isError", false}};
  }
  void stop() override { ++stops; }

  struct Call {
    Json arguments;
    std::optional<QString> folder;
  };
  std::vector<Call> calls;
  int stops = 0;

 private:
  std::string name_;
  std::vector<std::string> aliases_;
};

// Status 0 stands for a request that got no HTTP answer.
struct McpHttpAnswer {
  int status = 0;
  std::string body;
  std::string contentType;
};

// Runs `work` on its own thread while this (the service's) thread turns its event loop, so tool calls can run.
template <typename Work>
McpHttpAnswer whileMcpServing(Work work) {
  // launch::async forces a thread of its own; a deferred call would run inside get() on this
  // thread and block the event loop it depends on.
  std::future<McpHttpAnswer> answer = std::async(std::launch::async, std::move(work));
  QElapsedTimer bound;
  bound.start();
  // wait_for with zero only polls. The loop alternates between that and up to 10 ms of events, for
  // at most 20 seconds.
  while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && bound.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return answer.get();
}

class McpServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order of the tools is what the listing test expects. The 100 ms heartbeat lets the
    // server notice a departed stream client quickly.
    service = std::make_unique<McpService>(engine, std::vector<McpTool*>{&upload, &search, &status, &repl},
                                           nullptr, McpServiceOptions{std::chrono::milliseconds(100)});
    const QString address = service->start();
    port = QUrl(address).port();
  }
  void TearDown() override {
    // Tests may have stopped the service already, which makes this a second stop, or reset it,
    // which leaves nothing to do.
    if (service) runTask(service->stop());
  }

  httplib::Headers authorized(httplib::Headers extra = {}) const {
    extra.emplace("Authorization", "Bearer " + service->authToken().toStdString());
    return extra;
  }
  McpHttpAnswer post(const std::string& path, const std::string& body, httplib::Headers headers) const {
    // A local copy of the port, so that the lambda captures values only and not the fixture.
    const int serverPort = port;
    return whileMcpServing([=] {
      httplib::Client client("127.0.0.1", serverPort);
      auto result = client.Post(path, headers, body, "application/json");
      if (!result) return McpHttpAnswer{};
      return McpHttpAnswer{result->status, result->body, result->get_header_value("Content-Type")};
    });
  }
  McpHttpAnswer post(const std::string& path, const std::string& body) const { return post(path, body, authorized()); }
  // Blocks the test's thread without turning its event loop, so it suits answers that need no tool
  // call, such as 404 or a refusal.
  McpHttpAnswer get(const std::string& path, httplib::Headers headers) const {
    httplib::Client client("127.0.0.1", port);
    auto result = client.Get(path, headers);
    if (!result) return McpHttpAnswer{};
    return McpHttpAnswer{result->status, result->body, result->get_header_value("Content-Type")};
  }

  FakeEngineClient engine;
  RecordingMcpTool upload{"uploadFile", {"upload_file", "file_upload"}};
  RecordingMcpTool search{"searchWorkspace", {"search_workspace"}};
  RecordingMcpTool status{"getWorkspaceKnowledgeStatus", {"pellan_status"}};
  RecordingMcpTool repl{"node_repl", {"js"}};
  // Declared after the engine and the tools it points to, so it is destroyed before them.
  std::unique_ptr<McpService> service;
  int port = 0;
};

// An event stream read on a thread of its own until the server ends it.
class StreamReader {
 public:
  StreamReader(int port, const std::string& token) {
    thread_ = std::thread([this, port, token] {
      httplib::Client client("127.0.0.1", port);
      // Longer than the 10 second waits below, so a quiet stream fails a test by its wait and not
      // by the client giving up.
      client.set_read_timeout(30, 0);
      client.Get("/mcp", httplib::Headers{{"Authorization", "Bearer " + token}},
                 [this](const char* data, size_t length) {
                   std::lock_guard lock(mutex_);
                   text_.append(data, length);
                   changed_.notify_all();
                   return true;
                 });
      // Reached when the request returns for whatever reason: the stream was closed, the read
      // timed out or the connection failed.
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  // Waits for the stream to end, so the service has to be stopped before a reader goes out of
  // scope.
  ~StreamReader() { thread_.join(); }

  // Waits (bounded) until the stream holds `part`; true when it does.
  bool waitFor(const std::string& part) {
    std::unique_lock lock(mutex_);
    // The whole text so far is searched after each piece, so a part split over two pieces is
    // found, and heartbeat lines merely cause another look.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return text_.find(part) != std::string::npos; });
  }
  bool waitForEnd() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_; });
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  // The stream session id the endpoint event names.
  std::string sessionId() {
    // The id is the 32 characters after the marker, so wait for the endpoint event first; before
    // it the result is empty.
    const std::string all = text();
    const std::string marker = "sessionId=";
    const size_t at = all.find(marker);
    return at == std::string::npos ? std::string() : all.substr(at + marker.size(), 32);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool ended_ = false;
  std::thread thread_;
};

TEST_F(McpServiceTest, AnswersSingleMessagesBatchesAndNotificationsAsTheProtocolSays) {
  struct Case {
    const char* body;
    int status;
    std::string reply;  // empty: no body
  };
  // Each body goes to three paths, which must behave alike. In the batch of a ping and a
  // notification only the ping has a reply, so the array holds one entry. An entry that is no
  // object, such as 3, gets its own error with a null id.
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", 200, R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 204, ""},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"}])", 200,
       R"([{"jsonrpc":"2.0","id":1,"result":{}}])"},
      {"[]", 200, "[]"},
      {"[3]", 200, R"([{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}}])"},
      {R"({"jsonrpc":"2.0","id":"a","method":"resources/list"})", 200,
       R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"Method not found: resources/list"}})"},
      {R"({"jsonrpc":"2.0","id":{"k":[1]},"method":"initialize","params":{"x":1}})", 200,
       R"({"jsonrpc":"2.0","id":{"k":[1]},"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},)"
       R"("serverInfo":{"name":"vellomir","version":"0.1.0"}}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"nope"}})", 200,
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"Unknown tool: nope"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"upload_file","arguments":{"fail":1}}})",
       200, R"({"jsonrpc":"2.0","id":3,"error":{"code":-32000,"message":"tool broke"}})"},
  };
  for (const Case& c : cases) {
    for (const char* path : {"/mcp", "/messages", "/"}) {
      SCOPED_TRACE(std::string(path) + " " + c.body);
      const McpHttpAnswer answer = post(path, c.body);
      EXPECT_EQ(answer.status, c.status);
      EXPECT_EQ(answer.body, c.reply);
      // A 204 has no body and so no content type to check.
      if (!c.reply.empty()) {
        EXPECT_EQ(answer.contentType, "application/json");
      }
    }
  }
}

TEST_F(McpServiceTest, ListsTheToolsInTableOrderAndCallsTheFirstMatchByNameOrAlias) {
  const McpHttpAnswer listed = post("/mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  const Json tools = Json::parse(listed.body)["result"]["tools"];
  ASSERT_EQ(tools.size(), 4u);
  EXPECT_EQ(tools[0]["name"], "uploadFile");
  EXPECT_EQ(tools[1]["name"], "searchWorkspace");
  EXPECT_EQ(tools[2]["name"], "getWorkspaceKnowledgeStatus");
  EXPECT_EQ(tools[3]["name"], "node_repl");

  // "js" is an alias of the fourth tool, so the reply carrying "node_repl" shows that the lookup
  // went past the first three.
  const McpHttpAnswer called =
      post("/mcp", R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"js","arguments":{"code":"1"}}})");
  EXPECT_EQ(Json::parse(called.body),
            Json::parse(R"({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"node_repl"}],"isError":false}})"));
  ASSERT_EQ(repl.calls.size(), 1u);
  EXPECT_EQ(repl.calls[0].arguments, Json::parse(R"({"code":"1"})"));
  // Arguments that are not an object read as none.
  post("/mcp", R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"pellan_status","arguments":[1]}})");
  ASSERT_EQ(status.calls.size(), 1u);
  EXPECT_EQ(status.calls[0].arguments, Json::object());
}

TEST_F(McpServiceTest, ToolsGetTheCallingSessionsFolderFromTheEngineAndTheCacheOnlyGrows) {
  // The blanks around the id and the folder must be trimmed on both sides: " s-1 " in the list and
  // " s-1" in the header both become "s-1", and the folder becomes "/cases/a".
  QList<BorvikSessionInfo> sessions;
  sessions.push_back(mcpSessionWithFolder(QStringLiteral(" s-1 "), QStringLiteral(" /cases/a ")));
  sessions.push_back(mcpSessionWithFolder(QStringLiteral("s-2"), QStringLiteral("  ")));
  engine.respond(QStringLiteral("sessionList"), QVariant::fromValue(sessions));
  const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"searchWorkspace"}})";

  post("/mcp", call, authorized({{"X-SESSION-ID", " s-1"}}));
  post("/mcp", call, authorized({{"X-SESSION-ID", "s-2"}}));  // listed without a folder: asks again, finds none
  post("/mcp", call, authorized({{"X-SESSION-ID", "s-1"}}));  // cached: the engine is not asked
  post("/mcp", call, authorized());                           // no session: no folder, no question
  engine.fail(QStringLiteral("sessionList"), QStringLiteral("engine gone"));
  post("/mcp", call, authorized({{"X-SESSION-ID", "s-9"}}));  // the engine fails: no folder

  ASSERT_EQ(search.calls.size(), 5u);
  EXPECT_EQ(search.calls[0].folder, QStringLiteral("/cases/a"));
  EXPECT_EQ(search.calls[1].folder, std::nullopt);
  EXPECT_EQ(search.calls[2].folder, QStringLiteral("/cases/a"));
  EXPECT_EQ(search.calls[3].folder, std::nullopt);
  EXPECT_EQ(search.calls[4].folder, std::nullopt);
  // The engine is asked by the first, second and fifth call. The third finds its folder in the
  // cache and the fourth has no session id.
  EXPECT_EQ(engine.callsOf(QStringLiteral("sessionList")).size(), 3);
}

TEST_F(McpServiceTest, BodiesThatAreNotJsonGetTheParseErrorAndUnhandledMessagesTheInternalError) {
  const std::string parseError = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";
  const std::string internalError = R"({"error":"Internal MCP service error"})";
  struct Case {
    std::string body;
    int status;
    std::string reply;
  };
  // In the first body C3 opens a two-byte sequence but 28 cannot continue it, so the text is not
  // UTF-8. The last two are valid JSON with a method that is not a string; in the batch, that one
  // message costs the ping before it its reply as well.
  const std::vector<Case> cases = {
      {"{\"id\":1,\"method\":\"ping\",\"x\":\"\xC3\x28\"}", 400, parseError},
      {"", 400, parseError},
      {"  \n", 400, parseError},
      {"{nope", 400, parseError},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping")", 400, parseError},
      {R"({"jsonrpc":"2.0","id":1,"method":5})", 500, internalError},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"method":[]}])", 500, internalError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const McpHttpAnswer answer = post("/mcp", c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.reply);
    EXPECT_EQ(answer.contentType, "application/json");
  }
  // The failures before must not have harmed the server.
  EXPECT_EQ(post("/mcp", R"({"jsonrpc":"2.0","id":7,"method":"ping"})").status, 200);
}

TEST_F(McpServiceTest, OnlyTheTokenHolderAddressingTheLoopbackIsServed) {
  const std::string ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
  const std::string token = service->authToken().toStdString();
  EXPECT_EQ(token.size(), 64u);
  const std::string port_text = std::to_string(port);
  struct Case {
    httplib::Headers headers;
    int status;
  };
  // Without the exact "Bearer" token the answer is 401. With it, an Origin header gives 403 even
  // when it names the server's own address, and so does a Host with another name or port.
  // "localhost" with the right port is accepted.
  const std::vector<Case> cases = {
      {{}, 401},
      {{{"Authorization", "Bearer wrong"}}, 401},
      {{{"Authorization", "Bearer " + token + "x"}}, 401},
      {{{"Authorization", token}}, 401},
      {{{"Authorization", "Bearer " + token}, {"Origin", "http://127.0.0.1:" + port_text}}, 403},
      {{{"Authorization", "Bearer " + token}, {"Origin", "null"}}, 403},
      {{{"Authorization", "Bearer " + token}, {"Host", "evil.example:" + port_text}}, 403},
      {{{"Authorization", "Bearer " + token}, {"Host", "127.0.0.1:1"}}, 403},
      {{{"Authorization", "Bearer " + token}, {"Host", "localhost:" + port_text}}, 200},
      {{{"Authorization", "Bearer " + token}}, 200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(post("/mcp", ping, c.headers).status, c.status);
    const int other = get("/elsewhere", c.headers).status;
    // A refused caller gets the same refusal on an unknown path, which shows that access is
    // decided before routing; a 404 is seen only with access.
    EXPECT_EQ(other, c.status == 200 ? 404 : c.status);
  }
  const McpHttpAnswer missing = get("/sse", authorized());
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "Not found");
}

TEST_F(McpServiceTest, StreamCarriesTheEndpointAndRepliesOfPostsNamingItAndStopsPromptly) {
  StreamReader reader(port, service->authToken().toStdString());
  ASSERT_TRUE(reader.waitFor("event: endpoint\ndata: /messages?sessionId="));
  const std::string id = reader.sessionId();
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(service->openStreamCount(), 1);

  // The POST itself gets just 202 "Accepted"; the ping's reply must arrive on the stream instead.
  const McpHttpAnswer accepted = post("/messages?sessionId=" + id, R"({"jsonrpc":"2.0","id":9,"method":"ping"})");
  EXPECT_EQ(accepted.status, 202);
  EXPECT_EQ(accepted.body, "Accepted");
  ASSERT_TRUE(reader.waitFor("event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":9,\"result\":{}}\n\n"));

  const McpHttpAnswer notified = post("/messages?sessionId=" + id, R"({"jsonrpc":"2.0","method":"notifications/x"})");
  EXPECT_EQ(notified.status, 202);
  // An unknown stream id is answered directly.
  EXPECT_EQ(post("/messages?sessionId=ffff", R"({"jsonrpc":"2.0","id":1,"method":"ping"})").status, 200);
  // The search starts behind the id of the first reply, so it would find a second message event.
  // Neither the notification nor the post naming an unknown stream may have caused one.
  EXPECT_EQ(reader.text().find("event: message", reader.text().find("\"id\":9") + 1), std::string::npos);

  QElapsedTimer elapsed;
  elapsed.start();
  runTask(service->stop());
  EXPECT_TRUE(reader.waitForEnd());
  // Far below the reader's 30 second timeout, so the stream must have been ended by the server.
  EXPECT_LT(elapsed.elapsed(), 5000);
  EXPECT_EQ(service->sseUri(), std::nullopt);
  // Checked before the reset below, because the destructor stops the tools once more.
  EXPECT_EQ(repl.stops, 1);
  service.reset();
}

TEST_F(McpServiceTest, AStreamWhoseClientLeftIsForgotten) {
  {
    httplib::Client client("127.0.0.1", port);
    std::string seen;
    // Returning false from the receiver makes the client give up the connection in the middle of
    // the stream.
    client.Get("/", authorized(), [&](const char* data, size_t length) {
      seen.append(data, length);
      return seen.find("\n\n") == std::string::npos;  // leave after the endpoint event
    });
    EXPECT_EQ(seen.rfind("event: endpoint\n", 0), 0u);
  }
  // The server finds out when it next writes, which the 100 ms heartbeat brings about; hence a
  // bounded wait and not an immediate check.
  QElapsedTimer bound;
  bound.start();
  while (service->openStreamCount() != 0 && bound.elapsed() < 10000) std::this_thread::yield();
  EXPECT_EQ(service->openStreamCount(), 0);
}

TEST_F(McpServiceTest, RegistersWithTheEngineAsVellomirWithItsTokenAndReusesTheRunningServer) {
  // The engine's refusal must come back as the result, not as an exception.
  engine.respond(QStringLiteral("registerMcpService"), false);
  const auto registered = runTask(service->startAndRegister(engine));
  EXPECT_FALSE(registered.value());
  const auto calls = engine.callsOf(QStringLiteral("registerMcpService"));
  ASSERT_EQ(calls.size(), 1);
  const QVariantMap config = calls[0].arguments[0].toMap();
  EXPECT_EQ(config.value(QStringLiteral("type")), QStringLiteral("http"));
  EXPECT_EQ(config.value(QStringLiteral("name")), QStringLiteral("vellomir"));
  // The fixture already started the server, so the same port here shows that no second one was
  // made.
  EXPECT_EQ(config.value(QStringLiteral("url")), QStringLiteral("http://127.0.0.1:%1/mcp").arg(port));
  EXPECT_EQ(config.value(QStringLiteral("timeout")).toInt(), 90);
  EXPECT_EQ(config.value(QStringLiteral("defer_tools")), false);
  EXPECT_EQ(config.value(QStringLiteral("auth_token")), service->authToken());
  // A second service of the same run has a token of its own.
  McpService other(engine, {});
  EXPECT_NE(other.authToken(), service->authToken());
}

// Starts a tools/call from the session "s-1" on a thread of its own; its HTTP status once answered.
std::future<int> startSlowToolCall(int port, const std::string& token) {
  // The session id makes the folder lookup ask the engine, so holding "sessionList" holds up this
  // call. The caller must keep the event loop turning for the call to proceed. A future from
  // std::async also waits for its thread when destroyed, so the request has to end before the
  // future goes out of scope.
  return std::async(std::launch::async, [port, token] {
    httplib::Client client("127.0.0.1", port);
    auto result = client.Post("/mcp", httplib::Headers{{"Authorization", "Bearer " + token}, {"X-SESSION-ID", "s-1"}},
                              R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"searchWorkspace"}})",
                              "application/json");
    return result ? result->status : 0;
  });
}

// A poll that does not block. The future must not have been read yet, as get() leaves it invalid.
bool isAnswered(std::future<int>& answer) {
  return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
}

TEST_F(McpServiceTest, ASlowToolCallHoldsUpNoOtherRequest) {
  // The held lookup suspends the call's coroutine: its request thread is blocked, but the
  // service's thread stays free.
  engine.hold(QStringLiteral("sessionList"));
  std::future<int> slow = startSlowToolCall(port, service->authToken().toStdString());
  // Without this wait the second request might be served before the slow call had reached the
  // engine, and the test would prove nothing.
  ASSERT_TRUE(testing::waitUntil([&] { return engine.waiting(QStringLiteral("sessionList")) == 1; }));
  EXPECT_EQ(post("/mcp", R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})").status, 200);
  EXPECT_FALSE(isAnswered(slow));
  engine.release(QStringLiteral("sessionList"));
  ASSERT_TRUE(testing::waitUntil([&] { return isAnswered(slow); }));
  EXPECT_EQ(slow.get(), 200);
  EXPECT_EQ(search.calls.size(), 1u);
}

// A peer on a plain socket, for what no HTTP client sends: heads without bodies, bodies that never end, bytes one
// at a time. Every wait on it is bounded.
class RawPeer {
 public:
  explicit RawPeer(int port, std::chrono::seconds bound = std::chrono::seconds(3)) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval wait{static_cast<time_t>(bound.count()), 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // Also bounds the connection's set-up.
    ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connection is recorded, not thrown, so that tests can count the peers that got in.
    connected_ = ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawPeer() { ::close(socket_); }
  // A copy would close the same descriptor twice.
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool connected() const { return connected_; }
  // False when the server stopped taking the bytes.
  bool send(std::string_view bytes) {
    // send() may take only part of the bytes, so the rest is offered again until none is left.
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns writing to a closed connection into an error return; otherwise SIGPIPE
      // would end the test process.
      const ssize_t count = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (count <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(count));
    }
    return true;
  }
  // What the server sends until it closes the connection (`closed`), or until the bound passes without a byte.
  std::string answer() {
    std::string received;
    char chunk[4096];
    for (;;) {
      const ssize_t count = ::recv(socket_, chunk, sizeof chunk, 0);
      if (count <= 0) {
        // Zero is an orderly close and ECONNRESET an abrupt one; both count as closed. A timeout
        // has another errno and leaves the flag false.
        closed_ = count == 0 || errno == ECONNRESET;
        return received;
      }
      received.append(chunk, static_cast<size_t>(count));
    }
  }
  // One whole answer: its head and the body bytes it declares; without a declared length, what comes until the
  // server closes. Waits for the answer itself; the bound only ends a wait on a server that sends nothing more.
  std::string response() {
    std::string received;
    char chunk[4096];
    // Stopping at the declared length matters when the server keeps the connection open: waiting
    // for a close would use up the whole bound.
    while (!isWhole(received)) {
      const ssize_t count = ::recv(socket_, chunk, sizeof chunk, 0);
      if (count <= 0) {
        closed_ = count == 0 || errno == ECONNRESET;
        break;
      }
      received.append(chunk, static_cast<size_t>(count));
    }
    return received;
  }
  bool closed() const { return closed_; }

 private:
  static bool isWhole(const std::string& received) {
    const size_t end = received.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::string head = received.substr(0, end);
    // Header names ignore case, so the head is lowered before the search.
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    const size_t field = head.find("\r\ncontent-length:");
    if (field == std::string::npos) return false;
    // 17 is the length of the searched text, line break included: 2 + 15. strtoull skips the blank
    // before the number.
    const size_t length = std::strtoull(head.c_str() + field + 17, nullptr, 10);
    // The 4 bytes are the blank line's. With a head ending at 60 and a length of 4, the answer is
    // whole at 68 bytes.
    return received.size() >= end + 4 + length;
  }

  int socket_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

// The status of an answer's first line; 0 when there is none.
int statusOf(const std::string& answer) {
  // "HTTP/1.1 " takes 9 characters and the status the next 3, so anything shorter than 12 has no
  // status.
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
  return std::stoi(answer.substr(9, 3));
}

std::string bodyOf(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

std::string gzipped(const std::string& bytes) {
  z_stream stream{};
  // Adding 16 to the window size of 15 makes zlib write a gzip header and trailer instead of its
  // own format.
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can
  // complete; the string is then cut to the bytes written.
  std::string packed(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return packed;
}

std::string chunked(const std::string& bytes) {
  char size[32];
  // The size is in hexadecimal: 65536 bytes are announced as "10000". Empty input would yield the
  // chunk that ends a body.
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + bytes + "\r\n";
}

class McpServiceHostilePeerTest : public McpServiceTest {
 protected:
  // Each line in `fields` must end in CRLF, because the CRLF added after them is the blank line
  // that closes the head.
  std::string head(const std::string& fields) const {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + fields + "\r\n";
  }
  std::string withToken(const std::string& fields) const {
    return head("Authorization: Bearer " + service->authToken().toStdString() + "\r\n" + fields);
  }
  // The answer to `bytes` sent on a connection of its own, while the service's thread turns its event loop.
  std::string exchange(const std::string& bytes) const {
    const int serverPort = port;
    const McpHttpAnswer answer = whileMcpServing([=] {
      // A machine busy elsewhere may take seconds over a body at the limit: the wait is for the answer.
      RawPeer peer(serverPort, std::chrono::seconds(60));
      // The result is ignored: a server that refuses may stop reading before all bytes are sent,
      // and the answer is what counts.
      peer.send(bytes);
      return McpHttpAnswer{0, peer.response(), std::string()};
    });
    return answer.body;
  }
};

TEST_F(McpServiceHostilePeerTest, RequestsWithoutAccessAreRefusedOnTheirHeadBeforeAnyBodyByte) {
  const std::string token = service->authToken().toStdString();
  struct Case {
    std::string fields;
    int status;
  };
  // The right token with an Origin must still be refused, now with 403, and the request after the
  // loop does the same for a foreign Host.
  const std::vector<Case> cases = {
      {"", 401},
      {"Authorization: Bearer wrong\r\n", 401},
      {"Authorization: Bearer " + token + "\r\nOrigin: http://127.0.0.1\r\n", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    // The declared body is never sent: the answer must not wait for it.
    const std::string answer = exchange(head(c.fields + "Content-Length: 104857600\r\n"));
    EXPECT_EQ(statusOf(answer), c.status) << answer;
  }
  const std::string elsewhere =
      exchange("POST /mcp HTTP/1.1\r\nHost: evil.example\r\nAuthorization: Bearer " + token +
               "\r\nContent-Length: 104857600\r\n\r\n");
  EXPECT_EQ(statusOf(elsewhere), 403) << elsewhere;
  EXPECT_TRUE(search.calls.empty());
}

TEST_F(McpServiceHostilePeerTest, BodiesBeyondTheLimitSentOrUnpackedAreRefusedWith413) {
  const size_t limit = McpHttpLimits{}.maxBodyBytes;
  const std::string ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
  const std::string pong = R"({"jsonrpc":"2.0","id":7,"result":{}})";
  std::string beyondInChunks;
  // The size compared includes 9 framing bytes for each chunk of 65536; the four extra parts leave
  // room for them, so the data itself exceeds the limit. No closing chunk follows, so the refusal
  // has to come before the body's end.
  for (const std::string part(64 * 1024, ' '); beyondInChunks.size() < limit + 4 * part.size();) {
    beyondInChunks += chunked(part);
  }
  // 64 MiB of zeros pack into a small fraction of that, so the declared length is harmless and
  // only counting the unpacked bytes reveals the size.
  const std::string bomb = gzipped(std::string(64 * 1024 * 1024, '\0'));
  // Blanks after a JSON value are allowed, so this ping is exactly `limit` bytes long and must
  // still be answered.
  const std::string fullPing = ping + std::string(limit - ping.size(), ' ');
  const std::string packedPing = gzipped(ping);
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string body;
  };
  // The case with "Expect: 100-continue" must get 413 as its first answer. A go-ahead would show
  // up as status 100, because statusOf reads the first line.
  const std::vector<Case> cases = {
      {"declared, not sent", withToken("Content-Length: " + std::to_string(limit + 1) + "\r\n"), 413,
       "Payload Too Large"},
      {"declared, asking first",
       withToken("Content-Length: " + std::to_string(limit + 1) + "\r\nExpect: 100-continue\r\n"), 413,
       "Payload Too Large"},
      {"in chunks", withToken("Transfer-Encoding: chunked\r\n") + beyondInChunks, 413, "Payload Too Large"},
      {"unpacked",
       withToken("Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n") + bomb, 413,
       "Payload Too Large"},
      {"at the limit", withToken("Content-Length: " + std::to_string(fullPing.size()) + "\r\n") + fullPing, 200, pong},
      {"packed", withToken("Content-Encoding: gzip\r\nContent-Length: " + std::to_string(packedPing.size()) + "\r\n") +
                     packedPing,
       200, pong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string answer = exchange(c.request);
    EXPECT_EQ(statusOf(answer), c.status) << answer.substr(0, 200);
    EXPECT_EQ(bodyOf(answer), c.body);
  }
  EXPECT_EQ(post("/mcp", ping).status, 200);
}

TEST_F(McpServiceHostilePeerTest, SlowAndRefusedPeersHoldNoCapacityTheTokenHolderNeeds) {
  // More peers than request threads, and more than the connections that may wait for their heads: some send one
  // byte of their head and nothing more, others a head without access whose body never comes.
  std::vector<std::unique_ptr<RawPeer>> peers;
  // These connections stay open in the vector, so the server holds them or drops them by its own
  // rules while the token holder's request runs.
  for (int i = 0; i < 150; ++i) {
    peers.push_back(std::make_unique<RawPeer>(port, std::chrono::seconds(1)));
    peers.back()->send("P");
  }
  for (int i = 0; i < 40; ++i) {
    peers.push_back(std::make_unique<RawPeer>(port, std::chrono::seconds(1)));
    peers.back()->send(head("Content-Length: 1000\r\n"));
  }
  // Each got in at once: the connections waiting to be accepted are not dropped for a full queue.
  EXPECT_EQ(std::count_if(peers.begin(), peers.end(), [](const auto& peer) { return peer->connected(); }), 190);
  const int serverPort = port;
  const std::string token = service->authToken().toStdString();
  QElapsedTimer elapsed;
  elapsed.start();
  const McpHttpAnswer answer = whileMcpServing([=] {
    httplib::Client client("127.0.0.1", serverPort);
    // Well below the time the peers above would hold a thread each.
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(2, 0);
    auto result = client.Post("/mcp", httplib::Headers{{"Authorization", "Bearer " + token}},
                              R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", "application/json");
    return result ? McpHttpAnswer{result->status, result->body, std::string()} : McpHttpAnswer{};
  });
  EXPECT_EQ(answer.status, 200);
  // Measured from after the peers had connected, so it covers the token holder's request alone.
  EXPECT_LT(elapsed.elapsed(), 2000);
}

TEST_F(McpServiceHostilePeerTest, DeeplyNestedMessagesAreRefusedAndTheServerKeepsServing) {
  struct Case {
    size_t depth;
    int status;
  };
  // The depths lie on both sides of the parser's bound, and the last would overflow the stack of a
  // recursive copy if it were ever built.
  for (const Case& c : std::vector<Case>{{250, 200}, {257, 400}, {120000, 400}}) {
    SCOPED_TRACE(c.depth);
    // Objects in objects: params that are an object are copied, and a copy goes down one level a call.
    std::string nested;
    // Depth 3 gives {"a":{"a":{}}}: two openings from the loop, the innermost pair, and two
    // closings. The message around it adds one more level.
    for (size_t level = 1; level < c.depth; ++level) nested += R"({"a":)";
    nested += "{}" + std::string(c.depth - 1, '}');
    const McpHttpAnswer answer = post("/mcp", R"({"jsonrpc":"2.0","id":7,"method":"ping","params":)" + nested + "}");
    EXPECT_EQ(answer.status, c.status);
    if (c.status == 400) {
      EXPECT_EQ(Json::parse(answer.body)["error"]["code"], -32700);
    }
  }
  EXPECT_EQ(post("/mcp", R"({"jsonrpc":"2.0","id":7,"method":"ping"})").status, 200);
}

TEST_F(McpServiceHostilePeerTest, ABatchOfMoreMessagesThanTheBoundGetsOneError) {
  const auto batchOf = [](size_t count) {
    // Ids count up from 0, and a comma goes before each message but the first.
    std::string batch = "[";
    for (size_t i = 0; i < count; ++i) {
      batch += (i == 0 ? "" : ",") + std::string(R"({"jsonrpc":"2.0","id":)") + std::to_string(i) +
               R"(,"method":"tools/list"})";
    }
    return batch + "]";
  };
  const McpHttpAnswer bounded = post("/mcp", batchOf(kMcpMaxBatchMessages));
  // Exactly the bound is still served, with one reply for each message.
  EXPECT_EQ(Json::parse(bounded.body).size(), kMcpMaxBatchMessages);
  for (const size_t count : {kMcpMaxBatchMessages + 1, size_t{10000}}) {
    SCOPED_TRACE(count);
    const McpHttpAnswer refused = post("/mcp", batchOf(count));
    EXPECT_EQ(refused.status, 200);
    // One error object with a null id and not an array: none of the messages is answered singly,
    // however long the batch is.
    EXPECT_EQ(Json::parse(refused.body),
              Json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"
                          R"("message":"Invalid Request: a batch holds at most 32 messages"}})"));
  }
}

// The descriptors of this process that are TCP sockets whose local port is `port`: the server's listener and
// the connections it holds (the peers' ends have `port` as their remote port).
size_t socketsOnLocalPort(int port) {
  // The table covers the whole network namespace, not just this process, so the inodes found for
  // the port are matched below with the process's own descriptors.
  std::set<std::string> inodes;
  std::ifstream table("/proc/self/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeouts, inode;
    // Splitting at blanks works because the paired columns are joined by colons and read as one
    // word each.
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeouts >> inode;
    const size_t colon = local.find(':');
    // The port is the hexadecimal part after the colon: "0100007F:1F90" is port 8080. Inode 0
    // marks entries that no descriptor owns, such as connections in time-wait.
    if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port && inode != "0") {
      inodes.insert("socket:[" + inode + "]");
    }
  }
  size_t count = 0;
  for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
    // A descriptor links to "socket:[inode]", which is no real path. Qt makes the target absolute,
    // so only the part after the last slash is compared.
    if (inodes.count(entry.symLinkTarget().section(u'/', -1).toStdString()) != 0) ++count;
  }
  return count;
}

// Raises the soft descriptor limit to `wanted` where the hard limit allows; whether it is that high now.
bool allowDescriptors(rlim_t wanted) {
  // Only the soft limit is changed, which a process may raise up to its hard limit without
  // privileges. A limit that is already high enough is left alone.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST(McpServiceFloodTest, AFloodOfConnectionsWithoutTheTokenHoldsNoMoreSocketsThanTheBoundAndTheTokenHolderIsServed) {
  constexpr int kFlooders = 3;
  constexpr size_t kKeptByEach = 1000;
  constexpr size_t kConnectionsByEach = 3000;
  // The peers' ends live in this process too: 3 x 1000 kept connections, plus 1024 for the server
  // and everything else.
  if (!allowDescriptors(kFlooders * kKeptByEach + 1024)) GTEST_SKIP() << "the descriptor limit is too low here";
  FakeEngineClient engine;
  McpServiceOptions options;
  options.http.maxWaitingConnections = 64;
  McpService service(engine, {}, nullptr, options);
  const int port = QUrl(service.start()).port();
  // The listener, the held connections and the token holder's one connection at a time.
  const size_t bound = options.http.maxWaitingConnections + 2;

  std::atomic<bool> flooding{true};
  std::atomic<size_t> mostHeld{0};
  std::thread watcher([&] {
    while (flooding) {
      const size_t held = socketsOnLocalPort(port);
      // The watcher is the one thread that writes this maximum, so a separate comparison and store
      // lose nothing.
      if (held > mostHeld) mostHeld = held;
    }
  });
  // Each opens connections as fast as it can, sends a head without access that declares a body it never sends, and
  // keeps the connection, closing its oldest beyond a thousand.
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Length: 100000000\r\n\r\n";
  // Counts the flooders still opening connections; it also ends the token holder's loop below.
  std::atomic<int> floodingThreads{kFlooders};
  std::vector<std::thread> flooders;
  for (int i = 0; i < kFlooders; ++i) {
    flooders.emplace_back([&] {
      std::deque<std::unique_ptr<RawPeer>> kept;
      for (size_t n = 0; n < kConnectionsByEach; ++n) {
        kept.push_back(std::make_unique<RawPeer>(port, std::chrono::seconds(2)));
        kept.back()->send(head);
        // Dropping the oldest peer closes its socket, so new connections keep coming while the
        // number of descriptors here stays bounded.
        if (kept.size() > kKeptByEach) kept.pop_front();
      }
      --floodingThreads;
      // The last thousand stay open until every flooder is done.
      while (floodingThreads > 0) std::this_thread::yield();
    });
  }
  // The token holder's requests, one after another for as long as the flood lasts.
  const std::string token = service.authToken().toStdString();
  int sent = 0;
  int answered = 0;
  // At least ten requests are sent even if the flood is over early. A ping needs no tool call, so
  // this thread need not turn its event loop.
  while (floodingThreads > 0 || sent < 10) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(10, 0);
    ++sent;
    auto result = client.Post("/mcp", httplib::Headers{{"Authorization", "Bearer " + token}},
                              R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "application/json");
    if (result && result->status == 200) ++answered;
  }
  // The flooders are joined before the watcher is told to stop, so the measurement covers the
  // entire flood.
  for (std::thread& flooder : flooders) flooder.join();
  flooding = false;
  watcher.join();
  // Not one of the token holder's requests may be lost or refused.
  EXPECT_EQ(answered, sent);
  EXPECT_LE(mostHeld.load(), bound);
  EXPECT_LE(socketsOnLocalPort(port), bound);
  testing::runTask(service.stop());
}

// While more connections wait to be accepted than the gate takes in one turn (under a flood), one without access
// costs it no answer and no lingering: it is reset at once, so that the gate catches up before the system's queue
// fills and the system drops new connections, the token holder's among them. Once the queue is short again,
// refusals are answered. Here the gate's first access check holds it up while the queue fills.
// A POST of "ping" with the given header lines (each ending in CRLF).
std::string pingRequest(int port, const std::string& fields) {
  // "ping" is no JSON; these tests use McpHttpServer directly with a handler that ignores the
  // body.
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + fields +
         "Content-Length: 4\r\n\r\nping";
}

// The access check of McpHttpServerTest: the token holder says "Bearer holder".
int holderOnly(const McpRequestHead& head) {
  // 0 lets the request through; another value is the status it is refused with.
  const std::string* authorization = head.field("authorization");
  return authorization != nullptr && *authorization == "Bearer holder" ? 0 : 401;
}

void answerPong(const httplib::Request&, const std::string&, httplib::Response& response) {
  response.status = 200;
  response.set_content("pong", "text/plain");
}

TEST(McpHttpServerTest, WhileTheGateIsBehindRefusalsAreResetAndTheTokenHolderIsServed) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> holding{false};
  McpHttpServer server(
      McpHttpLimits{},
      [&](const McpRequestHead& head) {
        // exchange returns false for the first check alone, so that one blocks until the release
        // and later checks pass straight on.
        if (!holding.exchange(true)) released.wait();
        return holderOnly(head);
      },
      [](const httplib::Request&, httplib::Response&) { return false; }, answerPong);
  // The head callback above returns false for each request, which leaves the answer to answerPong
  // once the body has been read.
  const int port = server.bind();
  server.listen();
  const auto request = [port](const std::string& fields) { return pingRequest(port, fields); };
  RawPeer first(port);
  first.send(request(""));
  // The queue must not be filled before the gate is held up, or the early connections would be
  // taken one by one.
  ASSERT_TRUE(testing::waitUntil([&] { return holding.load(); }));

  // Five turns' worth of connections without access wait in the queue, the token holder's among them.
  std::vector<std::unique_ptr<RawPeer>> refused;
  std::unique_ptr<RawPeer> holder;
  for (int i = 0; i < 300; ++i) {
    // The token holder joins behind 200 refused peers and ahead of 100 more, so the gate has to
    // work through a long queue to reach it.
    if (i == 200) {
      holder = std::make_unique<RawPeer>(port, std::chrono::seconds(10));
      holder->send(request("Authorization: Bearer holder\r\n"));
    }
    refused.push_back(std::make_unique<RawPeer>(port, std::chrono::seconds(10)));
    refused.back()->send(request(""));
  }
  // From here the gate meets the full queue at once.
  release.set_value();

  EXPECT_EQ(statusOf(holder->answer()), 200);
  EXPECT_EQ(statusOf(first.answer()), 401) << "taken while the queue was short";
  int reset = 0;
  int answered = 0;
  for (const auto& peer : refused) {
    const std::string answer = peer->answer();
    EXPECT_TRUE(peer->closed());
    // An empty answer on a closed connection is a reset; the other peers must have received their
    // 401.
    if (answer.empty()) ++reset;
    if (statusOf(answer) == 401) ++answered;
  }
  EXPECT_GE(reset, 128) << "refused without an answer while more than a turn's worth waited";
  // Each refused peer ended in one of the two ways, with none left hanging and no other status.
  EXPECT_EQ(reset + answered, 300);
  RawPeer late(port);
  late.send(request(""));
  EXPECT_EQ(statusOf(late.answer()), 401) << "the queue is short again";
  // The access callback refers to local variables of this test, so the server's threads are joined
  // before those go out of scope.
  server.stop();
  server.join();
}

TEST(McpServiceTimeLimitTest, ARequestThatDoesNotArriveInTimeIsDroppedOrRefused) {
  FakeEngineClient engine;
  McpServiceOptions options;
  options.http.requestTimeout = std::chrono::milliseconds(300);
  McpService service(engine, {}, nullptr, options);
  const int port = QUrl(service.start()).port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string authorized = host + "Authorization: Bearer " + service.authToken().toStdString() + "\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    int status;  // 0: closed without an answer
  };
  // The partial body needs the token, as a head without access would be refused with 401 before
  // the time limit counts. The oversized head never ends and carries no token, so 431 must come
  // from its size alone.
  const std::vector<Case> cases = {
      {"nothing sent", "", 0},
      {"part of a head", "POST /mcp HTTP/1.1\r\n" + host, 0},
      {"part of a body", "POST /mcp HTTP/1.1\r\n" + authorized + "Content-Length: 100\r\n\r\n{\"id\":", 408},
      {"a head too large", "POST /mcp HTTP/1.1\r\n" + host + "X-Filler: " + std::string(20 * 1024, 'f'), 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The peer would wait 5 seconds, longer than the 4 allowed below, so passing means that the
    // server ended the connection itself.
    RawPeer peer(port, std::chrono::seconds(5));
    peer.send(c.bytes);
    QElapsedTimer elapsed;
    elapsed.start();
    const std::string answer = peer.answer();
    EXPECT_TRUE(peer.closed());
    EXPECT_LT(elapsed.elapsed(), 4000);
    EXPECT_EQ(statusOf(answer), c.status) << answer;
  }
  testing::runTask(service.stop());
}

TEST(McpServiceQueueTest, RequestsBeyondTheBoundOfThoseTakenAreRefusedUntilOneIsAnswered) {
  FakeEngineClient engine;
  RecordingMcpTool search{"searchWorkspace", {}};
  McpServiceOptions options;
  // Two threads and two served connections: two held tool calls use up both.
  options.http.requestThreads = 2;
  options.http.maxServedConnections = 2;
  McpService service(engine, {&search}, nullptr, options);
  const int port = QUrl(service.start()).port();
  const std::string token = service.authToken().toStdString();
  const auto ping = [&] {
    // Capturing by reference is fine here because whileMcpServing returns only after the work is
    // done.
    return whileMcpServing([&] {
      httplib::Client client("127.0.0.1", port);
      auto result = client.Post("/mcp", httplib::Headers{{"Authorization", "Bearer " + token}},
                                R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "application/json");
      return result ? McpHttpAnswer{result->status, result->body, std::string()} : McpHttpAnswer{};
    });
  };

  engine.hold(QStringLiteral("sessionList"));
  std::future<int> first = startSlowToolCall(port, token);
  std::future<int> second = startSlowToolCall(port, token);
  // Both calls must have reached the engine, so that the ping meets a server that is full.
  ASSERT_TRUE(testing::waitUntil([&] { return engine.waiting(QStringLiteral("sessionList")) == 2; }));
  const McpHttpAnswer refused = ping();
  // The request is refused at once and not queued behind the held calls.
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "Service Unavailable");

  engine.release(QStringLiteral("sessionList"));
  ASSERT_TRUE(testing::waitUntil([&] { return isAnswered(first) && isAnswered(second); }));
  EXPECT_EQ(first.get(), 200);
  EXPECT_EQ(second.get(), 200);
  // Answered calls give their places back.
  EXPECT_EQ(ping().status, 200);
  testing::runTask(service.stop());
}

TEST_F(McpServiceTest, StoppingDoesNotWaitForAToolCallInFlight) {
  engine.hold(QStringLiteral("sessionList"));
  std::future<int> slow = startSlowToolCall(port, service->authToken().toStdString());
  ASSERT_TRUE(testing::waitUntil([&] { return engine.waiting(QStringLiteral("sessionList")) == 1; }));
  QElapsedTimer elapsed;
  elapsed.start();
  // The engine still holds the lookup, so the stop can finish only because the waiting call is
  // failed on its request thread.
  EXPECT_TRUE(runTask(service->stop()).finished);
  EXPECT_LT(elapsed.elapsed(), 5000);
  // The status is not checked, since the connection may be dropped before an answer is written.
  // The wait matters because the future's destructor would block on an unfinished request.
  ASSERT_TRUE(testing::waitUntil([&] { return isAnswered(slow); }));
  // The coroutine resumes after the server has gone. Its promise is no longer among the waiting
  // ones, so settling it must do nothing; processing events here lets that happen while the
  // service still exists.
  engine.release(QStringLiteral("sessionList"));
  testing::processEvents();
}

}  // namespace
}  // namespace dorvane
