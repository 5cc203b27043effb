/*
 * Takes the MCP tool manager from discovery through registration to calls and removal, and checks
 * what arrives in the tool registry, in the log and at the peer. The HTTP tests queue canned
 * replies on a fake server in the order in which the manager will send its requests; the stdio
 * tests start small shell servers that answer with their process id, so a result tells which
 * process served it. The usual order is to discover, then register, then call through the
 * registry. Many checks compare log lines literally, and process ids are read from the log too, so
 * rewording a message breaks them. A derived fixture repeats the main paths against Node servers
 * and skips its tests where those are missing.
 */
#include "extensions/mcp_tool_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "extensions/mcp_tool_declaration.h"
#include "extensions/mcp_tool_name.h"
#include "testing/fake_chat_server.h"
#include "testing/log_capture.h"
#include "testing/mcp_test_peers.h"
#include "testing/process_probe.h"
#include "testing/temp_dir.h"
#include "tools/builtin_tools.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;
using ToolContext = ToolRegistry::ToolContext;
using testing::FakeChatServer;
using testing::FakeReply;
using testing::ProcessGone;

// A stdio MCP server in plain shell: one tool, "pid", that answers with the server's process id; its
// instructions name the process too, so every session's server differs from the discovery one.
const char kShellServer[] = R"(while IFS= read -r line; do
  id=$(printf '%s' "$line" | sed -n 's/.*"id":\([0-9]*\).*/\1/p')
  [ -z "$id" ] && continue
  case "$line" in
    *'"method":"initialize"'*) printf '{"jsonrpc":"2.0","id":%s,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"sh","version":"1"},"instructions":"Server %s"}}\n' "$id" "$$" ;;
    *'"method":"tools/list"'*) printf '{"jsonrpc":"2.0","id":%s,"result":{"tools":[{"name":"pid","description":"Reports the server process id","inputSchema":{"type":"object"}}]}}\n' "$id" ;;
    *) printf '{"jsonrpc":"2.0","id":%s,"result":{"content":[{"type":"text","text":"%s"}]}}\n' "$id" "$$" ;;
  esac
done)";

// Put before kShellServer: with HANG_AFTER set, the first server started (the discovery's) creates that file and
// works; every later one reads its first request, creates HANG_AFTER.waiting and never answers.
const char kHangPreamble[] = R"(if [ -e "$HANG_AFTER" ]; then read -r line; touch "$HANG_AFTER.waiting"; cat >/dev/null; exit 0; fi
touch "$HANG_AFTER"
)";

