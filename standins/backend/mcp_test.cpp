/*
 * Tests the scripted MCP services at two levels. The route tests send JSON-RPC messages over HTTP
 * with a login token and set scripts through the test API, so they cover routing, authentication
 * and the recorded requests as well. The last test drives McpScripts and McpScript::FromJson
 * directly, where the countdown can be followed step by step without a server and without waiting
 * out a delay.
 */
#include <gtest/gtest.h>

#include "json_text.h"
#include "mcp_scripts.h"
#include "standin_fixture.h"

namespace dorvane::standin::testing {
namespace {

constexpr char kMcpPhone[] = "13900139000";

class McpRoutesTest : public StandinTest {
 protected:
  // One JSON-RPC message to `service` with `token` as bearer.
  httplib::Result Rpc(const std::string& service, const nlohmann::json& message, const std::string& token) const {
    httplib::Headers headers;
    // An empty token leaves the header out altogether, which lets a test send a request with no
    // login.
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return Client(false)->Post("/lawyer/vellomir/mcp/" + service + "?userId=u1&channel=CLIENT_OFFICIAL", headers,
                               DumpJson(message), "application/json");
  }
  nlohmann::json RpcJson(const std::string& service, const nlohmann::json& message, const std::string& token) const {
    auto result = Rpc(service, message, token);
    // A failed transfer and a body that does not parse both become a JSON null, so use Rpc where
    // the status or the body itself matters.
    return result ? ParseJson(result->body).value_or(nullptr) : nullptr;
  }
  static nlohmann::json Request(int id, const std::string& method, nlohmann::json params = nlohmann::json::object()) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
  }
};

// Walks one login through the handshake, the notification, the tool list and the tool calls, then
// reads back what the server recorded of it.
TEST_F(McpRoutesTest, ALoggedInClientShakesHandsListsAndCallsTools) {
  const std::string token = LogIn(kMcpPhone);
  const nlohmann::json hello = RpcJson("contractReview", Request(1, "initialize"), token);
  EXPECT_EQ(hello["id"], 1);
  EXPECT_EQ(hello["result"]["protocolVersion"], "2024-11-05");
  EXPECT_TRUE(hello["result"]["capabilities"].contains("tools"));
  EXPECT_EQ(hello["result"]["serverInfo"]["name"], "contractReview");

  // Built by hand because Request would add an "id". A message without one is a notification, so
  // it gets an empty 202 and no JSON-RPC answer.
  auto notified = Rpc("contractReview", {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, token);
  ASSERT_TRUE(notified);
  EXPECT_EQ(notified->status, 202);
  EXPECT_TRUE(notified->body.empty());

  const nlohmann::json tools = RpcJson("contractReview", Request(2, "tools/list"), token)["result"]["tools"];
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0]["name"], "reviewContract");
  EXPECT_EQ(tools[0]["inputSchema"]["required"], nlohmann::json::array({"fileKey"}));

  const nlohmann::json call = Request(3, "tools/call", {{"name", "reviewContract"}, {"arguments", {{"fileKey", "k"}}}});
  const nlohmann::json called = RpcJson("contractReview", call, token);
  EXPECT_EQ(called["result"]["isError"], false);
  EXPECT_EQ(called["result"]["content"][0]["text"], "contractReview/reviewContract 已完成");
  // This script sets only the answer. Its refusal and delay counts stay 0, and the next call's
  // text changes from the service's own to the scripted one.
  ASSERT_EQ(TestPost("mcp", {{"service", "contractReview"}, {"answer", "三处风险"}})->status, 200);
  const nlohmann::json scripted =
      RpcJson("contractReview", Request(4, "tools/call", {{"name", "reviewContract"}}), token);
  EXPECT_EQ(scripted["result"]["content"][0]["text"], "三处风险");

  // Unknown tools and methods are JSON-RPC errors; an unknown service is not found.
  EXPECT_EQ(RpcJson("contractReview", Request(5, "tools/call", {{"name", "nope"}}), token)["error"]["code"], -32602);
  // Both errors come inside a JSON-RPC answer: -32602 for the tool name that is not known, -32601
  // for the method. The unknown service fails earlier, at the route, with a plain 404.
  EXPECT_EQ(RpcJson("contractReview", Request(6, "resources/list"), token)["error"]["code"], -32601);
  EXPECT_EQ(Rpc("unknownService", Request(7, "initialize"), token)->status, 404);

