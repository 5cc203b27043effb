#include "extensions/mcp_service_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace borvik {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;

TEST(McpServiceConfigTest, HttpDescriptionIsRead) {
  const MCPHttpConfig full = MCPHttpConfig::FromJson(Json::parse(
      R"({"type":"http","name":"docs","url":"http://127.0.0.1:9/mcp","auth_token":"t","timeout":12.9,"extra":1})"));
  EXPECT_EQ(full.name, "docs");
  EXPECT_EQ(full.url, "http://127.0.0.1:9/mcp");
  EXPECT_EQ(full.auth_token, "t");
  EXPECT_EQ(full.timeout, 12);
  const MCPHttpConfig bare = MCPHttpConfig::FromJson(Json::object());
  EXPECT_EQ(bare.name, "");
  EXPECT_EQ(bare.url, "");
  EXPECT_EQ(bare.timeout, kDefaultMcpTimeoutSec);
}

TEST(McpServiceConfigTest, TimeoutsBeyondTheIntegerRangeSaturate) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(MCPHttpConfig::FromJson(Json::parse(R"({"timeout":1e300})")).timeout, kMax);
  EXPECT_EQ(MCPStdioConfig::FromJson(Json::parse(R"({"timeout":1e300})")).timeout, kMax);
  EXPECT_EQ(MCPHttpConfig::FromJson(Json::parse(R"({"timeout":-1e300})")).timeout,
            std::numeric_limits<int32_t>::min());
  EXPECT_EQ(MCPStdioConfig::FromJson(Json::parse(R"({"timeout":8589934592})")).timeout, kMax);
}

TEST(McpServiceConfigTest, OnlyHttpAndHttpsUrlsAreHttpUrls) {
  struct Case {
    const char* url;
    bool http;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9/mcp", true}, {"https://h/mcp", true},  {"HTTPS://h/mcp", true},
      {"file:///etc/passwd", false},    {"ftp://h/x", false},      {"gopher://h/", false},
      {"127.0.0.1:9/mcp", false},       {"http:/h", false},        {"", false},
      {" http://h", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHttpUrl(c.url), c.http) << c.url;
}

TEST(McpServiceConfigTest, StdioDescriptionKeepsOnlyTextArgumentsAndVariables) {
  const MCPStdioConfig config = MCPStdioConfig::FromJson(Json::parse(
      R"({"type":"stdio","name":"fs","command":"node","args":["a",1,"b",null],"env":{"K":"v","N":3,"Z":"z"}})"));
  EXPECT_EQ(config.command, "node");
  EXPECT_EQ(config.args, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(config.env, (std::map<std::string, std::string>{{"K", "v"}, {"Z", "z"}}));
  EXPECT_EQ(config.timeout, kDefaultMcpTimeoutSec);
  const MCPStdioConfig odd = MCPStdioConfig::FromJson(Json::parse(R"({"args":"a b","env":["K=v"]})"));
  EXPECT_TRUE(odd.args.empty());
  EXPECT_TRUE(odd.env.empty());
}

TEST(McpServiceConfigTest, WronglyTypedMembersAreTypeErrors) {
  const char* const cases[] = {R"({"name":5})", R"({"url":true})", R"({"auth_token":[]})", R"({"timeout":"30"})"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(MCPHttpConfig::FromJson(Json::parse(text)), nlohmann::json::type_error);
  }
  EXPECT_THROW(MCPStdioConfig::FromJson(Json::parse(R"({"command":1})")), nlohmann::json::type_error);
  try {
    MCPStdioConfig::FromJson(Json::array());
    ADD_FAILURE() << "no exception";
  } catch (const nlohmann::json::type_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot use value() with array"));
  }
}

TEST(McpServiceConfigTest, ServiceDescriptionsAreReadByTheirType) {
  const McpServiceDescription http = ReadMcpServiceDescription(
      R"({"name":"docs","url":"HTTPS://example.test/mcp","auth_token":"t","deferred":true})");
  EXPECT_EQ(http.name, "docs");
  EXPECT_EQ(http.type, "http") << "the default transport";
  EXPECT_TRUE(http.defer_tools) << "the older name of defer_tools";
  EXPECT_EQ(http.http.url, "HTTPS://example.test/mcp");
  EXPECT_EQ(http.http.auth_token, "t");

  const McpServiceDescription sse = ReadMcpServiceDescription(
      R"({"type":"sse","name":"feed","url":"http://127.0.0.1:9/sse","defer_tools":false,"deferred":true})");
  EXPECT_EQ(sse.type, "sse");
  EXPECT_FALSE(sse.defer_tools) << "defer_tools wins over deferred";

  const McpServiceDescription stdio =
      ReadMcpServiceDescription(R"({"type":"stdio","name":"files","command":"node","args":["server.js"]})");
  EXPECT_EQ(stdio.type, "stdio");
  EXPECT_FALSE(stdio.defer_tools);
  EXPECT_EQ(stdio.stdio.command, "node");
  EXPECT_EQ(stdio.stdio.args, std::vector<std::string>{"server.js"});
}

TEST(McpServiceConfigTest, UnusableServiceDescriptionsSayWhy) {
  const struct {
    std::string text;
    std::string error;  // the message, or its start
  } cases[] = {
      {"{", "Invalid JSON in MCP service config: [json.exception.parse_error"},
      {std::string(300, '[') + std::string(300, ']'), "Invalid JSON in MCP service config: [json.exception.parse_error"},
      {R"({"name":5,"url":"http://x"})", "Invalid JSON in MCP service config: [json.exception.type_error"},
      {R"({"name":"a","url":"http://x","timeout":"30"})",
       "Invalid JSON in MCP service config: [json.exception.type_error"},
      {R"([1])", "MCP service configuration must be a JSON object"},
      {R"({"url":"http://x"})", "MCP service configuration missing required 'name' field"},
      {R"({"name":"a","type":"HTTP","url":"http://x"})", "Unsupported MCP service transport type: HTTP"},
      {R"({"name":"a"})", "HTTP MCP service configuration missing required 'url' field"},
      {R"({"name":"a","type":"sse","url":"file:///etc/passwd"})",
       "HTTP MCP service configuration 'url' must be an http:// or https:// URL"},
      {R"({"name":"a","type":"stdio","args":["x"]})",
       "Stdio MCP service configuration missing required 'command' field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    try {
      ReadMcpServiceDescription(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const McpDescriptionError& e) {
      EXPECT_THAT(e.what(), ::testing::StartsWith(c.error));
    }
  }
}

}  // namespace
}  // namespace borvik