// Uses the steady clock, so a change of the system time during the call cannot distort the result;
// fractions of a millisecond are cut off.
std::chrono::milliseconds TimeOf(const std::function<void()>& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// Polls every 5 ms and gives up with false after 10 seconds, so a condition that is not met fails
// the test instead of hanging it. The condition is tested again after each sleep and before the
// deadline is looked at, so one met during the last sleep still counts.
bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Expects a result of exactly one text block. The size check does not stop the test, but at() and
// std::get throw on an empty result or another kind of block, so a wrong result cannot be read as
// text.
std::string Text(const ToolRegistry::ToolResult& result) {
  EXPECT_EQ(result.content.size(), 1u);
  return std::get<TextBlock>(result.content.at(0)).text;
}

// Ids left out stay empty strings, which the tests use for "no header" and "no session";
// is_cancelled is left as ToolContext sets it, and a test that wants to stop a call assigns it
// afterwards.
ToolContext Context(const std::string& session, const std::string& conversation = "", const std::string& call = "") {
  ToolContext context;
  context.session_id = session;
  context.conversation_id = conversation;
  context.tool_call_id = call;
  return context;
}

// Sorted, so that comparisons do not depend on the registry's order. Tests that are about the
// order walk GetToolSchemas themselves.
std::vector<std::string> Names(const std::vector<ToolRegistry::ToolSchema>& schemas) {
  std::vector<std::string> names;
  for (const auto& schema : schemas) names.push_back(schema.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Holds one log, one registry and one manager for a test, with helpers for the two kinds of
// service. The members are declared in the order they need each other: registry_ and manager_ both
// take the logger of log_, and on destruction the manager goes first, while the log it writes to
// still exists.
class McpToolManagerTest : public ::testing::Test {
 protected:
  // The defer tools are what the tests later call as ToolSearch and DeferExecuteTool. They sit in
  // the same registry as the MCP tools, which is why tests that count or list MCP tools filter by
  // the "mcp__" prefix.
  McpToolManagerTest() : registry_(log_.logger(), "/base", nullptr, "") { RegisterDeferTools(registry_); }

  // Answers one handshake and tool listing of an HTTP service.
  void EnqueueDiscovery(FakeChatServer& server, const Json& tools, const std::string& instructions = "",
                        bool has_tools = true) {
    // The replies must be queued in the order of the requests: initialize, the notification that
    // follows it, then tools/list. The notification gets a 202 with an empty body because JSON-RPC
    // notifications have no response, and it uses up no id, so the listing has id 2.
    Json result{{"protocolVersion", "2024-11-05"},
                {"capabilities", has_tools ? Json{{"tools", Json::object()}} : Json::object()},
                {"serverInfo", {{"name", "stub"}, {"version", "1"}}}};
    // An empty string leaves the field out of the reply altogether, as a server without
    // instructions would.
    if (!instructions.empty()) result["instructions"] = instructions;
    server.Enqueue(FakeReply::Json(200, Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}.dump()));
    server.Enqueue(FakeReply::Body(202, "", "text/plain"));
    // Without the tools capability the manager sends no tools/list. A listing queued all the same
    // would stay in the queue and answer the test's next request.
    if (has_tools) {
      server.Enqueue(FakeReply::Json(200, Json{{"jsonrpc", "2.0"}, {"id", 2}, {"result", {{"tools", tools}}}}.dump()));
    }
  }

  // Builds a listing in the given order with the smallest object schema for each tool. Names are
  // taken as they are, so empty, duplicate and unusual ones can be listed on purpose.
  static Json ToolList(std::initializer_list<const char*> names) {
    Json tools = Json::array();
    for (const char* name : names) {
      tools.push_back(
          {{"name", name}, {"description", std::string("Tool ") + name}, {"inputSchema", {{"type", "object"}}}});
    }
    return tools;
  }

  // Callers may pass an empty name or URL, which discovery skips with a warning, and may add
  // further settings such as a token to the returned copy.
  static MCPHttpConfig Http(const std::string& name, const std::string& url) {
    MCPHttpConfig config;
    config.name = name;
    config.url = url;
    config.timeout = 10;
    return config;
  }

  static MCPStdioConfig ShellService(const std::string& name) {
    MCPStdioConfig config;
    config.name = name;
    config.command = "/bin/sh";
    // The script has to stay at index 1, after "-c": the test of the hanging server replaces
    // args[1] to put its preamble in front.
    config.args = {"-c", kShellServer};
    config.timeout = 10;
    return config;
  }

  // Process ids of every stdio server started so far, in order.
  std::vector<pid_t> StartedPids() const {
    // Reads the ids out of the transport's log message, whose wording the pattern has to match.
    // Servers started for a discovery are listed as well as those of sessions, so a test with one
    // discovery and one session sees two ids, the discovery's first.
    std::vector<pid_t> pids;
    const std::regex started(R"(StdioTransport: started process '.*' \(pid=(\d+)\))");
    for (const std::string& line : log_.Lines()) {
      std::smatch match;
      if (std::regex_search(line, match, started)) pids.push_back(std::stoi(match[1]));
    }
    return pids;
  }

  // Returns the exception's text, or a fixed sentence when the call succeeds, so that an
  // unexpected success shows up as a plain mismatch in the caller's comparison. It passes true as
  // the last argument, as the tests do when they call a deferred tool directly by name; the helper
  // serves both kinds of tool.
  std::string CallError(const std::string& tool, const ToolContext& context, const Json& args = Json::object()) {
    try {
      registry_.ExecuteTool(context, tool, args, true);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no exception";
  }

  testing::LogCapture log_;
  ToolRegistry registry_;
  // Held by pointer so that a test can destroy the manager early with reset() and then see what
  // the handlers still in registry_ answer.
  std::shared_ptr<MCPToolManager> manager_ = std::make_shared<MCPToolManager>(log_.logger());
};

// Because nothing is escaped, a joined name cannot be split back with certainty: "mcp__a__b__x"
// may be tool "b__x" of service "a" or tool "x" of service "a__b". Ownership of a tool must
// therefore not be derived from its name. An empty tool name still joins here; it is discovery
// that leaves such a tool out.
TEST_F(McpToolManagerTest, QualifiedNamesJoinWithoutEscaping) {
  EXPECT_EQ(MCPToolManager::MakeQualifiedName("docs", "search"), "mcp__docs__search");
  EXPECT_EQ(MCPToolManager::MakeQualifiedName("docs", "find__deep"), "mcp__docs__find__deep");
  EXPECT_EQ(MCPToolManager::MakeQualifiedName("docs", ""), "mcp__docs__");
}

// Follows a deferred service all the way: its tools appear in the deferred list and not in the
// ordinary one, ToolSearch finds them, and DeferExecuteTool runs them. "find__deep" contains the
// separator itself and has to come through unharmed.
TEST_F(McpToolManagerTest, DeferredHttpToolsAreFoundThroughToolSearchAndCalledWithTheHeaders) {
  FakeChatServer server;
  EnqueueDiscovery(server, ToolList({"search", "find__deep"}), "Search before reading.");
  manager_->DiscoverHttpService(Http("docs", server.Url()));
  manager_->RegisterServiceInto(registry_, "docs", nullptr, true);

  EXPECT_THAT(Names(registry_.GetDeferredToolSchemas()), ElementsAre("mcp__docs__find__deep", "mcp__docs__search"));
  EXPECT_THAT(Names(registry_.GetToolSchemas()), Not(Contains("mcp__docs__search")));
  EXPECT_TRUE(registry_.IsExternalTool("mcp__docs__search"));
  EXPECT_THAT(registry_.GetMcpInstructionsSnapshot().text, HasSubstr("Search before reading."));
  EXPECT_TRUE(log_.Contains("[info] Discovered 2 tools from server 'docs'"));
  EXPECT_TRUE(log_.Contains("[info] Registered 2 MCP tools from server 'docs' into ToolRegistry (deferred=true)"));
  // The search word is the bare tool name, while the heading in the answer carries the full name,
  // which is the one to pass on to DeferExecuteTool.
  EXPECT_THAT(Text(registry_.ExecuteTool({}, "ToolSearch", {{"queries", {"search"}}})),
              HasSubstr("## mcp__docs__search"));

  server.Enqueue(
      FakeReply::Json(200, R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"hit"}]}})"));
  // DeferExecuteTool takes the real call apart: toolName picks the registry entry and params
  // become the arguments. What reaches the server is neither the wrapper nor the qualified name,
  // but "search" with its own arguments.
  const std::string text =
      Text(registry_.ExecuteTool(Context("s1", "conv-1", "call-1"), "DeferExecuteTool",
                                 {{"toolName", "mcp__docs__search"}, {"params", {{"q", "lease"}}}}));
  // The tool's result is handed on as the whole JSON result object, not just its text.
  // nlohmann::json keeps object keys sorted, so "text" comes before "type" although the server
  // sent them the other way round.
  EXPECT_EQ(text, R"({"content":[{"text":"hit","type":"text"}]})");
  const auto call = server.Requests().back();
  EXPECT_EQ(call.JsonBody()["params"], (Json{{"name", "search"}, {"arguments", {{"q", "lease"}}}}));
  // The three ids of the tool context travel as HTTP headers and not in the JSON body, whose
  // params were compared in full just above.
  EXPECT_EQ(call.Header("X-SESSION-ID"), "s1");
  EXPECT_EQ(call.Header("X-CONVERSATION-ID"), "conv-1");
  EXPECT_EQ(call.Header("X-TOOL-CALL-ID"), "call-1");
  EXPECT_TRUE(log_.Contains(
      "[debug] Executing MCP tool 'mcp__docs__search' (server: 'docs', original: 'search', streaming=false)"));

  // Empty values send no header at all.
  server.Enqueue(FakeReply::Json(200, R"({"jsonrpc":"2.0","id":4,"result":{}})"));
  // All three ids of this context are empty. The tool is called directly here, without
  // DeferExecuteTool, and the checks that follow ask whether the headers are absent, not whether
  // they are empty.
  registry_.ExecuteTool(Context(""), "mcp__docs__find__deep", Json::object(), true);
  const auto bare = server.Requests().back();
  EXPECT_FALSE(bare.Header("X-SESSION-ID").has_value());
  EXPECT_FALSE(bare.Header("X-CONVERSATION-ID").has_value());
  EXPECT_FALSE(bare.Header("X-TOOL-CALL-ID").has_value());
}