  // The read-back: the query as sent, and that the bearer was a valid login.
  const nlohmann::json record = TestGet("requests?path=/lawyer/vellomir/mcp/contractReview")["requests"][0];
  EXPECT_EQ(record["target"], "/lawyer/vellomir/mcp/contractReview?userId=u1&channel=CLIENT_OFFICIAL");
  EXPECT_EQ(record["auth"], "valid");
  // Entry 0 is the oldest request to this path, the handshake with id 1.
  EXPECT_EQ(record["body"]["method"], "initialize");
  // The record may say that the bearer was valid but must not contain the token itself.
  EXPECT_EQ(record["headers"]["Authorization"].get<std::string>().find(token), std::string::npos);
}

TEST_F(McpRoutesTest, AServiceNeedsAValidLoginToken) {
  // Covers both a missing header and a bearer that was not issued by a login.
  for (const std::string& token : {std::string(), std::string("not-a-login")}) {
    auto result = Rpc("caseSearch", Request(1, "initialize"), token);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403) << token;
  }
}

TEST_F(McpRoutesTest, AScriptedRefusalAnswersTheHandshakeWithAnError) {
  const std::string token = LogIn(kMcpPhone);
  // The count of 1 is spent by the first handshake, so the second gets a result. Scripts are kept
  // by service name, so docWriting is not affected.
  ASSERT_EQ(TestPost("mcp", {{"service", "omniparser"}, {"refuse", 1}})->status, 200);
  EXPECT_EQ(RpcJson("omniparser", Request(1, "initialize"), token)["error"]["code"], -32001);
  EXPECT_TRUE(RpcJson("omniparser", Request(2, "initialize"), token).contains("result")) << "refused once";
  EXPECT_TRUE(RpcJson("docWriting", Request(3, "initialize"), token).contains("result")) << "other services answer";

  // One description for each kind of mistake: no service, a count below -1, a delay given as text,
  // and an answer that is not text.
  for (const nlohmann::json& bad : {nlohmann::json{{"refuse", 1}}, nlohmann::json{{"service", "x"}, {"refuse", -2}},
                                    nlohmann::json{{"service", "x"}, {"delayMs", "5"}},
                                    nlohmann::json{{"service", "x"}, {"answer", 3}}}) {
    EXPECT_EQ(TestPost("mcp", bad)->status, 400) << bad.dump();
  }
  // A reset has to drop the scripts too, or they would go on affecting later handshakes.
  ASSERT_EQ(TestPost("reset", nlohmann::json::object())->status, 200);
  EXPECT_TRUE(TestGet("mcp").empty());
}

TEST(McpScriptsTest, HandshakesUseUpTheirScript) {
  McpScripts scripts;
  McpScript script;
  script.refuse = 1;
  script.delay_ms = 6000;
  script.delayed = 2;
  scripts.Set("factorSearch", script);
  struct Step {
    bool refused;
    int64_t delay_ms;
  };
  // Traces refuse 1, delayed 2: the refusal reports no delay and spends none, the next two
  // handshakes are held 6000 ms, and then both counts are 0.
  const Step steps[] = {{true, 0}, {false, 6000}, {false, 6000}, {false, 0}, {false, 0}};
  for (const Step& step : steps) {
    const McpHandshake handshake = scripts.TakeHandshake("factorSearch");
    EXPECT_EQ(handshake.refused, step.refused);
    EXPECT_EQ(handshake.delay_ms, step.delay_ms);
  }
  // Starts from a fresh script so the delay set above does not carry over.
  script = McpScript();
  script.refuse = -1;
  scripts.Set("caseSearch", script);
  // -1 is not counted down, so any number of handshakes is refused. A service without a script
  // gets the default handshake, neither refused nor delayed.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(scripts.TakeHandshake("caseSearch").refused);
  EXPECT_FALSE(scripts.TakeHandshake("docWriting").refused);

  std::string service;
  McpScript read;
  ASSERT_EQ(McpScript::FromJson({{"service", "legalConsult"}, {"delayMs", 5600}}, service, read), "");
  EXPECT_EQ(service, "legalConsult");
  EXPECT_EQ(read.delayed, -1) << "a delay without a count holds every handshake";
}

}  // namespace
}  // namespace dorvane::standin::testing
