// What borvik_set_model_config and borvik_mcp_register_service refuse beyond unreadable JSON: keys of the wrong
// type, values no model can work with, and URLs the HTTP transport must not be handed.
#include <string>

#include "capi/c_api_test_host.h"

namespace {

using namespace borvik::capi_test;
using ::testing::HasSubstr;
using ::testing::Not;

// The refused documents are pushed over the working configuration that InitWithModel left in
// place, all on one context. The turn after the loop then shows whether any of them got stored:
// their base URL does not lead to server_, so a turn that used one would not receive the reply
// queued there. The last push tries values that sit exactly on the limits.
TEST_F(CApiTest, ProviderConfigurationsWithWrongTypesOrValuesAreRefusedAndChangeNothing) {
  InitWithModel();
  // The name only labels a failure through SCOPED_TRACE. The log member is a fragment that must
  // occur somewhere in the captured output, not a whole line.
  struct Case {
    const char* name;
    std::string document;
    std::string log;
  };
  // Left open on purpose: it ends in a comma, so each case adds its own key and the closing brace.
  const std::string base = R"({"provider":"openai","baseUrl":"http://127.0.0.1:9",)";
  // Both spellings of a key must reach the same check, and the message uses the camel-case one:
  // maxTokens 0 and max_tokens -5 give the same text. The window cases show the arithmetic. With
  // no percentage given, 95% applies: 2999 * 0.95 = 2849.05, reported as 2849 and below the 3000
  // kept free. At 100%, 3000 gives exactly 3000, which is refused too because the window must be
  // larger than the reserve, not equal to it.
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
      // Stored, each of these would end every later turn with "Context too long".
      {"no context window", base + R"("models":[{"id":"m1","contextWindow":0}]})",
       "Provider openai, model m1: contextWindow must be greater than 0"},
      {"negative context window", base + R"("models":[{"id":"m1","context_window":-128000}]})",
       "Provider openai, model m1: contextWindow must be greater than 0"},
      {"context window below the engine's reserve", base + R"("models":[{"id":"m1","contextWindow":2999}]})",
       "Provider openai, model m1: the effective context window (95% of contextWindow, 2849 tokens) must be "
       "larger than the 3000 tokens the engine keeps free"},
      {"effective window no larger than the reserve",
       base + R"("models":[{"id":"m1","contextWindow":3000,"effectiveContextWindowPercent":100}]})",
       "Provider openai, model m1: the effective context window (100% of contextWindow, 3000 tokens) must be "
       "larger than the 3000 tokens the engine keeps free"},
      {"no effective window", base + R"("models":[{"id":"m1","effectiveContextWindowPercent":0}]})",
       "Provider openai, model m1: effectiveContextWindowPercent must be greater than 0 and at most 100"},
      {"negative effective window", base + R"("models":[{"id":"m1","effective_context_window_percent":-5}]})",
       "Provider openai, model m1: effectiveContextWindowPercent must be greater than 0 and at most 100"},
      {"effective window above the whole", base + R"("models":[{"id":"m1","effectiveContextWindowPercent":101}]})",
       "Provider openai, model m1: effectiveContextWindowPercent must be greater than 0 and at most 100"},
      // Stored, a threshold of 0 or below would ask for a summary before every turn.
      {"compaction at once", base + R"("models":[{"id":"m1","autoCompactThresholdPercent":0}]})",
       "Provider openai, model m1: autoCompactThresholdPercent must be greater than 0 and at most 100"},
      {"negative compaction threshold", base + R"("models":[{"id":"m1","auto_compact_threshold_percent":-10}]})",
       "Provider openai, model m1: autoCompactThresholdPercent must be greater than 0 and at most 100"},
      {"compaction threshold above the whole", base + R"("models":[{"id":"m1","autoCompactThresholdPercent":101}]})",
       "Provider openai, model m1: autoCompactThresholdPercent must be greater than 0 and at most 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned inside the lambda, because StderrOf returns the captured text and so cannot also
    // return the call's result.
    int32_t status = 99;
    const std::string err = StderrOf([&] { status = api().borvik_set_model_config(ctx_, c.document.c_str()); });
    // Reading and checking the document both run inside RunAtBoundary, which is given this status
    // for its failures. A document that passes both but has an empty id returns
    // BORVIK_INVALID_ARGUMENT instead, so the status also tells which step refused it.
    EXPECT_EQ(status, BORVIK_INVALID_CONFIG);
    EXPECT_THAT(err, HasSubstr("SDK Error: "));
    EXPECT_THAT(err, HasSubstr(c.log));
    // The call logs this line right after SetProviderEntry, so its absence means the document was
    // refused before the registry was touched.
    EXPECT_THAT(err, Not(HasSubstr("Model provider updated")));
  }
  // The entry pushed before is still the one in force.
  const std::string id = NewSession(dir_ / "work");
  // Queued before the turn starts, because Process returns only once the turn is over. One reply
  // is enough for a turn without tool calls.
  server_.Enqueue(TextReply({"still configured"}));
  const Turn turn = Process(id, "hi");
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "still configured");
  // The edges of the ranges are fine, and out-of-range whole numbers saturate.
  const std::string edges = R"({"provider":"openai","baseUrl":")" + server_.BaseUrl() +
                            R"(","timeout":1e300,"models":[{"id":"m1","maxTokens":1,"temperature":0,)"
                            R"("contextWindow":3001,"effectiveContextWindowPercent":100,)"
                            R"("autoCompactThresholdPercent":100},)"
                            R"({"id":"m2","maxTokens":1e300,"temperature":2,"contextWindow":1e300,)"
                            R"("effectiveContextWindowPercent":1,"autoCompactThresholdPercent":1}]})";
  // For m1, 3001 at 100% leaves 3001 tokens, one more than the reserve and so the smallest whole
  // window accepted at that percentage. For m2, even 1% of the saturated window is above 3000.
  // Temperatures 0 and 2 are both inside the range, and so are the percentages 1 and 100.
  EXPECT_EQ(api().borvik_set_model_config(ctx_, edges.c_str()), BORVIK_OK);
}

