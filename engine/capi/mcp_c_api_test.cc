// MCP services through the C interface: the handshake and the calls as the service receives them, tools named
// and deferred as registered, found through ToolSearch and run through DeferExecuteTool in turns driven by the
// chat-completions stand-in, errors and retries, and the processes of stdio services: one per session, ended
// with the session and with the engine. The real peers are the npm servers of engine/extensions/testdata/mcp.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "capi/c_api_test_host.h"
#include "testing/mcp_test_peers.h"

namespace {

using namespace borvik::capi_test;
using borvik::testing::NodeHttpMcpPeer;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A stdio MCP server in plain shell with one tool, "echo", that answers "answered". With HANG_AFTER set, the
// first server started (the discovery's) creates that file and works; every later one (a session's) reads its
// first request, creates HANG_AFTER.waiting and never answers. $0 names the service in the process table.
const char kShellServer[] = R"(if [ -n "$HANG_AFTER" ] && [ -e "$HANG_AFTER" ]; then
  read -r line; touch "$HANG_AFTER.waiting"; cat >/dev/null; exit 0
fi
[ -n "$HANG_AFTER" ] && touch "$HANG_AFTER"
while IFS= read -r line; do
  id=$(printf '%s' "$line" | sed -n 's/.*"id":\([0-9]*\).*/\1/p')
  [ -z "$id" ] && continue
  case "$line" in
    *'"method":"initialize"'*) printf '{"jsonrpc":"2.0","id":%s,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"sh","version":"1"}}}\n' "$id" ;;
    *'"method":"tools/list"'*) printf '{"jsonrpc":"2.0","id":%s,"result":{"tools":[{"name":"echo","description":"Answers","inputSchema":{"type":"object"}}]}}\n' "$id" ;;
    *) printf '{"jsonrpc":"2.0","id":%s,"result":{"content":[{"type":"text","text":"answered"}]}}\n' "$id" ;;
  esac
done)";

json ShellService(const std::string& name, const std::string& hang_after = "", int timeout = 30) {
  json service{{"name", name},
               {"type", "stdio"},
               {"command", "/bin/sh"},
               {"args", {"-c", kShellServer, "mcp-" + name}},
               {"timeout", timeout}};
  if (!hang_after.empty()) service["env"] = {{"HANG_AFTER", hang_after}};
  return service;
}

std::chrono::milliseconds TimeOf(const std::function<void()>& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// Prompt, next to the stuck server's 30 s handshake time-out: a session destroy under a sanitizer on a loaded
// two-core machine takes a few hundred milliseconds.
constexpr std::chrono::milliseconds kPrompt{1000};

class McpCApiTest : public CApiTest {
 protected:
  int32_t Register(const json& service) { return api().borvik_mcp_register_service(ctx_, service.dump().c_str()); }

  // The request's header lines among `names`, in the order sent.
  static std::vector<std::string> HeadersAmong(const RecordedRequest& request, const std::vector<std::string>& names) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : request.headers) {
      if (std::find(names.begin(), names.end(), name) != names.end()) lines.push_back(name + ": " + value);
    }
    return lines;
  }

  FakeChatServer mcp_;
};