// Model services refuse a whole request for one function name outside 1 to 64 of [A-Za-z0-9_-]: such a tool is
// offered under a name they take and called by its own; one without a name is left out. Two tools never share a
// name, and a listing full of bad names costs a few log lines.
TEST_F(McpToolManagerTest, ToolNamesTheWireRefusesAreOfferedUnderWireNamesAndCalledByTheirOwn) {
  // The mapped name is computed with the same function the manager uses, so the test does not
  // depend on how a replacement name is formed.
  const std::string mapped = *McpEngineToolName("svc", "read file");
  // Stripping the prefix gives a tool name that, joined normally, is exactly the name made for
  // "read file". As it is listed after "read file", the name is already taken and this tool is
  // skipped.
  const std::string impostor = mapped.substr(std::string("mcp__svc__").size());  // a real name equal to it
  // The listing has 25 entries: "ok" twice, one without a name, "read file", the impostor and 20
  // names with spaces. The second "ok" adds no tool and no warning; without it, the nameless one
  // and the impostor, 22 remain.
  Json tools = ToolList({"ok", "", "read file", "ok"});
  tools.push_back({{"name", impostor}, {"inputSchema", {{"type", "object"}}}});
  for (int i = 0; i < 20; ++i) tools.push_back({{"name", "bad name " + std::to_string(i)}});
  FakeChatServer server;
  EnqueueDiscovery(server, tools);
  manager_->DiscoverHttpService(Http("svc", server.Url()));
  manager_->RegisterServiceInto(registry_, "svc", nullptr, false);

  std::vector<std::string> names;
  for (const std::string& name : Names(registry_.GetToolSchemas())) {
    // Leaves out the registry's own tools, which are not part of the count.
    if (name.starts_with("mcp__")) names.push_back(name);
  }
  ASSERT_EQ(names.size(), 22u) << "ok, read file and the 20 bad names";
  for (const std::string& name : names) EXPECT_TRUE(IsWireToolName(name)) << name;
  EXPECT_THAT(names, Contains("mcp__svc__ok"));
  EXPECT_THAT(names, Contains(mapped));
  EXPECT_TRUE(log_.Contains("[info] Discovered 22 tools from server 'svc'"));
  EXPECT_TRUE(log_.Contains("[warning] MCP tool without a name of server 'svc' skipped"));
  EXPECT_TRUE(log_.Contains("[warning] MCP tool 'read file' of server 'svc' is offered as '" + mapped + "'"));
  EXPECT_TRUE(log_.Contains("[warning] MCP tool '" + impostor + "' of server 'svc' would be offered as '" + mapped +
                            "', taken by another of its tools; skipped"));
  // 23 entries draw a warning: the nameless one, "read file", the impostor and the 20 bad names.
  // The first 16 in listing order get a line each, which takes in 13 of the bad names; the other 7
  // are summed up in this line.
  EXPECT_TRUE(log_.Contains("[warning] MCP server 'svc': 7 more tools renamed or skipped"));
  std::size_t warnings = 0;
  for (const std::string& line : log_.Lines()) warnings += line.starts_with("[warning] MCP") ? 1 : 0;
  EXPECT_EQ(warnings, 17u) << "16 faults one by one, then one count";

  server.Enqueue(FakeReply::Json(200, R"({"jsonrpc":"2.0","id":3,"result":{"content":[]}})"));
  // The tool is called under the replacement name, and the request checked next must still carry
  // the original one, space included. The manager thus has to remember the original; it cannot be
  // rebuilt from the offered name.
  EXPECT_EQ(Text(registry_.ExecuteTool(Context("s"), mapped, Json::object())), R"({"content":[]})");
  EXPECT_EQ(server.Requests().back().JsonBody()["params"]["name"], "read file");
}

// A service's tools are offered in its listing's order, each while the service's share of a request has room for
// it. A registration withdraws what the registry holds of the service's tools that are no longer offered: one
// whose schema became too large, one that no longer fits. Each refusal is logged once per registration.
TEST_F(McpToolManagerTest, ARegistrationOffersWhatFitsInListingOrderAndWithdrawsTheRest) {
  const Json any{{"type", "object"}};
  // The description's length sets how much room a tool takes, which lets the test fill the
  // service's share with a known number of tools.
  const auto tool = [&](const std::string& name, std::size_t description_bytes, const Json& schema) {
    return Json{{"name", name}, {"description", std::string(description_bytes, 'd')}, {"inputSchema", schema}};
  };
  // The 40000 characters alone put this schema above the limit of 32768 bytes, whatever the rest
  // of it adds.
  const Json huge_schema{{"type", "object"}, {"properties", {{"q", {{"description", std::string(40000, 's')}}}}}};
  struct Registration {
    const char* label;
    Json tools;
    std::vector<std::string> offered;  // in registry order
  };
  // "b" was offered by the first registration and now comes back with the oversized schema, so it
  // has to be taken out of the registry, not merely left out of the new batch.
  Json second = Json::array({tool("z_first", 10, any), tool("b", 10, huge_schema)});
  std::vector<std::string> second_offered = {"mcp__svc__z_first"};
  // Some 8 KiB each: 16 fit in the 128 KiB beside the small ones, the 17th does not, the small one after it does.
  for (int i = 0; i < 17; ++i) {
    // 16 descriptions of 7900 bytes make 126400, which leaves 4672 of the 131072 bytes for names,
    // schemas and the small tools. A 17th would bring the descriptions alone to 134300. Skipping
    // it does not end the selection, so "a_last" behind it is still offered.
    second.push_back(tool("big_" + std::to_string(i), 7900, any));
    if (i < 16) second_offered.push_back("mcp__svc__big_" + std::to_string(i));
  }
  second.push_back(tool("a_last", 10, any));
  second_offered.push_back("mcp__svc__a_last");
  const Registration registrations[] = {
      {"all fit", Json::array({tool("z_first", 10, any), tool("b", 10, any), tool("a_last", 10, any)}),
       {"mcp__svc__z_first", "mcp__svc__b", "mcp__svc__a_last"}},
      {"one refused, one beyond the share", second, second_offered},
  };
  // One server, manager and registry serve both rounds, so the second round replaces the first
  // one's tools instead of starting from nothing.
  FakeChatServer server;
  for (const Registration& registration : registrations) {
    SCOPED_TRACE(registration.label);
    EnqueueDiscovery(server, registration.tools);
    manager_->DiscoverHttpService(Http("svc", server.Url()));
    manager_->RegisterServiceInto(registry_, "svc", nullptr, false);
    std::vector<std::string> offered;
    for (const auto& schema : registry_.GetToolSchemas()) {
      if (schema.name.starts_with("mcp__")) offered.push_back(schema.name);
    }
    // Compared unsorted, because the order is part of the rule: the tools stand as the latest
    // listing has them, and "z_first" stays ahead of "a_last" despite the alphabet.
    EXPECT_EQ(offered, registration.offered);
  }
  EXPECT_FALSE(registry_.GetToolDefinition("mcp__svc__b").schema.has_value()) << "withdrawn";
  // The log line quotes the start of the refused schema. "properties" is the first key because the
  // keys are sorted, although "type" was written first in the test.
  const std::string refusal = "[warning] MCP tool 'b' of server 'svc' is not offered: its input schema is not a JSON "
                              "object of at most 32768 bytes: {\"properties\":{\"q\":{\"description\":\"sss";
  const std::vector<std::string> lines = log_.Lines();
  const auto refused = [&](const std::string& line) { return line.starts_with(refusal); };
  // Discovery and registration both deal with the refused tool, but one line is expected for the
  // two steps together.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), refused), 1) << "logged once";
  // The count covers "big_16" and not "b": a tool refused for its schema has its own line and is
  // not reported again as one that did not fit.
  EXPECT_TRUE(log_.Contains("[warning] MCP server 'svc': 1 of its tools are not offered: with them its tools "
                            "would add more than 131072 bytes to every request"));
}

// A service registered again offers what its new listing holds: a tool it no longer lists is withdrawn, and its
// calls answer as those of an unknown tool. A service that cannot be reached the second time keeps what it had.
TEST_F(McpToolManagerTest, ARegistrationAgainWithdrawsTheToolsTheServiceNoLongerLists) {
  FakeChatServer server;
  EnqueueDiscovery(server, ToolList({"kept", "dropped", "also_kept"}));
  manager_->DiscoverHttpService(Http("svc", server.Url()));
  manager_->RegisterServiceInto(registry_, "svc", nullptr, false);
  // Drops one tool, adds one and turns the order of the two that remain, so that additions,
  // removals and order are all seen in one step.
  EnqueueDiscovery(server, ToolList({"also_kept", "new", "kept"}));
  manager_->DiscoverHttpService(Http("svc", server.Url()));
  manager_->RegisterServiceInto(registry_, "svc", nullptr, false);

  std::vector<std::string> offered;
  for (const auto& schema : registry_.GetToolSchemas()) {
    if (schema.name.starts_with("mcp__")) offered.push_back(schema.name);
  }
  EXPECT_EQ(offered, (std::vector<std::string>{"mcp__svc__also_kept", "mcp__svc__new", "mcp__svc__kept"}));
  EXPECT_FALSE(registry_.GetToolDefinition("mcp__svc__dropped").schema.has_value());
  // This answer comes from the registry, which no longer has the name. It differs from "Unknown
  // MCP tool", which a handler gives when it is still called after its service or manager has
  // gone.
  EXPECT_EQ(CallError("mcp__svc__dropped", Context("s")), "Tool not found: mcp__svc__dropped");

  // A single reply is enough, since the handshake already fails on its first request. The
  // discovery throws and no registration follows, so the earlier publication has to stand.
  server.Enqueue(FakeReply::Json(500, "{}"));
  EXPECT_THROW(manager_->DiscoverHttpService(Http("svc", server.Url())), std::exception);
  EXPECT_TRUE(registry_.GetToolDefinition("mcp__svc__new").schema.has_value()) << "an unreachable service keeps its tools";
}