// These descriptions fail in ReadMcpServiceDescription, which runs before DiscoverService. The
// refusal therefore comes before any program is started or any connection is tried.
TEST_F(CApiTest, McpServicesWhoseProgramOrTimeOutCannotBeTakenAsGivenAreRefused) {
  ctx_ = Init();
  // A null context is answered with BORVIK_INVALID_ARGUMENT as well, the very status expected
  // below, so the test stops here if there is none.
  ASSERT_NE(ctx_, nullptr);
  struct Case {
    const char* name;
    json service;
    std::string log;
  };
  const json stdio{{"name", "local"}, {"type", "stdio"}, {"command", "/bin/true"}};
  // Takes the service by value, so stdio itself stays unchanged and each case differs from it in
  // one key only.
  const auto with = [](json service, const char* key, json value) {
    service[key] = std::move(value);
    return service;
  };
  // The JSON library decides between list and object by the braces. {"--port", 8080} becomes a
  // list of two elements, while {{"PORT", 8080}} is a list of one key-value pair and becomes an
  // object. An extra or missing pair of braces would silently test something else.
  const Case cases[] = {
      {"args that is one text", with(stdio, "args", "--root /srv"),
       "Stdio MCP service configuration 'args' must be a list of texts"},
      {"args holding a number", with(stdio, "args", {"--port", 8080}),
       "Stdio MCP service configuration 'args' must be a list of texts"},
      {"args holding null", with(stdio, "args", {"--root", nullptr}),
       "Stdio MCP service configuration 'args' must be a list of texts"},
      {"env that is a list", with(stdio, "env", {"TOKEN=x"}),
       "Stdio MCP service configuration 'env' must be an object of texts"},
      {"an env value that is a number", with(stdio, "env", {{"PORT", 8080}}),
       "Stdio MCP service configuration 'env' value of 'PORT' must be a text"},
      {"a negative time-out", with(stdio, "timeout", -1), "MCP service configuration 'timeout' must not be negative"},
      {"a negative time-out over http",
       json{{"name", "remote"}, {"type", "http"}, {"url", "http://127.0.0.1:9/mcp"}, {"timeout", -30}},
       "MCP service configuration 'timeout' must not be negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t status = 99;
    const std::string text = c.service.dump();
    const std::string err = StderrOf([&] { status = api().borvik_mcp_register_service(ctx_, text.c_str()); });
    // Only a McpDescriptionError leads to this status. Any other exception that leaves the reading
    // of the description ends as BORVIK_ERROR.
    EXPECT_EQ(status, BORVIK_INVALID_ARGUMENT);
    EXPECT_THAT(err, HasSubstr("SDK Error: " + c.log));
    EXPECT_THAT(err, Not(HasSubstr("Discovering tools")));
    // This line is logged even when discovery fails, because an unreachable service still counts
    // as registered. Its absence therefore shows a real refusal and not just a service that did
    // not answer.
    EXPECT_THAT(err, Not(HasSubstr("registered successfully")));
  }
}

TEST_F(CApiTest, McpServicesAreReachedOnlyOverHttpOrHttps) {
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  // Three entries name another scheme and one names none. The last is refused too: a URL without a
  // scheme is not completed to http.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "127.0.0.1:9/mcp", "dict://127.0.0.1:9/"}) {
    SCOPED_TRACE(url);
    const json service{{"name", "local"}, {"type", "http"}, {"url", url}};
    int32_t status = 99;
    const std::string err = StderrOf([&] { status = api().borvik_mcp_register_service(ctx_, service.dump().c_str()); });
    // A URL that was accepted but could not be reached would return BORVIK_OK, so this status
    // shows that the URL itself was turned down.
    EXPECT_EQ(status, BORVIK_INVALID_ARGUMENT);
    EXPECT_THAT(err, HasSubstr("SDK Error: HTTP MCP service configuration 'url' must be an http:// or https:// URL"));
    EXPECT_THAT(err, Not(HasSubstr("Discovering tools")));
    EXPECT_THAT(err, Not(HasSubstr("registered successfully")));
  }
}

}  // namespace
