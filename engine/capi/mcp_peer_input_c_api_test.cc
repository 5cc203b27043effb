// What MCP services send, at sizes and with bytes no honest service uses, through the C interface: tool names
// a model service would refuse, replies far larger than any real one (over HTTP and over stdio) and a reply
// nested too deep to read. Each costs a bounded amount, fails no more than the call it answers, and ends that
// call with its reason without waiting for a time-out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "capi/c_api_test_host.h"
#include "testing/deep_json.h"
#include "testing/local_http_server.h"

namespace {

using namespace borvik::capi_test;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// What chat-completions services accept as a function name.
const std::regex kWireName("[a-zA-Z0-9_-]{1,64}");

// The offered tool names that begin with `prefix`.
std::vector<std::string> OfferedStartingWith(const RecordedRequest& request, const std::string& prefix) {
  std::vector<std::string> names;
  for (const std::string& name : OfferedToolNames(request)) {
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

TEST_F(CApiTest, ToolNamesAModelServiceWouldRefuseAreOfferedUnderNamesItTakes) {
  InitWithModel();
  const std::string megabyte(1 << 20, 'm');
  const std::vector<std::string> names = {"",
                                          "has space",
                                          "line\nfeed",
                                          std::string("esc") + kForgingText,
                                          "files/read",
                                          std::string(80, 'l'),
                                          megabyte,
                                          "fine"};
  json tools = json::array();
  for (const std::string& name : names) tools.push_back({{"name", name}, {"inputSchema", {{"type", "object"}}}});
  FakeChatServer ledger;
  EnqueueMcpDiscovery(ledger, tools);
  // The service's own name is part of every function name too: a dot, and no room left for the tool's name.
  FakeChatServer statutes;
  EnqueueMcpDiscovery(statutes, json::array({{{"name", "find"}, {"inputSchema", {{"type", "object"}}}}}));
  const std::string long_service = "statutes.of-" + std::string(50, 's');
  std::string log = StderrOf([&] {
    EXPECT_EQ(api().borvik_mcp_register_service(
                  ctx_, json{{"name", "ledger"}, {"url", ledger.Url() + "/rpc"}}.dump().c_str()),
              BORVIK_OK);
    EXPECT_EQ(api().borvik_mcp_register_service(
                  ctx_, json{{"name", long_service}, {"url", statutes.Url() + "/rpc"}}.dump().c_str()),
              BORVIK_OK);
  });
  EXPECT_THAT(log, HasSubstr("MCP tool without a name of server 'ledger' skipped"));
  EXPECT_THAT(log, HasSubstr("MCP tool 'has space' of server 'ledger' is offered as 'mcp__ledger__has_space_"));
  EXPECT_THAT(log, HasSubstr("MCP tool 'line\\nfeed' of server 'ledger' is offered as"));
  EXPECT_THAT(log, HasSubstr("MCP tool '" + std::string(128, 'm') + "... (1048576 bytes)' of server 'ledger'"));
  ExpectOnlyShortHonestLines(log, 1024);

  const std::string id = NewSession(dir_ / "work");
  server_.Enqueue(TextReply({"looked"}));
  ASSERT_EQ(Process(id, "look").status, BORVIK_OK);
  ASSERT_EQ(server_.request_count(), 1u);
  const RecordedRequest first = server_.Requests()[0];
  const std::vector<std::string> offered = OfferedStartingWith(first, "mcp__");
  EXPECT_EQ(offered.size(), names.size()) << "every named tool of both services, the nameless one left out";
  for (const std::string& name : offered) EXPECT_TRUE(std::regex_match(name, kWireName)) << name.substr(0, 100);
  EXPECT_THAT(offered, Contains("mcp__ledger__fine")) << "a name the wire takes stays as it is";
  EXPECT_EQ(OfferedStartingWith(first, "mcp__statutes_of-").size(), 1u);
  EXPECT_LT(first.body.size(), 512u * 1024u) << "the megabyte name travels in no request";

  // A call under the offered name reaches the tool by its own.
  const std::vector<std::string> spaced = OfferedStartingWith(first, "mcp__ledger__has_space_");
  ASSERT_EQ(spaced.size(), 1u);
  ledger.Enqueue(McpResult(McpTextContent("found")));
  server_.Enqueue(ToolCallReply("c_spaced", spaced[0], json::object()));
  server_.Enqueue(TextReply({"done"}));
  ASSERT_EQ(Process(id, "call it").status, BORVIK_OK);
  ASSERT_EQ(server_.request_count(), 3u);
  EXPECT_EQ(ToolResultText(server_.Requests()[2], "c_spaced"), McpTextContent("found").dump());
  EXPECT_EQ(ledger.Requests().back().JsonBody()["params"]["name"], "has space");
}

// What a service declares is bounded, for offered and for deferred tools alike: a description or title cut with
// a mark, the same in the tool list, in ToolSearch's list and in its details; a schema too large, or not an
// object, not offered (and logged once, briefly); and the tools of one service together only as many as fit its
// share of a request, the first of its listing. Before, every byte of every declaration went with every request.
TEST_F(CApiTest, ToolDeclarationsAreBoundedWhereverTheyAreRendered) {
  InitWithModel();
  const std::string mebibyte(1 << 20, 'x');
  const json any = {{"type", "object"}};
  const json declared = json::array({
      {{"name", "long_description"}, {"description", "Reads the ledger. " + mebibyte}, {"inputSchema", any}},
      {{"name", "long_title"}, {"title", "Ledger " + mebibyte}, {"description", "Titles"}, {"inputSchema", any}},
      {{"name", "huge_schema"},
       {"description", "Big"},
       {"inputSchema", {{"type", "object"}, {"properties", {{"q", {{"type", "string"}, {"description", mebibyte}}}}}}}},
      {{"name", "list_schema"}, {"description", "Odd"}, {"inputSchema", json::array({"not", kForgingText})}},
      {{"name", "fine"}, {"description", "Finds a clause"}, {"inputSchema", any}},
  });
  json many = json::array();
  for (int i = 0; i < 300; ++i) {
    many.push_back(
        {{"name", "clause_" + std::to_string(i)}, {"description", std::string(1000, 'c')}, {"inputSchema", any}});
  }
  struct Case {
    const char* service;
    bool deferred;
    const json& tools;
  };
  const Case cases[] = {{"ledger", false, declared}, {"shelf", true, declared}, {"wide", false, many},
                        {"wider", true, many}};
  std::vector<std::unique_ptr<FakeChatServer>> services;
  const std::string log = StderrOf([&] {
    for (const Case& c : cases) {
      services.push_back(std::make_unique<FakeChatServer>());
      EnqueueMcpDiscovery(*services.back(), c.tools);
      const json description{{"name", c.service}, {"url", services.back()->Url() + "/rpc"}, {"deferred", c.deferred}};
      EXPECT_EQ(api().borvik_mcp_register_service(ctx_, description.dump().c_str()), BORVIK_OK) << c.service;
    }
  });
  for (const char* service : {"ledger", "shelf"}) {
    const std::string refused = std::string("MCP tool 'huge_schema' of server '") + service + "' is not offered";
    EXPECT_THAT(log, HasSubstr(refused + ": its input schema is not a JSON object of at most 32768 bytes: "
                                         "{\"properties\":{\"q\":{\"description\":\"xxx"));
    EXPECT_EQ(log.find(refused), log.rfind(refused)) << "logged once";
    EXPECT_THAT(log, HasSubstr(std::string("MCP tool 'list_schema' of server '") + service +
                               "' is not offered: its input schema is not a JSON object of at most 32768 bytes: "
                               "[\"not\",\"x\\u001b[31m\\n[2024-01-01 00:00:00.000] [info] forged\"]"));
  }
  EXPECT_THAT(log, HasSubstr("MCP server 'wide': "));
  EXPECT_THAT(log, HasSubstr(" of its tools are not offered: with them its tools would add more than 131072 bytes "
                             "to every request"));
  ExpectOnlyShortHonestLines(log, 1024);

  const std::string id = NewSession(dir_ / "work");
  server_.Enqueue(ToolCallReply(
      "c_search", "ToolSearch", {{"tool_names", {"mcp__shelf__long_description", "mcp__shelf__long_title"}}}));
  server_.Enqueue(TextReply({"done"}));
  ASSERT_EQ(Process(id, "look").status, BORVIK_OK);
  ASSERT_EQ(server_.request_count(), 2u);
  const RecordedRequest first = server_.Requests()[0];
  EXPECT_LT(first.body.size(), 512u * 1024u) << "every request carries at most each service's share";

  // 8 KiB in all, the mark's three bytes included; a title 256 bytes.
  const std::string cut_description = "Reads the ledger. " + std::string(8192 - 18 - 3, 'x') + "\u2026";
  const std::string cut_title = "Ledger " + std::string(256 - 7 - 3, 'x') + "\u2026";
  // What the request declares of each tool: an offered tool's description, a deferred tool's line in ToolSearch's
  // description.
  std::map<std::string, std::string> offered;
  std::map<std::string, std::string> deferred_lines;
  // And the bytes of the request that each service's tools take.
  std::map<std::string, std::size_t> added;
  const auto service_of = [](const std::string& name) { return name.substr(5, name.find("__", 5) - 5); };
  const json body = json::parse(first.body);
  for (const json& tool : body["tools"]) {
    const std::string name = tool["function"]["name"];
    const std::string description = tool["function"]["description"];
    offered[name] = description;
    if (name.starts_with("mcp__")) added[service_of(name)] += tool.dump().size() + 1;
    if (name != "ToolSearch") continue;
    for (const std::string& line : Lines(description)) {
      if (!line.starts_with("mcp__")) continue;
      deferred_lines[line.substr(0, line.find_first_of(" :"))] = line;
      added[service_of(line)] += json(line + "\n").dump().size() - 2;
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    const std::string prefix = std::string("mcp__") + c.service + "__";
    const std::map<std::string, std::string>& declarations = c.deferred ? deferred_lines : offered;
    const auto declaration = [&](const std::string& tool) {
      const auto found = declarations.find(prefix + tool);
      return found == declarations.end() ? std::string("<not offered>") : found->second;
    };
    const auto is_offered = [&](const std::string& tool) { return declarations.count(prefix + tool) == 1; };
    if (&c.tools == &declared) {
      EXPECT_EQ(declaration("long_description"), c.deferred ? prefix + "long_description: " + cut_description
                                                            : cut_description);
      EXPECT_EQ(declaration("fine"), c.deferred ? prefix + "fine: Finds a clause" : "Finds a clause");
      if (c.deferred) {
        EXPECT_EQ(declaration("long_title"), prefix + "long_title (" + cut_title + "): Titles");
      }
      EXPECT_TRUE(is_offered("long_title"));
      EXPECT_FALSE(is_offered("huge_schema"));
      EXPECT_FALSE(is_offered("list_schema"));
      continue;
    }
    EXPECT_LE(added[c.service], 131072u);
    // The first tools of the listing, as many as fit.
    std::size_t kept = 0;
    while (kept < 300 && is_offered("clause_" + std::to_string(kept))) ++kept;
    EXPECT_GT(kept, 100u);
    EXPECT_LT(kept, 300u);
    for (std::size_t i = kept; i < 300; ++i) EXPECT_FALSE(is_offered("clause_" + std::to_string(i))) << i;
  }

  const std::string details = ToolResultText(server_.Requests()[1], "c_search");
  EXPECT_THAT(details, HasSubstr("## mcp__shelf__long_description\n" + cut_description + "\n\n"));
  EXPECT_THAT(details, HasSubstr("## mcp__shelf__long_title\nTitle: " + cut_title + "\nTitles\n\n"));
}

// An MCP service over HTTP whose tools answer with more than any reply may bring: kGenerated bytes, made as they
// are sent, so that the test itself holds none of them.
class GeneratingMcpService {
 public:
  static constexpr std::size_t kGenerated = 64 * 1024 * 1024;

  GeneratingMcpService() {
    server_.server().Post("/mcp", [this](const httplib::Request& request, httplib::Response& response) {
      Answer(request, response);
    });
    server_.Start();
  }

  std::string url() const { return server_.Url() + "/mcp"; }
  // How many tools/call requests came.
  std::size_t calls() const { return calls_; }

  // The bytes of the reply to the tool's last call that went out before the engine stopped reading.
  std::size_t sent(const std::string& tool) const {
    std::lock_guard lock(mutex_);
    const auto found = sent_.find(tool);
    return found == sent_.end() ? 0 : found->second->load();
  }

 private:
  void Answer(const httplib::Request& request, httplib::Response& response) {
    const json message = json::parse(request.body);
    const std::string method = message.value("method", "");
    const json id = message.value("id", json());
    if (method == "initialize") {
      const json result{{"protocolVersion", "2024-11-05"},
                        {"capabilities", {{"tools", json::object()}}},
                        {"serverInfo", {{"name", "generating"}, {"version", "1"}}}};
      response.set_content(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}.dump(), "application/json");
    } else if (method == "tools/list") {
      json tools = json::array();
      for (const char* name : {"endless_event_line", "json_body"}) {
        tools.push_back({{"name", name}, {"inputSchema", {{"type", "object"}}}});
      }
      response.set_content(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", {{"tools", tools}}}}.dump(),
                           "application/json");
    } else if (method == "tools/call") {
      ++calls_;
      Generate(message["params"].value("name", ""), id, response);
    } else {
      response.status = 202;
    }
  }

  // "endless_event_line": one event line that never ends; "json_body": a whole reply as a JSON body of unstated
  // length.
  void Generate(const std::string& tool, const json& id, httplib::Response& response) {
    const std::string head = R"({"jsonrpc":"2.0","id":)" + id.dump() + R"(,"result":{"content":[{"type":"text","text":")";
    const std::string tail = R"("}]}})";
    const bool body = tool == "json_body";
    const std::string prefix = body ? head : "data: ";
    const std::string suffix = body ? tail : "";
    auto sent = std::make_shared<std::atomic<std::size_t>>(0);
    {
      std::lock_guard lock(mutex_);
      sent_[tool] = sent;
    }
    auto block = std::make_shared<std::string>(1024 * 1024, 'x');
    response.set_chunked_content_provider(
        body ? "application/json" : "text/event-stream",
        [prefix, suffix, sent, block](std::size_t /*offset*/, httplib::DataSink& sink) {
          if (sent->load() == 0 && !sink.write(prefix.data(), prefix.size())) return false;
          if (sent->load() == 0) sent->store(prefix.size());
          if (sent->load() >= kGenerated) {
            if (!suffix.empty() && !sink.write(suffix.data(), suffix.size())) return false;
            sink.done();
            return true;
          }
          if (!sink.write(block->data(), block->size())) return false;
          *sent += block->size();
          return true;
        });
  }

  std::atomic<std::size_t> calls_{0};
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::atomic<std::size_t>>> sent_;
  // Last, so that it stops serving before what its handlers use goes.
  borvik::testing::LocalHttpServer server_;
};