// A tool that declares no input schema, or a null one, takes no arguments and is offered with the empty schema;
// one whose schema is any other value than an object is not offered.
TEST_F(McpToolManagerTest, AToolWithoutASchemaTakesNoArgumentsAndOtherValuesAreRefused) {
  // Three ways of saying "no arguments" and two values of the wrong type. An empty array is among
  // the latter: being empty does not make it an empty schema.
  const Json listing = Json::array({
      {{"name", "absent"}, {"description", "d"}},
      {{"name", "null"}, {"description", "d"}, {"inputSchema", nullptr}},
      {{"name", "empty"}, {"description", "d"}, {"inputSchema", Json::object()}},
      {{"name", "list"}, {"description", "d"}, {"inputSchema", Json::array()}},
      {{"name", "text"}, {"description", "d"}, {"inputSchema", "object"}},
  });
  FakeChatServer server;
  EnqueueDiscovery(server, listing);
  manager_->DiscoverHttpService(Http("svc", server.Url()));
  manager_->RegisterServiceInto(registry_, "svc", nullptr, false);
  for (const char* tool : {"absent", "null", "empty"}) {
    const auto schema = registry_.GetToolDefinition(std::string("mcp__svc__") + tool).schema;
    // A fatal check, because the next line dereferences the optional.
    ASSERT_TRUE(schema.has_value()) << tool;
    // The missing and the null schema are both turned into an empty object; a null is not passed
    // on as the tool's parameters.
    EXPECT_EQ(schema->parameters, Json::object()) << tool;
  }
  for (const char* tool : {"list", "text"}) {
    EXPECT_FALSE(registry_.GetToolDefinition(std::string("mcp__svc__") + tool).schema.has_value()) << tool;
  }
}

// What the tools of all services add to a request is bounded as well as each service's share: the services
// registered first keep theirs, a later one gets what they leave (one line says how many of its tools are left
// out), a service registered again keeps its room, and room that an unregistered service gave back goes to the
// next one registered.
TEST_F(McpToolManagerTest, TheToolsOfAllServicesAreBoundedTogetherInTheirOrder) {
  // Some 250 KiB of tools a service: more than its share.
  Json wide = Json::array();
  // The descriptions alone come to 250000 bytes against a share of 131072, so no service can have
  // all of its tools offered, even the first one registered.
  for (int i = 0; i < 250; ++i) {
    wide.push_back({{"name", "tool_" + std::to_string(i)}, {"description", std::string(1000, 'd')},
                    {"inputSchema", {{"type", "object"}}}});
  }
  FakeChatServer server;
  // Discovers and registers in one go, because the order of registration decides who gets room.
  // The listing is the same for all services, so differences in their counts come from the limits
  // alone.
  const auto register_service = [&](const std::string& name) {
    EnqueueDiscovery(server, wide);
    manager_->DiscoverHttpService(Http(name, server.Url()));
    manager_->RegisterServiceInto(registry_, name, nullptr, false);
  };
  // Offered tools and the bytes they add to a request, by service.
  const auto offered = [&] {
    // Measures the schemas actually in the registry with the same byte count the limits are
    // expressed in, rather than relying on the manager's own bookkeeping.
    std::map<std::string, std::pair<std::size_t, std::size_t>> by_service;
    for (const auto& schema : registry_.GetToolSchemas()) {
      if (!schema.name.starts_with("mcp__")) continue;
      // Takes the text between the prefix and the next "__": in "mcp__s4__tool_0" the search from
      // position 5 finds 7, which gives the two characters "s4". This works because the service
      // names used here contain no "__".
      const std::string service = schema.name.substr(5, schema.name.find("__", 5) - 5);
      by_service[service].first += 1;
      by_service[service].second += McpDeclarationBytes(schema.name, schema.title, schema.description,
                                                        schema.parameters.dump().size(), false);
    }
    return by_service;
  };
  const auto total = [](const auto& by_service) {
    std::size_t bytes = 0;
    for (const auto& [service, counted] : by_service) bytes += counted.second;
    return bytes;
  };

  // Four full shares of 131072 bytes are exactly the 524288 allowed to all services together. As
  // tools are taken whole, the first four leave a small remainder unused; "s4" can take what fits
  // in there, and "s5" finds no room.
  for (const char* name : {"s0", "s1", "s2", "s3", "s4", "s5"}) register_service(name);
  auto counted = offered();
  EXPECT_LE(total(counted), kMaxMcpDeclarationBytes);
  for (const char* name : {"s0", "s1", "s2", "s3"}) {
    // The first four services list the same tools and each still finds a full share, so they must
    // end up with equal counts.
    EXPECT_EQ(counted[name].first, counted["s0"].first) << name;
    EXPECT_LE(counted[name].second, kMaxMcpServiceDeclarationBytes) << name;
  }
  EXPECT_GT(counted["s0"].first, 100u);
  EXPECT_LT(counted["s4"].first, counted["s0"].first);
  // The map has no entry for a service without offered tools; operator[] adds one with zeros,
  // which is what is compared.
  EXPECT_EQ(counted["s5"].first, 0u);
  EXPECT_TRUE(log_.Contains("[warning] MCP server 's5': 250 of its tools are not offered: with them the tools of all "
                            "MCP services would add more than 524288 bytes to every request"));

  // A new registration must not count the service's own earlier tools against it. If it did, "s0"
  // would find the total nearly used up and lose tools it already had.
  register_service("s0");
  EXPECT_EQ(offered()["s0"].first, counted["s0"].first) << "registered again, it keeps its room";

  // Removing "s1" frees about one full share. "s5" does not get it by itself but by being
  // registered again, and then reaches the same count as "s0".
  ASSERT_TRUE(manager_->UnregisterServer(registry_, "s1"));
  register_service("s5");
  counted = offered();
  EXPECT_EQ(counted["s5"].first, counted["s0"].first);
  EXPECT_LE(total(counted), kMaxMcpDeclarationBytes);
}

