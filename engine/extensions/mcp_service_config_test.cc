#include "extensions/mcp_service_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace borvik
