// Tool-call ids are chosen by the model service. What they reach through the C interface: an MCP service's
// headers, the events, the stored conversation and the engine's log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "capi/c_api_test_host.h"

namespace {

using namespace borvik::capi_test;

class ToolCallIdCApiTest : public CApiTest {
 protected:
  FakeChatServer mcp_;
};

TEST_F(ToolCallIdCApiTest, AnIdWithLineBreaksNeverBecomesHeadersOrLogLines) {
  InitWithModel();
  EnqueueMcpDiscovery(mcp_, json::array({{{"name", "lookup"},
                                          {"description", "Finds a clause"},
                                          {"inputSchema", {{"type", "object"}, {"properties", json::object()}}}}}));
  const json service{{"name", "ledger"}, {"url", mcp_.Url() + "/rpc"}, {"timeout", 5}};
  ASSERT_EQ(api().borvik_mcp_register_service(ctx_, service.dump().c_str()), BORVIK_OK);
  const std::string id = NewSession(dir_ / "work");
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);

  const std::string hostile = "call_1\r\nX-Injected: yes";
  mcp_.Enqueue(McpResult(McpTextContent("clause 7")));
  server_.Enqueue(ToolCallsReply({{hostile, "mcp__ledger__lookup", json::object()},
                                  {"call_plain-2", "mcp__ledger__lookup", json::object()}}));
  mcp_.Enqueue(McpResult(McpTextContent("clause 8")));
  server_.Enqueue(TextReply({"done"}));
  Turn turn;
  const std::string log = StderrOf([&] { turn = Process(id, "look it up"); });
  ASSERT_EQ(turn.status, BORVIK_OK);
  ASSERT_EQ(mcp_.request_count(), 5u);

  // The service sees a generated id and no header the model wrote; an ordinary id passes unchanged.
  const std::vector<RecordedRequest> calls = mcp_.Requests();
  const std::string generated = calls[3].Header("X-TOOL-CALL-ID").value_or("");
  EXPECT_TRUE(std::regex_match(generated, std::regex("call_[0-9a-f]{24}"))) << generated;
  EXPECT_FALSE(calls[3].Header("X-Injected").has_value());
  EXPECT_EQ(calls[4].Header("X-TOOL-CALL-ID").value_or(""), "call_plain-2");

  // The conversation goes on under the generated id: the call and its result both carry it.
  const RecordedRequest next = server_.Requests()[1];
  EXPECT_EQ(ToolResultText(next, generated), McpTextContent("clause 7").dump());
  EXPECT_THAT(next.body, Not(HasSubstr("X-Injected")));
  EXPECT_FALSE(sink.WaitFor({{"type", "tool_call"}, {"call_id", generated}, {"status", "pending"}}).is_null());
  for (const ReceivedEvent& event : sink.events()) EXPECT_THAT(event.payload, Not(HasSubstr("X-Injected")));
  char* history = nullptr;
  ASSERT_EQ(api().borvik_session_get_history(ctx_, id.c_str(), 0, &history), BORVIK_OK);
  EXPECT_THAT(Take(history), Not(HasSubstr("X-Injected")));
  for (const std::string& line : Lines(log)) EXPECT_THAT(line, Not(HasSubstr("X-Injected"))) << "whole log:\n" << log;
}

// An id of a megabyte is usable by every other rule; kept, it would be repeated in every later request of the
// conversation, in the MCP service's headers and in the log. It is replaced as an unusable id is.
TEST_F(ToolCallIdCApiTest, AnOverlongIdIsReplacedAndNeverRepeated) {
  InitWithModel();
  EnqueueMcpDiscovery(mcp_, json::array({{{"name", "lookup"},
                                          {"description", "Finds a clause"},
                                          {"inputSchema", {{"type", "object"}, {"properties", json::object()}}}}}));
  const json service{{"name", "ledger"}, {"url", mcp_.Url() + "/rpc"}, {"timeout", 5}};
  ASSERT_EQ(api().borvik_mcp_register_service(ctx_, service.dump().c_str()), BORVIK_OK);
  const std::string id = NewSession(dir_ / "work");

  const std::string overlong = "call_" + std::string(1 << 20, 'q');
  mcp_.Enqueue(McpResult(McpTextContent("clause 7")));
  server_.Enqueue(ToolCallReply(overlong, "mcp__ledger__lookup", json::object()));
  server_.Enqueue(TextReply({"done"}));
  Turn turn;
  const std::string log = StderrOf([&] { turn = Process(id, "look it up"); });
  ASSERT_EQ(turn.status, BORVIK_OK);
  ASSERT_EQ(mcp_.request_count(), 4u);

  const std::string generated = mcp_.Requests()[3].Header("X-TOOL-CALL-ID").value_or("");
  EXPECT_TRUE(std::regex_match(generated, std::regex("call_[0-9a-f]{24}"))) << generated.substr(0, 64);
  const RecordedRequest next = server_.Requests()[1];
  EXPECT_EQ(ToolResultText(next, generated), McpTextContent("clause 7").dump());
  const std::string run(1000, 'q');
  EXPECT_THAT(next.body, Not(HasSubstr(run))) << "the id is not sent back to the model service";
  char* history = nullptr;
  ASSERT_EQ(api().borvik_session_get_history(ctx_, id.c_str(), 0, &history), BORVIK_OK);
  EXPECT_THAT(Take(history), Not(HasSubstr(run)));
  EXPECT_THAT(log, Not(HasSubstr(run)));
}

}  // namespace