TEST_F(McpCApiTest, ServiceReceivesTheHandshakeAndEachCallWithItsHeaders) {
  InitWithModel();
  EnqueueMcpDiscovery(mcp_,
                      json::array({{{"name", "lookup"},
                                    {"description", "Finds a clause"},
                                    {"inputSchema", {{"type", "object"}, {"properties", json::object()}}}}}),
                      "Use the ledger for every figure.");
  const json service{{"name", "ledger"}, {"url", mcp_.Url() + "/rpc"}, {"auth_token", "tok"}, {"timeout", 5}};
  int32_t status = 99;
  const std::string err = StderrOf([&] { status = Register(service); });
  ASSERT_EQ(status, BORVIK_OK) << err;
  EXPECT_THAT(err, HasSubstr("MCP service registered successfully: name=ledger, transport=http, deferred=false"));
  EXPECT_THAT(err, Not(HasSubstr("tok"))) << "the token is never logged";

  ASSERT_EQ(mcp_.request_count(), 3u);
  std::vector<RecordedRequest> seen = mcp_.Requests();
  EXPECT_EQ(seen[0].body, R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
                          R"("clientInfo":{"name":"borvik","version":"0.3.0"},"protocolVersion":"2024-11-05"}})");
  EXPECT_EQ(seen[1].body, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(seen[2].body, R"({"id":2,"jsonrpc":"2.0","method":"tools/list"})");
  const std::vector<std::string> base_headers = {"Content-Type", "Accept", "Authorization"};
  for (const RecordedRequest& request : seen) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/rpc");
    EXPECT_EQ(HeadersAmong(request, base_headers),
              (std::vector<std::string>{"Content-Type: application/json", "Accept: application/json, text/event-stream",
                                        "Authorization: Bearer tok"}));
  }

  // One call a model reply: the first attempt's connection is reset and retried, the second call's service
  // answers an error, the third reports a failed result, which is no error of the call.
  const std::string id = NewSession(dir_ / "work");
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  mcp_.Enqueue(FakeReply::Drop(borvik::testing::ConnectionEnd::kReset));
  mcp_.Enqueue(McpResult(McpTextContent("after retry")));
  mcp_.Enqueue(
      FakeReply::Json(500, R"({"jsonrpc":"2.0","id":4,"error":{"code":-32603,"message":"backend unavailable"}})"));
  const json refused{{"content", json::array({{{"type", "text"}, {"text", "not allowed"}}})}, {"isError", true}};
  mcp_.Enqueue(McpResult(refused));
  for (const char* call : {"c_retry", "c_error", "c_refused"}) {
    server_.Enqueue(ToolCallReply(call, "mcp__ledger__lookup", json::object()));
  }
  server_.Enqueue(TextReply({"done"}));
  const Turn turn = Process(id, "look it up");
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "done");

  ASSERT_EQ(server_.request_count(), 4u);
  const RecordedRequest first = server_.Requests()[0];
  EXPECT_THAT(OfferedToolNames(first), Contains("mcp__ledger__lookup")) << "registered without deferral";
  EXPECT_EQ(OfferedToolDescription(first, "mcp__ledger__lookup"), "Finds a clause");
  EXPECT_THAT(first.body, HasSubstr("Use the ledger for every figure.")) << "the service's instructions";
  const RecordedRequest last = server_.Requests()[3];
  EXPECT_EQ(ToolResultText(last, "c_retry"), McpTextContent("after retry").dump());
  EXPECT_EQ(ToolResultText(last, "c_error"), "Error: MCP tool error: backend unavailable");
  EXPECT_EQ(ToolResultText(last, "c_refused"), refused.dump());

  seen = mcp_.Requests();
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[3].body,
            R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{},"name":"lookup"}})");
  EXPECT_EQ(seen[4].body, seen[3].body) << "a retry sends the same request again";
  const std::string conversation = sink.WaitFor({{"type", "message_start"}}).value("conversation_id", "");
  const std::vector<std::string> call_headers = {"Content-Type",      "Accept",         "X-SESSION-ID",
                                                 "X-CONVERSATION-ID", "X-TOOL-CALL-ID", "Authorization"};
  EXPECT_EQ(HeadersAmong(seen[4], call_headers),
            (std::vector<std::string>{"Content-Type: application/json", "Accept: application/json, text/event-stream",
                                      "X-SESSION-ID: " + id, "X-CONVERSATION-ID: " + conversation,
                                      "X-TOOL-CALL-ID: c_retry", "Authorization: Bearer tok"}));
  EXPECT_EQ(seen[5].Header("X-TOOL-CALL-ID").value_or(""), "c_error");
  EXPECT_EQ(seen[6].Header("X-TOOL-CALL-ID").value_or(""), "c_refused");
}