TEST_F(McpToolManagerTest, ResultsAndErrorsOfCalls) {
  FakeChatServer server;
  EnqueueDiscovery(server, ToolList({"t"}));
  manager_->DiscoverHttpService(Http("svc", server.Url()));
  manager_->RegisterServiceInto(registry_, "svc", nullptr, false);
  EXPECT_THAT(Names(registry_.GetToolSchemas()), Contains("mcp__svc__t"));

  // Each case queues one reply and makes one call. The prefix of `expected` chooses the check:
  // with "error: " the call has to throw, otherwise it has to return exactly that text.
  struct Case {
    const char* label;
    FakeReply reply;
    std::string expected;  // the result text, or the error with "error: " in front
  };
  // Not const, because each reply is moved out into the server's queue; a case can be used once.
  // The bodies vary on purpose: a result marked isError is returned like any other, a reply
  // without a result becomes the text "null", and a JSON error gives its own message even under
  // HTTP status 500.
  Case cases[] = {
      {"a failed result is still a result",
       FakeReply::Json(200, R"({"id":1,"result":{"content":[{"type":"text","text":"no"}],"isError":true}})"),
       R"({"content":[{"text":"no","type":"text"}],"isError":true})"},
      {"a missing result", FakeReply::Json(200, R"({"id":1})"), "null"},
      {"an error reply", FakeReply::Json(500, R"({"id":1,"error":{"code":-32603,"message":"backend unavailable"}})"),
       "error: MCP tool error: backend unavailable"},
      {"an answer that is not JSON", FakeReply::Body(502, "Bad gateway", "text/plain"),
       "error: MCP tool error: Request failed: "},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    server.Enqueue(std::move(c.reply));
    if (c.expected.starts_with("error: ")) {
      // Cuts off the 7 characters of "error: " and looks for the remainder as a part of the
      // message, since the text after "Request failed: " is not fixed by the test.
      EXPECT_THAT(CallError("mcp__svc__t", Context("s")), HasSubstr(c.expected.substr(7)));
    } else {
      EXPECT_EQ(Text(registry_.ExecuteTool(Context("s"), "mcp__svc__t", Json::object())), c.expected);
    }
  }
  EXPECT_TRUE(log_.Contains("[error] Tool mcp__svc__t failed: MCP tool error: backend unavailable"));
}

// Instructions do not depend on tools: the registration publishes them even with an empty batch,
// so it is worth registering a service that lists nothing.
TEST_F(McpToolManagerTest, AServiceWithoutToolsStillGivesItsInstructions) {
  FakeChatServer server;
  EnqueueDiscovery(server, Json::array(), "Only instructions here.", false);
  manager_->DiscoverHttpService(Http("notes", server.Url()));
  manager_->RegisterServiceInto(registry_, "notes", nullptr, false);
  EXPECT_TRUE(log_.Contains("[info] MCP server 'notes' does not advertise tools capability, skipping tool discovery"));
  // The two requests are initialize and the notification after it.
  EXPECT_EQ(server.request_count(), 2u);  // no tools/list
  EXPECT_THAT(registry_.GetMcpInstructionsSnapshot().text, HasSubstr("Only instructions here."));
  EXPECT_TRUE(log_.Contains("Registered 0 MCP tools from server 'notes'"));
}

TEST_F(McpToolManagerTest, DiscoveryFailuresLeaveNothingBehind) {
  FakeChatServer server;
  // One reply suffices, because the error answers the first request and the handshake goes no
  // further. The server's own message, "go away", is not part of the exception checked here.
  server.Enqueue(FakeReply::Json(200, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"go away"}})"));
  try {
    manager_->DiscoverHttpService(Http("docs", server.Url()));
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "MCP initialize handshake failed for server 'docs'");
  }
  EXPECT_TRUE(
      log_.Contains("[error] Failed to discover tools from 'docs': MCP initialize handshake failed for server 'docs'"));
  // The name is not reserved by a failed attempt, so any owner may still discover a service under
  // it.
  EXPECT_FALSE(manager_->ServiceOwner("docs").has_value());

  MCPStdioConfig missing = ShellService("local");
  missing.command = "/nonexistent/server";
  // A program that cannot be started throws out of the discovery just like a refused handshake,
  // and its path is named in the log.
  EXPECT_THROW(manager_->DiscoverStdioService(missing), std::runtime_error);
  EXPECT_TRUE(
      log_.Contains("[error] Failed to discover tools from stdio server 'local': Failed to start stdio MCP "
                    "server process: /nonexistent/server"));

  // Incomplete settings are treated differently from failures: these three calls return normally
  // after a warning and store nothing, so a caller cannot tell from the lack of an exception that
  // a service is held.
  manager_->DiscoverHttpService(Http("", server.Url()));
  manager_->DiscoverHttpService(Http("docs", ""));
  MCPStdioConfig no_command = ShellService("local");
  no_command.command = "";
  manager_->DiscoverStdioService(no_command);
  EXPECT_TRUE(log_.Contains("[warning] Skipping MCP server with empty name or URL"));
  EXPECT_TRUE(log_.Contains("[warning] Skipping stdio MCP server with empty name or command"));
  // Registering a name that nobody holds does not throw either; there is simply nothing stored to
  // publish.
  manager_->RegisterServiceInto(registry_, "docs", nullptr, false);
  EXPECT_TRUE(registry_.GetDeferredToolSchemas().empty());
}

// Tries all three operations under a foreign owner. Discovery and registration throw, while
// unregistering returns false and logs a warning; in none of the cases may the application's
// service change.
TEST_F(McpToolManagerTest, AServiceNameBelongsToItsFirstOwner) {
  FakeChatServer server;
  EnqueueDiscovery(server, ToolList({"t"}));
  manager_->DiscoverHttpService(Http("svc", server.Url()));
  manager_->RegisterServiceInto(registry_, "svc", nullptr, false);
  EXPECT_EQ(manager_->ServiceOwner("svc"), MCPToolManager::kApplicationOwner);

  const std::string plugin = "plugin:kit";
  const std::string refused = "MCP service 'svc' is already registered by another owner";
  try {
    manager_->DiscoverHttpService(Http("svc", server.Url()), plugin);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), refused);
  }
  // The three requests are those of the first discovery. Checking the owner before the handshake
  // keeps a refused caller from contacting the server at all.
  EXPECT_EQ(server.request_count(), 3u);  // refused before any request
  // Asks for a deferred registration although the service was published as not deferred, so that a
  // refusal that came too late would show in the `deferred` check further down.
  EXPECT_THROW(manager_->RegisterServiceInto(registry_, "svc", nullptr, true, plugin), std::runtime_error);
  EXPECT_FALSE(manager_->UnregisterServer(registry_, "svc", plugin));
  EXPECT_TRUE(log_.Contains("[warning] MCP service 'svc' belongs to 'application'; not unregistered for 'plugin:kit'"));
  ASSERT_EQ(registry_.GetToolSchemas().back().name, "mcp__svc__t");
  EXPECT_FALSE(registry_.GetToolSchemas().back().deferred);

  // Unregistering by the rightful owner frees the name, which is why the plugin's discovery,
  // refused above, succeeds afterwards.
  EXPECT_TRUE(manager_->UnregisterServer(registry_, "svc"));
  EXPECT_FALSE(manager_->ServiceOwner("svc").has_value());
  EnqueueDiscovery(server, ToolList({"t"}));
  manager_->DiscoverHttpService(Http("svc", server.Url()), plugin);
  EXPECT_EQ(manager_->ServiceOwner("svc"), plugin);
}