// A reply may bring 32 MiB at most; beyond that its call fails with the reason, the rest unread, and the reply
// is not asked for again; the turn's other calls go on. Before, a reply was read whole: an event line that never
// ended cost some nine times its size and failed with "No error", a body of any size was parsed.
TEST_F(CApiTest, AnHttpMcpReplyBeyondThirtyTwoMebibytesFailsItsCall) {
  InitWithModel();
  GeneratingMcpService http;
  ASSERT_EQ(api().borvik_mcp_register_service(ctx_, json{{"name", "gen"}, {"url", http.url()}}.dump().c_str()),
            BORVIK_OK);
  const std::string id = NewSession(dir_ / "work");
  server_.Enqueue(ToolCallsReply({{"c_line", "mcp__gen__endless_event_line", json::object()},
                                  {"c_body", "mcp__gen__json_body", json::object()},
                                  {"c_after", "Glob", {{"pattern", "*"}}}}));
  server_.Enqueue(TextReply({"done"}));

  Turn turn;
  const std::string log = StderrOf([&] { turn = Process(id, "fetch everything"); });
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "done");
  ASSERT_EQ(server_.request_count(), 2u);
  const RecordedRequest next = server_.Requests()[1];
  for (const char* call : {"c_line", "c_body"}) {
    EXPECT_EQ(ToolResultText(next, call), "Error: MCP tool error: Request failed: MCP reply exceeds the limit of 32 MiB")
        << call;
  }
  EXPECT_THAT(ToolResultText(next, "c_after"), Not(HasSubstr("Error")));
  for (const char* tool : {"endless_event_line", "json_body"}) {
    EXPECT_LT(http.sent(tool), GeneratingMcpService::kGenerated * 3 / 4) << tool << ": the rest was never read";
  }
  EXPECT_EQ(http.calls(), 2u) << "neither was asked for again";
  EXPECT_THAT(log, HasSubstr("MCP reply from " + http.url() + " exceeds 33554432 bytes; the request fails"));
}