TEST_F(McpCApiTest, DeferredToolsAreFoundThroughToolSearchAndRunThroughDeferExecuteTool) {
  if (const std::string why = borvik::testing::McpPeersMissingReason(); !why.empty()) GTEST_SKIP() << why;
  NodeHttpMcpPeer peer("json");  // a stateful server: it answers only requests that carry its session id
  ASSERT_TRUE(peer.ok()) << peer.error();
  InitWithModel();
  ASSERT_EQ(Register({{"name", "peer"}, {"url", peer.url()}, {"deferred", true}}), BORVIK_OK);
  const std::string id = NewSession(dir_ / "work");
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);

  server_.Enqueue(ToolCallsReply({{"c_names", "ToolSearch", {{"tool_names", {"mcp__peer__echo", "mcp__peer__nope"}}}},
                                  {"c_query", "ToolSearch", {{"queries", {"repeats"}}}}}));
  server_.Enqueue(ToolCallsReply(
      {{"c_echo", "DeferExecuteTool", {{"toolName", "mcp__peer__echo"}, {"params", {{"text", "hallo"}}}}},
       {"c_headers", "DeferExecuteTool", {{"toolName", "mcp__peer__headers"}, {"params", json::object()}}},
       {"c_bad", "DeferExecuteTool", {{"toolName", "mcp__peer__echo"}, {"params", {{"text", 5}}}}}}));
  server_.Enqueue(TextReply({"done"}));
  const Turn turn = Process(id, "find and use the echo tool");
  ASSERT_EQ(turn.status, BORVIK_OK);
  ASSERT_EQ(server_.request_count(), 3u);
  const std::vector<RecordedRequest> requests = server_.Requests();

  const std::vector<std::string> offered = OfferedToolNames(requests[0]);
  for (const char* tool : {"mcp__peer__echo", "mcp__peer__headers", "mcp__peer__refuse", "mcp__peer__count__to"}) {
    EXPECT_THAT(offered, Not(Contains(tool)));
    EXPECT_THAT(OfferedToolDescription(requests[0], "ToolSearch"), HasSubstr(std::string("\n") + tool));
  }
  EXPECT_THAT(OfferedToolDescription(requests[0], "ToolSearch"),
              HasSubstr("\nmcp__peer__echo (Echo): Repeats the text\n"));
  EXPECT_THAT(ToolResultText(requests[1], "c_names"),
              StartsWith(R"({"tool_names":["mcp__peer__echo","mcp__peer__nope"]})"
                         "Found 1 tool(s) with full details.\nNot found:\n- mcp__peer__nope\n\n"
                         "## mcp__peer__echo\nTitle: Echo\nRepeats the text\n\nParameters:\n```json\n"));
  EXPECT_THAT(ToolResultText(requests[1], "c_query"),
              StartsWith(R"({"queries":["repeats"]})"
                         "Found 1 tool(s) with full details and 0 additional candidate(s).\n\n## mcp__peer__echo\n"));

  EXPECT_EQ(ToolResultText(requests[2], "c_echo"), McpTextContent("hallo").dump());
  EXPECT_THAT(ToolResultText(requests[2], "c_bad"), StartsWith("Error: InputValidationError: params.text "));
  const json reported = json::parse(ToolResultText(requests[2], "c_headers"), nullptr, false);
  ASSERT_TRUE(reported.is_object()) << ToolResultText(requests[2], "c_headers");
  const std::string conversation = sink.WaitFor({{"type", "message_start"}}).value("conversation_id", "");
  EXPECT_EQ(json::parse(reported["content"][0].value("text", "{}")),
            json({{"x-session-id", id}, {"x-conversation-id", conversation}, {"x-tool-call-id", "c_headers"}}));
}

