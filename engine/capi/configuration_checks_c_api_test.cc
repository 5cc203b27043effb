// What borvik_set_model_config and borvik_mcp_register_service refuse beyond unreadable JSON: keys of the wrong
// type, values no model can work with, and URLs the HTTP transport must not be handed.
#include <string>

#include "capi/c_api_test_host.h"

namespace {

using namespace borvik::capi_test;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(CApiTest, ProviderConfigurationsWithWrongTypesOrValuesAreRefusedAndChangeNothing) {
  InitWithModel();
  struct Case {
    const char* name;
    std::string document;
    std::string log;
  };
  const std::string base = R"({"provider":"openai","baseUrl":"http://127.0.0.1:9",)";
  const Case cases[] = {
      {"models that is a text", base + R"("models":"m"})", "type must be array, but is string"},
      {"models that is an object", base + R"("models":{"id":"m1"}})", "type must be array, but is object"},
      {"extra that is a text", base + R"("extra":"x"})", "type must be object, but is string"},
      {"no output tokens", base + R"("models":[{"id":"m1","maxTokens":0}]})",
       "Provider openai, model m1: maxTokens must be greater than 0"},
      {"negative output tokens", base + R"("models":[{"id":"m1","max_tokens":-5}]})",
       "Provider openai, model m1: maxTokens must be greater than 0"},
      {"temperature below 0", base + R"("models":[{"id":"m1","temperature":-0.5}]})",
       "Provider openai, model m1: temperature must be between 0 and 2"},
      {"temperature above 2", base + R"("models":[{"id":"m1","temperature":2.01}]})",
       "Provider openai, model m1: temperature must be between 0 and 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t status = 99;
    const std::string err = StderrOf([&] { status = api().borvik_set_model_config(ctx_, c.document.c_str()); });
    EXPECT_EQ(status, BORVIK_INVALID_CONFIG);
    EXPECT_THAT(err, HasSubstr("SDK Error: "));
    EXPECT_THAT(err, HasSubstr(c.log));
    EXPECT_THAT(err, Not(HasSubstr("Model provider updated")));
  }
  // The entry pushed before is still the one in force.
  const std::string id = NewSession(dir_ / "work");
  server_.Enqueue(TextReply({"still configured"}));
  const Turn turn = Process(id, "hi");
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "still configured");
  // The edges of the ranges are fine, and out-of-range whole numbers saturate.
  const std::string edges = R"({"provider":"openai","baseUrl":")" + server_.BaseUrl() +
                            R"(","timeout":1e300,"models":[{"id":"m1","maxTokens":1,"temperature":0,)"
                            R"("contextWindow":-1e300},{"id":"m2","maxTokens":1e300,"temperature":2}]})";
  EXPECT_EQ(api().borvik_set_model_config(ctx_, edges.c_str()), BORVIK_OK);
}

TEST_F(CApiTest, McpServicesAreReachedOnlyOverHttpOrHttps) {
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "127.0.0.1:9/mcp", "dict://127.0.0.1:9/"}) {
    SCOPED_TRACE(url);
    const json service{{"name", "local"}, {"type", "http"}, {"url", url}};
    int32_t status = 99;
    const std::string err = StderrOf([&] { status = api().borvik_mcp_register_service(ctx_, service.dump().c_str()); });
    EXPECT_EQ(status, BORVIK_INVALID_ARGUMENT);
    EXPECT_THAT(err, HasSubstr("SDK Error: HTTP MCP service configuration 'url' must be an http:// or https:// URL"));
    EXPECT_THAT(err, Not(HasSubstr("Discovering tools")));
    EXPECT_THAT(err, Not(HasSubstr("registered successfully")));
  }
}

}  // namespace