// The prefix of service "a", "mcp__a__", also matches the tool of service "a__b". Removal must go
// by the tools stored for the service; going by the prefix would take "mcp__a__b__x" along.
TEST_F(McpToolManagerTest, UnregisteringRemovesExactlyThatServicesTools) {
  FakeChatServer server;
  EnqueueDiscovery(server, ToolList({"x", "y"}));
  manager_->DiscoverHttpService(Http("a", server.Url()));
  manager_->RegisterServiceInto(registry_, "a", nullptr, true);
  EnqueueDiscovery(server, ToolList({"x"}));
  manager_->DiscoverHttpService(Http("a__b", server.Url()));
  manager_->RegisterServiceInto(registry_, "a__b", nullptr, true);
  ASSERT_THAT(Names(registry_.GetDeferredToolSchemas()), ElementsAre("mcp__a__b__x", "mcp__a__x", "mcp__a__y"));

  // Taken before the removal, this lookup result keeps a handler beyond its registration, as a
  // caller would that looked a tool up just before the service was removed.
  ToolRegistry::ToolLookupResult kept = registry_.GetToolDefinition("mcp__a__x");
  EXPECT_TRUE(manager_->UnregisterServer(registry_, "a"));
  EXPECT_TRUE(log_.Contains("[info] Unregistered MCP server 'a' (2 tools removed)"));
  const auto left = registry_.GetDeferredToolSchemas();
  ASSERT_THAT(Names(left), ElementsAre("mcp__a__b__x"));
  EXPECT_TRUE(left[0].deferred);

  // A result that is a bare string is returned as JSON text too, so its quotation marks are part
  // of what is expected.
  server.Enqueue(FakeReply::Json(200, R"({"id":9,"result":"still here"})"));
  EXPECT_EQ(Text(registry_.ExecuteTool(Context("s"), "mcp__a__b__x", Json::object(), true)), R"("still here")");
  // A handler that outlived its service's registration finds nothing.
  ASSERT_TRUE(kept.handler.has_value());
  // The inner try checks the message and throws again, so that the outer macro can confirm that
  // something was thrown at all; a catch alone would pass silently if the handler returned.
  EXPECT_THROW(
      {
        try {
          (*kept.handler)(Context("s"), Json::object());
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Unknown MCP tool: mcp__a__x");
          throw;
        }
      },
      std::runtime_error);
}

// Goes through a stdio server's whole life: one process for the discovery, one for each session
// that calls a tool, an end with the session, and an end with the manager for those still running.
TEST_F(McpToolManagerTest, StdioServicesRunOneProcessPerSession) {
  manager_->DiscoverStdioService(ShellService("local"));
  manager_->RegisterServiceInto(registry_, "local", nullptr, true);
  ASSERT_EQ(StartedPids().size(), 1u);
  const pid_t discovery = StartedPids()[0];
  // Checked without waiting, so the discovery has to end its process before it returns.
  EXPECT_TRUE(ProcessGone(discovery));  // the discovery process ended with the discovery
  EXPECT_TRUE(log_.Contains("[info] Discovered 1 tools from stdio server 'local'"));

  // The missing session id is refused before a process is started; the exact list of started ids
  // further down would show an extra one.
  EXPECT_EQ(CallError("mcp__local__pid", Context("")), "Session id is required for stdio MCP tool: mcp__local__pid");

  // The shell server answers with its own process id, so this makes a real call and tells which
  // process handled it.
  const auto pid_of = [&](const std::string& session) {
    const Json result =
        Json::parse(Text(registry_.ExecuteTool(Context(session), "mcp__local__pid", Json::object(), true)));
    return static_cast<pid_t>(std::stoi(result["content"][0]["text"].get<std::string>()));
  };
  const pid_t first = pid_of("s1");
  EXPECT_EQ(pid_of("s1"), first);  // reused within the session
  const pid_t second = pid_of("s2");
  EXPECT_NE(second, first);
  EXPECT_EQ(manager_->SessionClientCount(), 2u);
  EXPECT_THAT(StartedPids(), ElementsAre(discovery, first, second));
  // The instructions contain the process id, so the session's server necessarily answers its
  // handshake with a different text. The manager warns and keeps the text from the discovery, so
  // the published instructions do not change with whichever session starts a server.
  EXPECT_TRUE(
      log_.Contains("[warning] MCP stdio server 'local' returned different instructions for session 's1'; "
                    "keeping the discovery-handshake instructions"));
  EXPECT_THAT(registry_.GetMcpInstructionsSnapshot().text, HasSubstr("Server " + std::to_string(discovery)));

  // The process has to be gone when the call returns, and the server of "s2" has to run on. A
  // session without clients is accepted as well and logged with a count of 0.
  manager_->RemoveSession("s1");
  EXPECT_TRUE(log_.Contains("[info] Removed 1 stdio MCP client(s) for session 's1'"));
  EXPECT_TRUE(ProcessGone(first));
  EXPECT_FALSE(ProcessGone(second));
  manager_->RemoveSession("never-used");
  EXPECT_TRUE(log_.Contains("[info] Removed 0 stdio MCP client(s) for session 'never-used'"));

  // The fixture holds the one pointer to the manager, so this destroys it and ends the remaining
  // server. The registry still has the tool's handler, which now finds no manager state behind it
  // and says so instead of touching freed memory.
  manager_.reset();
  EXPECT_TRUE(ProcessGone(second));
  EXPECT_EQ(CallError("mcp__local__pid", Context("s2")), "Unknown MCP tool: mcp__local__pid");
}