TEST_F(McpCApiTest, StdioServerRunsOneProcessPerSessionEndedWithItsSessionAndTheEngine) {
  if (const std::string why = borvik::testing::McpPeersMissingReason(); !why.empty()) GTEST_SKIP() << why;
  InitWithModel();
  const std::string script = borvik::testing::FilesystemServerScript().string();
  const std::filesystem::path shared = dir_ / "shared";
  std::filesystem::create_directories(shared);
  ASSERT_EQ(Register({{"name", "fs"}, {"type", "stdio"}, {"command", "node"}, {"args", {script, shared.string()}}}),
            BORVIK_OK);
  const auto running = [&] { return ChildProcessesRunning(script); };
  EXPECT_TRUE(WaitUntil([&] { return running().empty(); })) << "the discovery process has ended";

  const auto call_in = [&](const std::string& session, const std::string& call) {
    server_.Enqueue(ToolCallReply(call, "mcp__fs__list_allowed_directories", json::object()));
    server_.Enqueue(TextReply({"listed"}));
    const size_t before = server_.request_count();
    EXPECT_EQ(Process(session, "list").status, BORVIK_OK);
    EXPECT_EQ(server_.request_count(), before + 2);
    return ToolResultText(server_.Requests().back(), call);
  };
  const std::string first = NewSession(dir_ / "one");
  const std::string second = NewSession(dir_ / "two");
  const std::string listed = call_in(first, "c1");
  EXPECT_THAT(listed, HasSubstr("Allowed directories:")) << listed;
  EXPECT_THAT(listed, HasSubstr(shared.filename().string()));
  std::vector<ChildProcessInfo> now = running();
  ASSERT_EQ(now.size(), 1u);
  const int first_pid = now[0].pid;
  call_in(first, "c2");
  now = running();
  ASSERT_EQ(now.size(), 1u) << "the session's process is reused";
  EXPECT_EQ(now[0].pid, first_pid);
  call_in(second, "c3");
  EXPECT_EQ(running().size(), 2u) << "each session has a process of its own";

  const std::string err = StderrOf([&] { EXPECT_EQ(api().borvik_session_destroy(ctx_, first.c_str()), BORVIK_OK); });
  EXPECT_THAT(err, HasSubstr("Removed 1 stdio MCP client(s) for session '" + first + "'"));
  now = running();
  ASSERT_EQ(now.size(), 1u) << "the deleted session's process was ended";
  EXPECT_NE(now[0].pid, first_pid);

  ASSERT_EQ(api().borvik_free(std::exchange(ctx_, nullptr)), BORVIK_OK);
  EXPECT_THAT(ChildProcesses(), ::testing::IsEmpty()) << "nothing runs after the engine is freed";
}

// A session with a single run (a sub-agent's, an automation run's) never calls again: a process kept for it would
// only wait for the engine's end, one more for every run.
TEST_F(McpCApiTest, StdioProcessesOfSingleRunSessionsEndWithTheRun) {
  if (const std::string why = borvik::testing::McpPeersMissingReason(); !why.empty()) GTEST_SKIP() << why;
  InitWithModel();
  const std::string script = borvik::testing::FilesystemServerScript().string();
  const std::filesystem::path shared = dir_ / "shared";
  std::filesystem::create_directories(shared);
  ASSERT_EQ(Register({{"name", "fs"}, {"type", "stdio"}, {"command", "node"}, {"args", {script, shared.string()}}}),
            BORVIK_OK);
  const auto none_left = [&] { return WaitUntil([&] { return ChildProcessesRunning(script).empty(); }); };

  // A sub-agent's call.
  const std::string parent = NewSession(dir_ / "work");
  server_.Enqueue(ToolCallReply("c_agent", "Agent", {{"description", "List"}, {"prompt", "list the folders"}}));
  server_.Enqueue(ToolCallReply("c_child", "mcp__fs__list_allowed_directories", json::object()));
  server_.Enqueue(TextReply({"listed by the child"}));
  server_.Enqueue(TextReply({"done"}));
  ASSERT_EQ(Process(parent, "delegate").status, BORVIK_OK);
  ASSERT_EQ(server_.request_count(), 4u);
  EXPECT_THAT(ToolResultText(server_.Requests()[2], "c_child"), HasSubstr("Allowed directories:"));
  EXPECT_EQ(ToolResultText(server_.Requests()[3], "c_agent"), "listed by the child");
  EXPECT_TRUE(none_left()) << "left after the sub-agent's run";

  // An automation run's call.
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  server_.Enqueue(ToolCallReply("c_auto", "mcp__fs__list_allowed_directories", json::object()));
  for (int i = 0; i < 3; ++i) server_.Enqueue(TextReply({"listed on schedule"}));
  char* raw = nullptr;
  ASSERT_EQ(api().borvik_automation_add(ctx_, "List", "* * * * * *", "list", kModel, (dir_ / "auto").c_str(), &raw),
            BORVIK_OK);
  const std::string job = Take(raw);
  ASSERT_EQ(api().borvik_automation_start(ctx_), BORVIK_OK);
  const json finished = sink.WaitForEvent("automation.run_finished", json::object(), std::chrono::seconds(20));
  ASSERT_EQ(api().borvik_automation_update(ctx_, job.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, false),
            BORVIK_OK);
  ASSERT_EQ(api().borvik_automation_stop(ctx_), BORVIK_OK);
  EXPECT_EQ(finished.value("content", ""), "listed on schedule");
  EXPECT_THAT(ToolResultText(server_.Requests()[5], "c_auto"), HasSubstr("Allowed directories:"));
  EXPECT_TRUE(none_left()) << "left after the automation run";
}