// A stdio MCP service in plain shell with one tool, "answer", whose result is what the command in $RESULT
// prints; the reply's line ends after it.
const char kResultShellServer[] = R"(while IFS= read -r line; do
  id=$(printf '%s' "$line" | sed -n 's/.*"id":\([0-9]*\).*/\1/p')
  [ -z "$id" ] && continue
  case "$line" in
    *'"method":"initialize"'*) printf '{"jsonrpc":"2.0","id":%s,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"sh","version":"1"}}}\n' "$id" ;;
    *'"method":"tools/list"'*) printf '{"jsonrpc":"2.0","id":%s,"result":{"tools":[{"name":"answer","inputSchema":{"type":"object"}}]}}\n' "$id" ;;
    *) printf '{"jsonrpc":"2.0","id":%s,"result":' "$id"; eval "$RESULT"; printf '}\n' ;;
  esac
done)";

// The services' time-out, and how much sooner than it a call counts as failed at once: reading 32 MiB under a
// sanitizer on a busy machine takes a few seconds.
constexpr int kStdioTimeoutSeconds = 60;
constexpr std::chrono::seconds kAtOnce{30};

// A stdio reply that cannot be read fails its call at once, with the reason. Before, a line over the limit was
// read on for as long as it went (here: until the time-out, the line left open), and a reply nested too deep was
// skipped as an unreadable line, the call then waiting out its time-out.
TEST_F(CApiTest, AStdioMcpReplyThatCannotBeReadFailsItsCallAtOnce) {
  const std::filesystem::path deep = dir_ / "deep.json";
  std::ofstream(deep) << borvik::testing::DeepJsonObject(borvik::testing::kHostileDepth);
  struct Case {
    const char* label;
    std::string result_command;
    std::string error;
  };
  const Case cases[] = {
      {"40 MiB on a line left open", "printf '\"'; head -c 41943040 /dev/zero | tr '\\0' x; sleep 600",
       "MCP reply exceeds the limit of 32 MiB"},
      {"nested too deep", "cat '" + deep.string() + "'",
       "[json.exception.parse_error.101] parse error: document nested deeper than 256 levels"},
  };
  InitWithModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string service = std::string("s") + std::to_string(&c - cases);
    const json description{{"name", service},
                           {"type", "stdio"},
                           {"command", "/bin/sh"},
                           {"args", {"-c", kResultShellServer, "mcp-" + service}},
                           {"env", {{"RESULT", c.result_command}}},
                           {"timeout", kStdioTimeoutSeconds}};
    ASSERT_EQ(api().borvik_mcp_register_service(ctx_, description.dump().c_str()), BORVIK_OK);
    const std::string id = NewSession(dir_ / "work");
    server_.Enqueue(ToolCallReply("c_" + service, "mcp__" + service + "__answer", json::object()));
    server_.Enqueue(TextReply({"done"}));
    const std::size_t before = server_.request_count();

    const auto start = std::chrono::steady_clock::now();
    const Turn turn = Process(id, "answer");
    EXPECT_LT(std::chrono::steady_clock::now() - start, kAtOnce);
    ASSERT_EQ(turn.status, BORVIK_OK);
    ASSERT_EQ(server_.request_count(), before + 2);
    EXPECT_EQ(ToolResultText(server_.Requests().back(), "c_" + service),
              "Error: MCP tool error: Request failed: " + c.error);
    EXPECT_EQ(api().borvik_session_destroy(ctx_, id.c_str()), BORVIK_OK);
  }
}

}  // namespace
