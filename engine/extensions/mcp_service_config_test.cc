/*
 * Checks how JSON service descriptions become config structs and which ones are refused. The first
 * tests call the two FromJson readers and IsHttpUrl directly, with text parsed by the JSON
 * library. The last two go through ReadMcpServiceDescription, which starts from raw text, picks
 * the transport and adds the checks the readers leave out, such as required fields. The two levels
 * fail differently: a wrongly typed member leaves a reader as the library's type_error, but leaves
 * ReadMcpServiceDescription as McpDescriptionError with a prefix. Tests share no state, and most
 * are tables whose rows can be extended.
 */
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
  // The fractional time-out 12.9 is cut to 12, not rounded to 13. "type" and "extra" are no
  // members of this struct and must be ignored, not refused.
  const MCPHttpConfig full = MCPHttpConfig::FromJson(Json::parse(
      R"({"type":"http","name":"docs","url":"http://127.0.0.1:9/mcp","auth_token":"t","timeout":12.9,"extra":1})"));
  EXPECT_EQ(full.name, "docs");
  EXPECT_EQ(full.url, "http://127.0.0.1:9/mcp");
  EXPECT_EQ(full.auth_token, "t");
  EXPECT_EQ(full.timeout, 12);
  // An empty object is accepted here because the reader checks no required field; a missing name
  // or URL is refused only by ReadMcpServiceDescription.
  const MCPHttpConfig bare = MCPHttpConfig::FromJson(Json::object());
  EXPECT_EQ(bare.name, "");
  EXPECT_EQ(bare.url, "");
  EXPECT_EQ(bare.timeout, kDefaultMcpTimeoutSec);
}

TEST(McpServiceConfigTest, TimeoutsBeyondTheIntegerRangeSaturateAndNegativeOnesAreRefused) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(MCPHttpConfig::FromJson(Json::parse(R"({"timeout":1e300})")).timeout, kMax);
  EXPECT_EQ(MCPStdioConfig::FromJson(Json::parse(R"({"timeout":1e300})")).timeout, kMax);
  // 8589934592 is 2^33, whose low 32 bits are all zero: a plain narrowing would give 0, so this
  // row tells saturation from wrap-around.
  EXPECT_EQ(MCPStdioConfig::FromJson(Json::parse(R"({"timeout":8589934592})")).timeout, kMax);
  // Zero is the lower edge of what is accepted; only values below it are refused.
  EXPECT_EQ(MCPHttpConfig::FromJson(Json::parse(R"({"timeout":0})")).timeout, 0);
  // Covers an integer, a floating-point number (-0.5e1 is -5) and one far below the 32-bit range,
  // which must be refused and not saturated to the smallest integer.
  for (const char* text : {R"({"timeout":-1})", R"({"timeout":-0.5e1})", R"({"timeout":-1e300})"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(MCPHttpConfig::FromJson(Json::parse(text)), McpDescriptionError);
    EXPECT_THROW(MCPStdioConfig::FromJson(Json::parse(text)), McpDescriptionError);
  }
}

TEST(McpServiceConfigTest, OnlyHttpAndHttpsUrlsAreHttpUrls) {
  struct Case {
    const char* url;
    bool http;
  };
  // The near misses matter most: "http:/h" has one slash too few, a leading blank is not trimmed
  // away, and a bare host with a port gets no scheme added.
  const Case cases[] = {
      {"http://127.0.0.1:9/mcp", true}, {"https://h/mcp", true},  {"HTTPS://h/mcp", true},
      {"file:///etc/passwd", false},    {"ftp://h/x", false},      {"gopher://h/", false},
      {"127.0.0.1:9/mcp", false},       {"http:/h", false},        {"", false},
      {" http://h", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHttpUrl(c.url), c.http) << c.url;
}

TEST(McpServiceConfigTest, StdioDescriptionTakesTextArgumentsAndVariablesOnly) {
  // Empty texts are real values: the "" between "a" and "b" keeps its place in the list, and Z is
  // set to an empty value, not left out.
  const MCPStdioConfig config = MCPStdioConfig::FromJson(Json::parse(
      R"({"type":"stdio","name":"fs","command":"node","args":["a","","b"],"env":{"K":"v","Z":""}})"));
  EXPECT_EQ(config.command, "node");
  EXPECT_EQ(config.args, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(config.env, (std::map<std::string, std::string>{{"K", "v"}, {"Z", ""}}));
  EXPECT_EQ(config.timeout, kDefaultMcpTimeoutSec);
  const MCPStdioConfig bare = MCPStdioConfig::FromJson(Json::parse(R"({"args":[],"env":{}})"));
  EXPECT_TRUE(bare.args.empty());
  EXPECT_TRUE(bare.env.empty());
  // Leaving out what is not a text would start the program with other arguments or variables than asked.
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {R"({"args":"a b"})", "Stdio MCP service configuration 'args' must be a list of texts"},
      {R"({"args":["a",1]})", "Stdio MCP service configuration 'args' must be a list of texts"},
      {R"({"args":["a",null]})", "Stdio MCP service configuration 'args' must be a list of texts"},
      {R"({"args":null})", "Stdio MCP service configuration 'args' must be a list of texts"},
      {R"({"env":["K=v"]})", "Stdio MCP service configuration 'env' must be an object of texts"},
      {R"({"env":{"K":"v","N":3}})", "Stdio MCP service configuration 'env' value of 'N' must be a text"},
      {R"({"env":{"K\u001b[2J":true}})", "Stdio MCP service configuration 'env' value of 'K\\x1b[2J' must be a text"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    try {
      MCPStdioConfig::FromJson(Json::parse(c.text));
      // Reached only when nothing was thrown. ADD_FAILURE does not end the test, so the remaining
      // rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const McpDescriptionError& e) {
      // The whole message is compared, as callers get to see it. In the last row the escape
      // character in the key must come out as the four visible characters \x1b, so that printing
      // the message cannot steer a terminal.
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(McpServiceConfigTest, WronglyTypedMembersAreTypeErrors) {
  const char* const cases[] = {R"({"name":5})", R"({"url":true})", R"({"auth_token":[]})", R"({"timeout":"30"})"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // The reader lets the library's own exception through. It is not an McpDescriptionError, so
    // code that calls a reader directly has to catch both kinds.
    EXPECT_THROW(MCPHttpConfig::FromJson(Json::parse(text)), nlohmann::json::type_error);
  }
  EXPECT_THROW(MCPStdioConfig::FromJson(Json::parse(R"({"command":1})")), nlohmann::json::type_error);
  try {
    MCPStdioConfig::FromJson(Json::array());
    ADD_FAILURE() << "no exception";
  } catch (const nlohmann::json::type_error& e) {
    // Only part of the text is matched, because the library puts its own exception name and number
    // in front.
    EXPECT_THAT(e.what(), HasSubstr("cannot use value() with array"));
  }
}

TEST(McpServiceConfigTest, ServiceDescriptionsAreReadByTheirType) {
  const McpServiceDescription http = ReadMcpServiceDescription(
      R"({"name":"docs","url":"HTTPS://example.test/mcp","auth_token":"t","deferred":true})");
  EXPECT_EQ(http.name, "docs");
  EXPECT_EQ(http.type, "http") << "the default transport";
  EXPECT_TRUE(http.defer_tools) << "the older name of defer_tools";
  // The scheme is compared without regard to letter case, but the URL itself is stored as it was
  // written.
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
  // Rows run from text that cannot be parsed to single bad members. The 300 nested brackets are
  // well-formed JSON and fail for their depth alone. "HTTP" as a type is refused although URL
  // schemes may be in capitals, and an "sse" service gets the messages that speak of HTTP.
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
      {R"({"name":"a","type":"stdio","command":"node","args":["x",2]})",
       "Stdio MCP service configuration 'args' must be a list of texts"},
      {R"({"name":"a","type":"stdio","command":"node","env":{"K":1}})",
       "Stdio MCP service configuration 'env' value of 'K' must be a text"},
      {R"({"name":"a","type":"stdio","command":"node","timeout":-1})",
       "MCP service configuration 'timeout' must not be negative"},
      {R"({"name":"a","url":"http://x","timeout":-30})", "MCP service configuration 'timeout' must not be negative"},
      {R"({"name":"a","type":"\u001b[31mhttp"})", "Unsupported MCP service transport type: \\x1b[31mhttp"},
  };
  for (const auto& c : cases) {
    // Sixty characters are enough to tell the rows apart and keep the long bracket text out of the
    // failure output.
    SCOPED_TRACE(c.text.substr(0, 60));
    try {
      ReadMcpServiceDescription(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const McpDescriptionError& e) {
      // Rows for library errors give only the start of the message, since the rest is the
      // library's wording.
      EXPECT_THAT(e.what(), ::testing::StartsWith(c.error));
    }
  }
}

}  // namespace
}  // namespace borvik