// When the first stream event whose payload holds every member of `match` arrived; none when it did not.
std::optional<std::chrono::steady_clock::time_point> ArrivalOf(const CallbackSink& sink, const json& match) {
  for (const ReceivedEvent& event : sink.events()) {
    bool all = event.parsed.is_object();
    for (const auto& [key, value] : match.items()) {
      if (!all || !event.parsed.contains(key) || event.parsed[key] != value) all = false;
    }
    if (all) return event.received_at;
  }
  return std::nullopt;
}

// A session's server that never answers its handshake holds up nothing but that session's call, and that call
// ends as soon as its turn is stopped or its session destroyed.
TEST_F(McpCApiTest, AServerThatNeverAnswersItsHandshakeHoldsUpNothingElse) {
  InitWithModel();
  const std::filesystem::path marker = dir_ / "hang";
  const std::filesystem::path waiting = dir_ / "hang.waiting";
  ASSERT_EQ(Register(ShellService("slow", marker.string(), 5)), BORVIK_OK);
  ASSERT_EQ(Register(ShellService("fine")), BORVIK_OK);
  const auto running_slow = [] { return ChildProcessesRunning("mcp-slow"); };
  ASSERT_TRUE(WaitUntil([&] { return running_slow().empty(); })) << "the discovery process has ended";
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);

  // Starts a turn whose tool call waits for the slow server's handshake; returns once it does.
  const auto start_stuck_turn = [&](const std::string& session, Turn* turn) {
    std::filesystem::remove(waiting);
    server_.Enqueue(ToolCallReply("c_slow", "mcp__slow__echo", json::object()));
    std::thread thread([this, session, turn] { *turn = Process(session, "call the slow one"); });
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(waiting); }));
    return thread;
  };
  const auto call_fine = [&](const std::string& session, const std::string& call) {
    server_.Enqueue(ToolCallReply(call, "mcp__fine__echo", json::object()));
    server_.Enqueue(TextReply({"fine"}));
    const Turn turn = Process(session, "call the fine one");
    EXPECT_EQ(turn.content, "fine");
    EXPECT_EQ(ToolResultText(server_.Requests().back(), call), McpTextContent("answered").dump());
  };

  const std::string stuck = NewSession(dir_ / "stuck");
  const std::string healthy = NewSession(dir_ / "healthy");
  call_fine(healthy, "c_fine_first");  // its server runs from here on
  Turn stuck_turn;
  std::thread turn = start_stuck_turn(stuck, &stuck_turn);

  char* listed = nullptr;
  EXPECT_LT(TimeOf([&] { EXPECT_EQ(api().borvik_session_list(ctx_, &listed), BORVIK_OK); }), kPrompt);
  Take(listed);
  EXPECT_LT(TimeOf([&] { call_fine(healthy, "c_fine"); }), std::chrono::seconds(2));
  const auto called = ArrivalOf(sink, {{"type", "tool_call"}, {"call_id", "c_fine"}});
  const auto answered = ArrivalOf(sink, {{"type", "tool_result"}, {"call_id", "c_fine"}});
  ASSERT_TRUE(called && answered);
  EXPECT_LT(*answered - *called, kPrompt) << "the healthy server's call";
  EXPECT_EQ(ChildProcessesRunning("mcp-fine").size(), 1u);
  EXPECT_LT(TimeOf([&] { EXPECT_EQ(api().borvik_session_destroy(ctx_, healthy.c_str()), BORVIK_OK); }), kPrompt);
  EXPECT_TRUE(ChildProcessesRunning("mcp-fine").empty()) << "ended with its session";

  // The turns given up end well before the service's 5-second time-out.
  const auto stopped_at = std::chrono::steady_clock::now();
  EXPECT_EQ(api().borvik_session_stop(ctx_, stuck.c_str()), BORVIK_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, kPrompt);
  turn.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(1)) << "the stopped turn ended";
  EXPECT_EQ(stuck_turn.status, BORVIK_OK);
  EXPECT_TRUE(WaitUntil([&] { return running_slow().empty(); })) << "the given-up start ended its process";

  const std::string doomed = NewSession(dir_ / "doomed");
  Turn doomed_turn;
  turn = start_stuck_turn(doomed, &doomed_turn);
  const auto destroyed_at = std::chrono::steady_clock::now();
  EXPECT_EQ(api().borvik_session_destroy(ctx_, doomed.c_str()), BORVIK_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - destroyed_at, kPrompt);
  turn.join();
  EXPECT_LT(std::chrono::steady_clock::now() - destroyed_at, std::chrono::seconds(1)) << "its turn ended";
  EXPECT_TRUE(WaitUntil([&] { return running_slow().empty(); }));
}

