// What MCP services send, at sizes and with bytes no honest service uses, through the C interface: tool names
// a model service would refuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "capi/c_api_test_host.h"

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

}  // namespace