// Four threads make the session's first call at about the same time. Each writes to its own
// element of `answers`, so they need no lock, and equal process ids in all four prove that they
// shared one server.
TEST_F(McpToolManagerTest, SimultaneousFirstCallsOfASessionShareOneProcess) {
  manager_->DiscoverStdioService(ShellService("local"));
  manager_->RegisterServiceInto(registry_, "local", nullptr, false);
  std::vector<std::string> answers(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    threads.emplace_back(
        [&, i] { answers[i] = Text(registry_.ExecuteTool(Context("s"), "mcp__local__pid", Json::object())); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::count(answers.begin(), answers.end(), answers[0]), 4);
  EXPECT_EQ(manager_->SessionClientCount(), 1u);
  // One process for the discovery and one for the session; a start per caller would give up to
  // five.
  EXPECT_EQ(StartedPids().size(), 2u);
}

TEST_F(McpToolManagerTest, UnregisteringAStdioServiceEndsItsProcesses) {
  manager_->DiscoverStdioService(ShellService("local"));
  manager_->RegisterServiceInto(registry_, "local", nullptr, false);
  registry_.ExecuteTool(Context("s1"), "mcp__local__pid", Json::object());
  // The last id in the log is the session's, because the call above has started its server and
  // nothing was started after it.
  const pid_t session_pid = StartedPids().back();
  EXPECT_FALSE(ProcessGone(session_pid));
  EXPECT_TRUE(manager_->UnregisterServer(registry_, "local"));
  EXPECT_TRUE(ProcessGone(session_pid));
  EXPECT_EQ(manager_->SessionClientCount(), 0u);
  // Here the service was unregistered, so the name is gone from the registry itself. That is a
  // different message from the one after the manager's destruction, where the registry keeps its
  // entry.
  EXPECT_EQ(CallError("mcp__local__pid", Context("s1")), "Tool not found: mcp__local__pid");
}

// A session's server that never answers its handshake is started outside the manager's lock: calls of other
// sessions and session removals go on, calls of the same session wait for that one start, and all of them end
// as soon as their turn is stopped or their session removed.
TEST_F(McpToolManagerTest, AServerThatNeverAnswersItsHandshakeHoldsUpOnlyItsSession) {
  // What waits on the stuck start would wait until the end of the test; what does not takes the time of
  // starting a server, which under a sanitizer on a busy machine exceeded 200 ms.
  constexpr auto kPromptly = std::chrono::seconds(2);
  testing::TempDir dir;
  const std::filesystem::path marker = dir.path() / "hang";
  // The name is fixed by the preamble, which appends ".waiting" to the value of HANG_AFTER.
  const std::filesystem::path waiting = dir.path() / "hang.waiting";
  MCPStdioConfig slow = ShellService("slow");
  // The preamble runs before the loop that answers requests, so a server that finds the marker
  // never gets as far as replying.
  slow.args[1] = std::string(kHangPreamble) + kShellServer;
  slow.env["HANG_AFTER"] = marker.string();
  // This discovery has to come first: its server creates the marker and works normally, and from
  // then on every server of "slow" hangs.
  manager_->DiscoverStdioService(slow);
  manager_->RegisterServiceInto(registry_, "slow", nullptr, false);
  manager_->DiscoverStdioService(ShellService("fine"));
  manager_->RegisterServiceInto(registry_, "fine", nullptr, false);
  // Gives "other" a running server beforehand, so that its call during the stuck start tests
  // reuse, while "fresh" tests a new start at the same time.
  registry_.ExecuteTool(Context("other"), "mcp__fine__pid", Json::object());
  const std::size_t started_before = StartedPids().size();

  std::atomic<bool> stopped{false};
  ToolContext stuck = Context("stuck");
  // Reads the flag that the test sets later from its own thread, hence the atomic. It is captured
  // by reference, so the calls have to be joined before `stopped` goes out of scope.
  stuck.is_cancelled = [&] { return stopped.load(); };
  std::vector<std::string> errors(2);
  std::vector<std::thread> calls;
  calls.emplace_back([&] { errors[0] = CallError("mcp__slow__pid", stuck); });
  // The file shows that the server has read its first request, so the first call is now inside the
  // handshake. Without this wait the second call might itself be the one to start the server.
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(waiting); }));
  calls.emplace_back([&] { errors[1] = CallError("mcp__slow__pid", stuck); });  // waits for the same start

  EXPECT_LT(TimeOf([&] { registry_.ExecuteTool(Context("other"), "mcp__fine__pid", Json::object()); }),
            kPromptly);
  EXPECT_LT(TimeOf([&] { registry_.ExecuteTool(Context("fresh"), "mcp__fine__pid", Json::object()); }),
            kPromptly);
  // Removing a session also has to go through while another one's start is stuck. It takes away
  // the client of "other", which matters for the count checked later.
  EXPECT_LT(TimeOf([&] { manager_->RemoveSession("other"); }), kPromptly);

  const auto stopped_at = std::chrono::steady_clock::now();
  stopped = true;
  for (std::thread& call : calls) call.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, kPromptly);
  // Both calls give the same answer, the one that runs the handshake and the one that merely waits
  // for it, so a caller cannot tell which of the two it was.
  EXPECT_EQ(errors, (std::vector<std::string>{"MCP request cancelled by caller", "MCP request cancelled by caller"}));
  const std::vector<pid_t> started = StartedPids();
  ASSERT_EQ(started.size(), started_before + 2) << "one start for the stuck session, one for \"fresh\"";
  // The log lists starts in order and the stuck server was started before the one for "fresh", so
  // its id stands right behind those counted earlier.
  const pid_t stuck_pid = started[started_before];
  // Waits, because the calls may return before the abandoned process has ended.
  EXPECT_TRUE(WaitFor([&] { return ProcessGone(stuck_pid); }));
  EXPECT_EQ(manager_->SessionClientCount(), 1u) << "only \"fresh\" has a server";

  // Removing the session ends the wait the same way, even for a call that would wait on.
  std::filesystem::remove(waiting);
  std::string error;
  // This context has no cancel function from the test, so nothing but the removal of the session
  // can end the wait.
  std::thread call([&] { error = CallError("mcp__slow__pid", Context("doomed")); });
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(waiting); }));
  const auto removed_at = std::chrono::steady_clock::now();
  manager_->RemoveSession("doomed");
  call.join();
  EXPECT_LT(std::chrono::steady_clock::now() - removed_at, kPromptly);
  EXPECT_EQ(error, "MCP request cancelled by caller");
  // The last process started is the one for "doomed"; the client that is still counted afterwards
  // belongs to "fresh".
  EXPECT_TRUE(WaitFor([&] { return ProcessGone(StartedPids().back()); }));
  EXPECT_EQ(manager_->SessionClientCount(), 1u);
}

// ---- Real peers: the reference servers and SDK-built servers from npm ----

class McpRealPeersTest : public McpToolManagerTest {
 protected:
  // A skip in SetUp keeps the test body from running, so tests of this class may assume that the
  // Node servers are there. The reason is shown with the skipped test.
  void SetUp() override {
    if (const std::string why = testing::McpPeersMissingReason(); !why.empty()) GTEST_SKIP() << why;
  }

  static MCPStdioConfig Node(const std::string& name, const std::filesystem::path& script,
                             const std::vector<std::string>& args) {
    MCPStdioConfig config;
    config.name = name;
    // The command comes back as one list with the program first, while the config wants the
    // program and its arguments apart. The timeout is larger than the 10 given to the shell
    // servers.
    const std::vector<std::string> command = testing::NodeCommand(script, args);
    config.command = command[0];
    config.args.assign(command.begin() + 1, command.end());
    config.timeout = 30;
    return config;
  }
};

// Runs the deferred path against a real server: search, a call through DeferExecuteTool, then a
// direct one. "get-sum" keeps its hyphen, which is allowed in a tool name, so it is offered under
// the plain joined name.
TEST_F(McpRealPeersTest, EverythingServerOverStdio) {
  manager_->DiscoverStdioService(Node("everything", testing::EverythingServerScript(), {"stdio"}));
  manager_->RegisterServiceInto(registry_, "everything", nullptr, true);
  const auto deferred = Names(registry_.GetDeferredToolSchemas());
  EXPECT_THAT(deferred, Contains("mcp__everything__echo"));
  EXPECT_THAT(deferred, Contains("mcp__everything__get-sum"));
  EXPECT_THAT(registry_.GetMcpInstructionsSnapshot().text, HasSubstr("Everything Server"));
  EXPECT_THAT(Text(registry_.ExecuteTool({}, "ToolSearch", {{"queries", {"echo"}}})),
              HasSubstr("## mcp__everything__echo"));

  const std::string echoed =
      Text(registry_.ExecuteTool(Context("s1", "c1", "t1"), "DeferExecuteTool",
                                 {{"toolName", "mcp__everything__echo"}, {"params", {{"message", "hello"}}}}));
  EXPECT_THAT(echoed, HasSubstr("Echo: hello"));
  const std::string sum =
      Text(registry_.ExecuteTool(Context("s1"), "mcp__everything__get-sum", {{"a", 2}, {"b", 3}}, true));
  EXPECT_THAT(sum, HasSubstr("5"));
  EXPECT_EQ(manager_->SessionClientCount(), 1u);
  EXPECT_EQ(StartedPids().size(), 2u);  // discovery, then one for the session, reused
  // "echo" is called without its `message` argument, so it is the schema taken over at discovery
  // that makes the call fail.
  EXPECT_THAT(CallError("mcp__everything__echo", Context("s1")), HasSubstr("InputValidationError"));

  const pid_t session_pid = StartedPids().back();
  manager_->RemoveSession("s1");
  EXPECT_TRUE(ProcessGone(session_pid));
}