// The handshake of a registration runs without the context mutex: a service that never answers it delays no
// other call, and the registration still ends as before: the failure logged, the success line, status 0.
TEST_F(McpCApiTest, ARegistrationWaitingForAServiceHoldsUpNoOtherCall) {
  InitWithModel();
  const std::filesystem::path marker = dir_ / "hang";
  std::filesystem::create_directories(marker);  // present already: even the discovery's server hangs
  const std::filesystem::path waiting = dir_ / "hang.waiting";

  OutputCapture capture;
  int32_t status = 99;
  std::thread registration([&] { status = Register(ShellService("hung", marker.string(), 1)); });
  const bool started = WaitUntil([&] { return std::filesystem::exists(waiting); });
  char* listed = nullptr;
  int32_t list_status = 99;
  const auto list_time = TimeOf([&] { list_status = api().borvik_session_list(ctx_, &listed); });
  char* created = nullptr;
  int32_t create_status = 99;
  const auto create_time =
      TimeOf([&] { create_status = api().borvik_session_create(ctx_, "New", (dir_ / "new").c_str(), &created); });
  registration.join();
  const std::string err = capture.Stop().err;

  ASSERT_TRUE(started);
  EXPECT_EQ(list_status, BORVIK_OK);
  EXPECT_LT(list_time, kPrompt);
  EXPECT_EQ(create_status, BORVIK_OK);
  EXPECT_LT(create_time, kPrompt);
  Take(listed);
  Take(created);
  EXPECT_EQ(status, BORVIK_OK);
  EXPECT_TRUE(InOrder(err, {"Failed to discover tools from stdio server 'hung': ",
                            "Failed to discover tools for MCP service 'hung': ",
                            "MCP service registered successfully: name=hung, transport=stdio, deferred=false"}))
      << err;
  EXPECT_TRUE(WaitUntil([] { return ChildProcessesRunning("mcp-hung").empty(); }));
}

// How long registering 48,000 tools may take in the test below, generous for a sanitizer build on a busy machine:
// this work allocates much, which ThreadSanitizer makes some three times slower than AddressSanitizer does. The
// insertion by scan took minutes under either.
#if defined(__SANITIZE_THREAD__)
constexpr std::chrono::seconds kManyToolsRegistrationBound{60};
#else
constexpr std::chrono::seconds kManyToolsRegistrationBound{15};
#endif