TEST_F(McpRealPeersTest, FilesystemServerOverStdio) {
  testing::TempDir dir;
  dir.WriteFile("case/notes.txt", "Lease ends in May.");
  // The resolved path serves both as the server's root and as the start of the paths asked for, so
  // a symbolic link in the temporary directory's path cannot make the two differ.
  const std::string root = std::filesystem::canonical(dir.path()).string();
  manager_->DiscoverStdioService(Node("fs", testing::FilesystemServerScript(), {root}));
  manager_->RegisterServiceInto(registry_, "fs", nullptr, false);
  EXPECT_THAT(Names(registry_.GetToolSchemas()), Contains("mcp__fs__list_directory"));

  const std::string listing =
      Text(registry_.ExecuteTool(Context("s1"), "mcp__fs__list_directory", {{"path", root + "/case"}}));
  EXPECT_THAT(listing, HasSubstr("[FILE] notes.txt"));
  const std::string read =
      Text(registry_.ExecuteTool(Context("s1"), "mcp__fs__read_text_file", {{"path", root + "/case/notes.txt"}}));
  EXPECT_THAT(read, HasSubstr("Lease ends in May."));
  // The server's own refusal comes back as a failed result, not as a failure of the call.
  const Json outside =
      Json::parse(Text(registry_.ExecuteTool(Context("s1"), "mcp__fs__read_text_file", {{"path", "/etc/hostname"}})));
  // A file outside the root given to the server. The call returns normally, and `isError` in the
  // result is what tells the caller that it was refused.
  EXPECT_EQ(outside["isError"], true);

  const pid_t session_pid = StartedPids().back();
  manager_.reset();
  EXPECT_TRUE(ProcessGone(session_pid));
}

TEST_F(McpRealPeersTest, JsonAnsweringHttpServerKeepsItsSession) {
  testing::NodeHttpMcpPeer peer("json");
  ASSERT_TRUE(peer.ok()) << peer.error();
  MCPHttpConfig config = Http("desk", peer.url());
  // Sent as a bearer token: the "headers" tool below reports "Bearer local-token" next to the
  // three ids of the call.
  config.auth_token = "local-token";
  manager_->DiscoverHttpService(config);
  manager_->RegisterServiceInto(registry_, "desk", nullptr, true);
  // A stateful server answers requests outside its session with an error: tools arrive only because the
  // session id from the handshake went back with the listing.
  EXPECT_THAT(Names(registry_.GetDeferredToolSchemas()),
              ElementsAre("mcp__desk__count__to", "mcp__desk__echo", "mcp__desk__headers", "mcp__desk__refuse"));
  EXPECT_THAT(registry_.GetMcpInstructionsSnapshot().text, HasSubstr("Tools of the json peer."));

  const Json headers = Json::parse(
      Text(registry_.ExecuteTool(Context("s1", "conv-9", "call-3"), "mcp__desk__headers", Json::object(), true)));
  // Parsed twice, because the tool returns the headers as JSON inside a text block: the first
  // parse opens the tool result, this one the text in it.
  EXPECT_EQ(Json::parse(headers["content"][0]["text"].get<std::string>()),
            (Json{{"x-session-id", "s1"},
                  {"x-conversation-id", "conv-9"},
                  {"x-tool-call-id", "call-3"},
                  {"authorization", "Bearer local-token"}}));
  const Json echoed =
      Json::parse(Text(registry_.ExecuteTool(Context("s2"), "mcp__desk__echo", {{"text", "hi"}}, true)));
  EXPECT_EQ(echoed["content"][0]["text"], "hi");
  const Json refused =
      Json::parse(Text(registry_.ExecuteTool(Context("s2"), "mcp__desk__refuse", Json::object(), true)));
  EXPECT_EQ(refused["isError"], true);
  // The argument is there but is a number where the tool takes text, so types are checked as well
  // as missing arguments.
  EXPECT_THAT(CallError("mcp__desk__echo", Context("s2"), {{"text", 5}}), HasSubstr("InputValidationError"));
}

TEST_F(McpRealPeersTest, EventStreamServerSendsProgressBeforeTheResult) {
  testing::NodeHttpMcpPeer peer("sse");
  ASSERT_TRUE(peer.ok()) << peer.error();
  manager_->DiscoverHttpService(Http("stream", peer.url()));
  std::vector<Json> deltas;
  // The callback fills `deltas` by reference, so the vector has to outlive the calls made through
  // this registration. It also switches the calls to streaming, as the log line at the end shows;
  // registrations with a null callback log "streaming=false".
  manager_->RegisterServiceInto(
      registry_, "stream", [&](const Json& payload) { deltas.push_back(payload); }, false);

  const Json result =
      Json::parse(Text(registry_.ExecuteTool(Context("s1", "conv-1", "call-1"), "mcp__stream__count__to", {{"n", 3}})));
  EXPECT_EQ(result["content"][0]["text"], "counted to 3");
  // Counting to 3 gives three progress messages. They must not be mixed with the result, which
  // arrives separately as the return value of the call.
  ASSERT_EQ(deltas.size(), 3u);
  for (std::size_t i = 0; i < deltas.size(); ++i) {
    SCOPED_TRACE(i);
    // Every payload carries the ids of the call it belongs to, so that a receiver serving several
    // calls at once can tell them apart.
    EXPECT_EQ(deltas[i]["tool_call_id"], "call-1");
    EXPECT_EQ(deltas[i]["sessionId"], "s1");
    EXPECT_EQ(deltas[i]["conversation_id"], "conv-1");
    EXPECT_EQ(deltas[i]["delta"]["method"], "notifications/progress");
    // Progress counts from 1 and the index from 0, so the three payloads carry 1, 2 and 3 in the
    // order in which they arrived.
    EXPECT_EQ(deltas[i]["delta"]["params"]["progress"], i + 1);
  }
  EXPECT_THAT(deltas[0].dump(), ::testing::StartsWith(R"({"conversation_id":"conv-1","delta":)"));
  EXPECT_TRUE(log_.Contains("(server: 'stream', original: 'count__to', streaming=true)"));
}

// The error passes through two layers that each put something in front: the manager adds "MCP tool
// error: " to whatever message the server sends, and that message already begins with the SDK's
// own prefix and code.
TEST_F(McpRealPeersTest, ErrorAnsweringServer) {
  testing::NodeHttpMcpPeer peer("error");
  ASSERT_TRUE(peer.ok()) << peer.error();
  manager_->DiscoverHttpService(Http("flaky", peer.url()));
  manager_->RegisterServiceInto(registry_, "flaky", nullptr, false);
  // The SDK puts the code in front of the message it was given.
  EXPECT_EQ(CallError("mcp__flaky__broken", Context("s1")), "MCP tool error: MCP error -32603: backend unavailable");
}

}  // namespace
}  // namespace borvik