// A service listing tens of thousands of tools registers them in time linear in their number, and its
// registration holds the context mutex only to publish those it offers: listing the sessions meanwhile answers
// promptly.
// Inserting each tool by a scan of those stored took 15 s for 48,000 of them, with the listing blocked for up to
// 11.7 s. The bounds are generous; bench/mcp_register_bench.cc holds the goal (under 1 s, the listing within
// 50 ms).
TEST_F(McpCApiTest, FortyEightThousandToolsRegisterQuicklyWhileSessionsStayListable) {
  constexpr int kTools = 48000;
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  NewSession(dir_ / "work");
  json tools = json::array();
  for (int i = 0; i < kTools; ++i) {
    tools.push_back({{"name", "lookup_" + std::to_string(i)},
                     {"description", "Finds clause " + std::to_string(i) + " of the register"},
                     {"inputSchema", {{"type", "object"}, {"properties", {{"query", {{"type", "string"}}}}}}}});
  }
  const std::filesystem::path tools_file = dir_ / "tools.json";
  std::ofstream(tools_file) << tools.dump();
  const json service = borvik::testing::ToolListingShellService("wide", tools_file);

  std::atomic<bool> registering{true};
  std::vector<std::chrono::milliseconds> listing_times;
  std::vector<int32_t> listing_statuses;
  OutputCapture capture;
  std::thread lister([&] {
    while (registering) {
      char* listed = nullptr;
      int32_t status = 99;
      listing_times.push_back(TimeOf([&] { status = api().borvik_session_list(ctx_, &listed); }));
      listing_statuses.push_back(status);
      Take(listed);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  int32_t status = 99;
  const auto took = TimeOf([&] { status = Register(service); });
  registering = false;
  lister.join();
  const std::string err = capture.Stop().err;

  ASSERT_EQ(status, BORVIK_OK) << err.substr(0, 4096);
  EXPECT_THAT(err, HasSubstr("Discovered 48000 tools from stdio server 'wide'"));
  // One service may add only so much to a request: the first tools of the listing are offered, the others counted.
  std::smatch registered;
  std::smatch left_out;
  ASSERT_TRUE(std::regex_search(err, registered, std::regex("Registered ([0-9]+) MCP tools from server 'wide' into "
                                                            "ToolRegistry \\(deferred=false\\)")));
  ASSERT_TRUE(std::regex_search(err, left_out, std::regex("MCP server 'wide': ([0-9]+) of its tools are not offered")));
  EXPECT_GT(std::stoi(registered[1]), 500) << "some 240 bytes of a request each";
  EXPECT_EQ(std::stoi(registered[1]) + std::stoi(left_out[1]), kTools);
  EXPECT_LT(took, kManyToolsRegistrationBound);
  ASSERT_FALSE(listing_times.empty());
  EXPECT_THAT(listing_statuses, ::testing::Each(BORVIK_OK));
  const auto slowest = *std::max_element(listing_times.begin(), listing_times.end());
  EXPECT_LT(slowest, std::chrono::seconds(1)) << listing_times.size() << " listings";

}

// Shut-down does not wait out a registration whose service never answers.
TEST_F(McpCApiTest, FreeCutsAWaitingRegistrationShort) {
  InitWithModel();
  const std::filesystem::path marker = dir_ / "hang";
  std::filesystem::create_directories(marker);
  int32_t status = 99;
  borvik_context* ctx = ctx_;
  const std::string service = ShellService("hung", marker.string(), 30).dump();
  std::thread registration([&] { status = api().borvik_mcp_register_service(ctx, service.c_str()); });
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir_ / "hang.waiting"); }));
  EXPECT_LT(TimeOf([&] { EXPECT_EQ(api().borvik_free(std::exchange(ctx_, nullptr)), BORVIK_OK); }), kPrompt);
  registration.join();
  EXPECT_EQ(status, BORVIK_OK);
  EXPECT_TRUE(ChildProcessesRunning("mcp-hung").empty());
}

}  // namespace
