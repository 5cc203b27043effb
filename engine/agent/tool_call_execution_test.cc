/*
 * Drives whole agent turns against a scripted model server and checks how tool calls are run,
 * reported and stored. A test queues replies, runs the loop with an event recorder, and then
 * compares views of the same round: the emitted events, the next request sent to the model and the
 * saved history. Replies are queued before Run, and event hooks stand in for the user who approves
 * or stops. Two plain tests at the end cover the payload builders without a loop.
 */
#include "agent/tool_call_execution.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "agent/agent_loop.h"
#include "agent/loop_test_fixture.h"
#include "tools/exec_approval_manager.h"

namespace borvik {
namespace {

using nlohmann::json;
using testing::AgentLoopFixture;
using testing::ChatChunkJson;
using ::testing::ElementsAre;
using testing::EventRecorder;
using testing::FakeReply;
using testing::TextReply;

constexpr char kShellCommand[] = "sh -c 'echo approved'";  // a nested shell needs the user's approval

// One line per event that names its call: kind, call id, status and wait reason or phase.
std::vector<std::string> CallTrace(const std::vector<AgentEvent>& events) {
  std::vector<std::string> trace;
  for (const auto& event : events) {
    const json& p = event.payload;
    std::string kind = p.value("type", "");
    std::string line = kind;
    if (kind == "tool_call") {
      line += " " + p.value("call_id", "") + " " + p.value("status", "");
      if (p.contains("wait_reason")) line += " " + p["wait_reason"].get<std::string>();
    } else if (kind == "approval" || kind == "tool_result") {
      line += " " + p.value("call_id", "");
    } else if (kind == "message") {
      line += " " + p.value("phase", "");
      const json& message = p["message"];
      // The id comes from the message's first content block, which turns a stored result into a
      // line such as "message tool_result c1".
      if (p["phase"] == "tool_result") line += " " + message["content"][0].value("tool_use_id", "");
    } else if (kind == "message_end") {
      line += " " + p.value("reason", "");
    }
    trace.push_back(line);
  }
  return trace;
}

// The events after `marker` (exclusive), or none when it is missing.
std::vector<std::string> After(const std::vector<std::string>& trace, const std::string& marker) {
  auto it = std::find(trace.begin(), trace.end(), marker);
  if (it == trace.end()) return {};
  return {it + 1, trace.end()};
}

// The call ids of the stored tool results ("message" events of phase "tool_result"), in order.
std::vector<std::string> StoredResultOrder(const EventRecorder& events) {
  std::vector<std::string> ids;
  // Kept apart from the live tool_result events, because a result can be reported to listeners
  // well before it is stored.
  for (const auto& message : events.OfKind("message")) {
    if (message["phase"] == "tool_result") ids.push_back(message["message"]["content"][0]["tool_use_id"]);
  }
  return ids;
}

// A missing line yields trace.size(), which is larger than the index of any present line. An
// EXPECT_LT with the missing line on the left therefore fails, as the tests need; on the right it
// would pass unnoticed, so check first that the line is there.
size_t IndexOf(const std::vector<std::string>& trace, const std::string& line) {
  return static_cast<size_t>(std::find(trace.begin(), trace.end(), line) - trace.begin());
}

class ToolCallExecutionTest : public AgentLoopFixture {};

class ToolRoundTest : public AgentLoopFixture {
 protected:
  ToolRoundTest() {
    a_ = dir_.WriteFile("work/a.txt", "alpha\n").string();
    b_ = dir_.WriteFile("work/b.txt", "bravo\n").string();
    c_ = dir_.WriteFile("work/c.txt", "charlie\n").string();
  }

  static std::string ReadArgs(const std::string& path) { return json{{"file_path", path}}.dump(); }

  // Two Reads, a Bash that needs approval and a third Read. The stream holds until both first Reads have
  // reported their results, so they demonstrably ran while the model was still streaming.
  FakeReply ToolStream(EventRecorder& events) {
    FakeReply reply = FakeReply::Stream();
    reply.Event(ChatChunkJson::ToolCall(0, "c1", "Read", ReadArgs(a_)))
        .Event(ChatChunkJson::ToolCall(1, "c2", "Read", ReadArgs(b_)))
        .Event(ChatChunkJson::ToolCall(2, "c3", "Bash", json{{"command", kShellCommand}}.dump()))
        .Event(ChatChunkJson::ToolCall(3, "c4", "Read", ReadArgs(c_)))
        .WaitUntil([this, &events] {
          // If the loop waited for the stream to end before running tools, this condition would
          // not come true. events is held by reference, so it must outlive the reply.
          bool done = events.OfKind("tool_result").size() >= 2;
          if (done) reads_finished_during_stream_ = true;
          return done;
        })
        .Event(ChatChunkJson::Finish("tool_calls"))
        .Event(ChatChunkJson::Usage(20, 5))
        .Done();
    return reply;
  }

  std::string a_, b_, c_;
  // Set from within the reply's wait condition and read by the test body, possibly on different
  // threads, hence the atomic.
  std::atomic<bool> reads_finished_during_stream_{false};
};

// The parameter is the user's answer: true approves the shell command, false denies it.
class ToolRoundApprovalTest : public ToolRoundTest, public ::testing::WithParamInterface<bool> {};

// Follows one round with four calls from the stream to the second request. The leading Reads run
// during the stream, the shell command is held back for approval, and c4 waits behind it although
// it is a Read as well. Approve and Deny share all checks but the ones on the shell's result.
TEST_P(ToolRoundApprovalTest, RunsReadsWhileStreamingAndTheRestAfterIt) {
  const bool approve = GetParam();
  EventRecorder events;
  server_.Enqueue(ToolStream(events));
  server_.Enqueue(TextReply({"done"}));
  auto loop = MakeLoop();
  // Set after MakeLoop because it needs the loop. It answers while the approval event is being
  // delivered, so the expected true also shows that the request is registered before it is
  // announced.
  events.hook = [&](const AgentEvent& event) {
    if (event.payload.value("type", "") == "approval") {
      EXPECT_TRUE(loop->approval_manager()->SetApprovalResponse(
          "c3", approve ? ApprovalDecision::Approved : ApprovalDecision::Denied));
    }
  };

  AgentResponse response = Run(*loop, "look around", events);

  ASSERT_EQ(response.outcome, "completed");
  EXPECT_TRUE(reads_finished_during_stream_);
  std::vector<std::string> trace = CallTrace(events.events());

  // The two first Reads were accepted, started and finished before the stream ended; the rest only pending.
  const size_t tool_use = IndexOf(trace, "message assistant_tool_use");
  ASSERT_LT(tool_use, trace.size());
  // No order is asked for between c1 and c2, which may finish in either order; the two checks
  // below cover the steps of c1 itself.
  for (const char* line : {"tool_call c1 pending", "tool_call c1 running", "tool_result c1", "tool_call c2 pending",
                           "tool_call c2 running", "tool_result c2", "tool_call c3 pending", "tool_call c4 pending"}) {
    EXPECT_LT(IndexOf(trace, line), tool_use) << line;
  }
  EXPECT_LT(IndexOf(trace, "tool_call c1 pending"), IndexOf(trace, "tool_call c1 running"));
  EXPECT_LT(IndexOf(trace, "tool_call c1 running"), IndexOf(trace, "tool_result c1"));

  // The Reads' results were collected while streaming, in the order they were harvested (call order among
  // those finished at each poll); the held-back calls run after the stream in call order on the loop's thread.
  std::vector<std::string> collected = StoredResultOrder(events);
  ASSERT_EQ(collected.size(), 4u);
  EXPECT_THAT((std::vector<std::string>{collected[0], collected[1]}), ::testing::UnorderedElementsAre("c1", "c2"));
  // c3 is reported as running three times: at its start, when the wait for approval begins and
  // when the wait ends. The messages are stored after the last call is done, with the early Reads
  // first, and then the next request starts.
  EXPECT_THAT(
      After(trace, "message assistant_tool_use"),
      ElementsAre("tool_call c3 running", "tool_call c3 running approval", "approval c3", "tool_call c3 running",
                  "tool_result c3", "tool_call c4 running", "tool_result c4", "message tool_result " + collected[0],
                  "message tool_result " + collected[1], "message tool_result c3", "message tool_result c4",
                  "stream_request_start", "text_delta", "message assistant_final", "message_end completed"));

  auto approvals = events.OfKind("approval");
  ASSERT_EQ(approvals.size(), 1u);
  EXPECT_EQ(approvals[0].at("command"), kShellCommand);
  // The first tool_call event is the pending one of c1, which carries the full payload with input;
  // the later running events are short.
  auto pending = events.OfKind("tool_call")[0];
  EXPECT_EQ(pending.at("input"), (json{{"file_path", a_}}));
  EXPECT_EQ(pending.at("need_user_response"), false);

  auto starts = events.OfKind("stream_request_start");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1].at("turn_count"), 2);
  EXPECT_EQ(starts[1].at("transition"), "next_turn");

  // Request 2 carries the tool-use message and the results in the collected order.
  json messages = server_.Requests()[1].JsonBody().at("messages");
  // Two messages come before the tool-use message at index 2, and the four results fill 3 to 6.
  ASSERT_EQ(messages.size(), 7u);
  const json& assistant = messages[2];
  EXPECT_EQ(assistant["role"], "assistant");
  ASSERT_EQ(assistant["tool_calls"].size(), 4u);
  std::vector<std::string> call_ids, result_ids;
  for (const auto& call : assistant["tool_calls"]) call_ids.push_back(call["id"]);
  for (size_t i = 3; i < 7; ++i) result_ids.push_back(messages[i]["tool_call_id"]);
  EXPECT_THAT(call_ids, ElementsAre("c1", "c2", "c3", "c4"));
  EXPECT_EQ(result_ids, collected);
  // The result of c1 sits at 3 or 4, depending on which Read was collected first. Those of c3 and
  // c4 are fixed at 5 and 6.
  EXPECT_NE(messages[collected[0] == "c1" ? 3 : 4].dump().find("alpha"), std::string::npos);
  EXPECT_NE(messages[6].dump().find("charlie"), std::string::npos);
  const std::string shell_result = messages[5].dump();
  if (approve) {
    EXPECT_NE(shell_result.find("approved"), std::string::npos) << shell_result;
    EXPECT_EQ(shell_result.find("Error:"), std::string::npos) << shell_result;
  } else {
    EXPECT_NE(shell_result.find("Error: Tool execution denied: approval denied"), std::string::npos) << shell_result;
  }

  // The transcript holds the round with the turn's trace id on the tool-use message.
  auto history = sessions_->GetHistory(session_id_, -1);
  ASSERT_EQ(history.size(), 7u);  // input, tool use, four results, answer
  auto* tool_message = dynamic_cast<AssistantMessage*>(history[1].get());
  ASSERT_NE(tool_message, nullptr);
  EXPECT_EQ(tool_message->stop_reason, "tool_use");
  EXPECT_EQ(tool_message->id, starts[0].at("trace_id").get<std::string>());
  ASSERT_TRUE(tool_message->usage.has_value());
  EXPECT_EQ(tool_message->usage->input_tokens, 20u);
}

INSTANTIATE_TEST_SUITE_P(Decisions, ToolRoundApprovalTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Approve" : "Deny"; });

// The stop arrives while c3 is waiting for its approval. The wait ends as a denial, c4 gets a
// made-up error, and all four results are stored before the turn closes, so the history has no
// call without an answer. No second request goes out.
TEST_F(ToolRoundTest, StopWhileAnApprovalWaitsEndsAfterTheToolRound) {
  EventRecorder events;
  server_.Enqueue(ToolStream(events));
  auto loop = MakeLoop();
  events.hook = [&](const AgentEvent& event) {
    // Nobody answers the approval here; raising the flag is what ends the wait.
    if (event.payload.value("type", "") == "approval") loop->abort_flag()->store(true);
  };

  AgentResponse response = Run(*loop, "look around", events);

  EXPECT_EQ(response.outcome, "aborted");
  EXPECT_FALSE(response.message);
  EXPECT_EQ(server_.request_count(), 1u);
  std::vector<std::string> trace = CallTrace(events.events());
  std::vector<std::string> collected = StoredResultOrder(events);
  ASSERT_EQ(collected.size(), 4u);
  // c4 never starts: the drain reports it running, finds the stop and makes up its result.
  EXPECT_THAT(
      After(trace, "message assistant_tool_use"),
      ElementsAre("tool_call c3 running", "tool_call c3 running approval", "approval c3", "tool_call c3 running",
                  "tool_result c3", "tool_call c4 running", "tool_result c4", "message tool_result " + collected[0],
                  "message tool_result " + collected[1], "message tool_result c3", "message tool_result c4",
                  "message interruption", "message_end aborted"));
  // Keyed by call id because c1 and c2 may finish in either order. A size of 4 shows that no call
  // lacks a result event.
  std::map<std::string, json> results;
  for (const auto& result : events.OfKind("tool_result")) results[result.at("call_id")] = result;
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results["c3"].at("content"), "Error: Tool execution denied: approval denied");
  EXPECT_EQ(results["c4"].at("content"), "Error: Tool result was not produced before the agent turn was interrupted.");
  EXPECT_EQ(results["c4"].at("is_error"), true);
  EXPECT_TRUE(results["c1"].at("content").is_array());
  EXPECT_EQ(results["c1"].at("is_error"), false);
}

// Sends a call with an empty id and checks that the one made up for it is used throughout: in the
// pending event, in the tool call sent back to the model and in the matching result. If these
// differed, the model's side could not pair the result with its call.
TEST_F(ToolCallExecutionTest, ToolCallWithoutIdGetsAGeneratedOneAndItsResult) {
  std::string path = dir_.WriteFile("work/x.txt", "xray\n").string();
  FakeReply reply = FakeReply::Stream();
  reply.Event(ChatChunkJson::ToolCall(0, "", "Read", json{{"file_path", path}}.dump()))
      .Event(ChatChunkJson::Finish("tool_calls"))
      .Done();
  server_.Enqueue(std::move(reply));
  server_.Enqueue(TextReply({"ok"}));
  auto loop = MakeLoop();
  EventRecorder events;

  ASSERT_EQ(Run(*loop, "read it", events).outcome, "completed");

  auto pending = events.OfKind("tool_call");
  ASSERT_FALSE(pending.empty());
  const std::string id = pending[0].at("call_id");
  EXPECT_TRUE(std::regex_match(id, std::regex("call_[0-9a-f]{24}"))) << id;
  json messages = server_.Requests()[1].JsonBody().at("messages");
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[2]["tool_calls"][0]["id"], id);
  EXPECT_EQ(messages[3]["tool_call_id"], id);
  EXPECT_NE(messages[3].dump().find("xray"), std::string::npos);
}

// Covers two failures in one reply: a tool nobody registered and arguments cut off in the middle
// of the JSON. Both end as error results and the second request is still made, which is why the
// turn can complete.
TEST_F(ToolCallExecutionTest, FailingCallsBecomeErrorResultsAndTheTurnGoesOn) {
  FakeReply reply = FakeReply::Stream();
  reply.Event(ChatChunkJson::ToolCall(0, "u1", "Nope", "{}"))
      .Event(ChatChunkJson::ToolCall(1, "p1", "Read", "{\"file_path\": "))
      .Event(ChatChunkJson::Finish("tool_calls"))
      .Done();
  server_.Enqueue(std::move(reply));
  server_.Enqueue(TextReply({"ok"}));
  auto loop = MakeLoop();
  EventRecorder events;

  ASSERT_EQ(Run(*loop, "try", events).outcome, "completed");

  auto results = events.OfKind("tool_result");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].at("call_id"), "u1");
  EXPECT_EQ(results[0].at("content"), "Error: Tool not found: Nope");
  EXPECT_EQ(results[1].at("call_id"), "p1");
  EXPECT_EQ(results[1].at("content"), "Error: Failed to parse streamed tool call arguments as JSON");
  for (const auto& result : results) EXPECT_EQ(result.at("is_error"), true);
  // Stays null if no matching event turns up, and value() on a null json throws, so the test would
  // fail rather than pass on defaults.
  json parse_pending;
  for (const auto& call : events.OfKind("tool_call")) {
    if (call.at("call_id") == "p1" && call.at("status") == "pending") parse_pending = call;
  }
  EXPECT_EQ(parse_pending.value("is_error", false), true);
  EXPECT_EQ(parse_pending.value("error", ""), "Failed to parse streamed tool call arguments as JSON");
}

// The connection drops before any finish event. The calls already received are still answered and
// stored, followed by the error, so the saved history keeps both calls paired with their results.
TEST_F(ToolCallExecutionTest, AStreamThatFailsAfterToolCallsStoresThemBeforeTheError) {
  std::string path = dir_.WriteFile("work/x.txt", "xray\n").string();
  FakeReply reply = FakeReply::Stream();
  reply.Event(ChatChunkJson::Text("thinking aloud"))
      .Event(ChatChunkJson::ToolCall(0, "r1", "Read", json{{"file_path", path}}.dump()))
      .Event(ChatChunkJson::ToolCall(1, "w1", "Bash", json{{"command", "echo hi"}}.dump()))
      .Reset();
  server_.Enqueue(std::move(reply));
  auto loop = MakeLoop();
  EventRecorder events;

  AgentResponse response = Run(*loop, "read", events);

  EXPECT_EQ(response.outcome, "error");
  EXPECT_EQ(server_.request_count(), 1u);  // nothing is retried once chunks were handed out
  std::vector<std::string> trace = CallTrace(events.events());
  // The exact sequence after the pending event of w1 depends on when r1 finishes, so this asks for
  // the lines in any order; the check below fixes the last one.
  EXPECT_THAT(After(trace, "tool_call w1 pending"),
              ::testing::IsSupersetOf({"message assistant_tool_use", "message tool_result r1", "message tool_result w1",
                                       "message error", "message_end provider_error"}));
  EXPECT_EQ(trace.back(), "message_end provider_error");
  // The flushed tool-use message holds only the calls, not the text streamed before the failure.
  auto history = sessions_->GetHistory(session_id_, -1);
  ASSERT_EQ(history.size(), 5u);  // input, tool use, two results, error
  // Two tool-use blocks, for r1 and w1; a text block would make it three.
  EXPECT_EQ(history[1]->content_ptr()->size(), 2u);
  EXPECT_EQ(history[1]->text(), "");
  // w1 was held back behind nothing but the stream; the flush still runs it, so it has its real result.
  EXPECT_NE(tool_result_text(*history[3]->FindToolResultBlocks().at(0)).find("hi"), std::string::npos);
  EXPECT_TRUE(response.message->is_api_error);
}

// With one turn allowed, the tools still run, but no request follows to use their results, so a
// single reply is queued.
TEST_F(ToolCallExecutionTest, MaxTurnsEndsAfterTheToolRound) {
  std::string path = dir_.WriteFile("work/x.txt", "xray\n").string();
  FakeReply reply = FakeReply::Stream();
  reply.Event(ChatChunkJson::ToolCall(0, "r1", "Read", json{{"file_path", path}}.dump()))
      .Event(ChatChunkJson::Finish("tool_calls"))
      .Done();
  server_.Enqueue(std::move(reply));
  AgentLoopDefinition definition;
  definition.max_turns = 1;
  auto loop = MakeLoop(definition);
  EventRecorder events;

  AgentResponse response = Run(*loop, "read", events);

  EXPECT_EQ(response.outcome, "max_turns");
  EXPECT_FALSE(response.message);
  auto messages = events.OfKind("message");
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().at("phase"), "max_turns_reached");
  // turnCount is 2 because it counts the turn that the limit kept from starting, while maxTurns is
  // the configured 1.
  EXPECT_EQ(messages.back().at("message").at("attachment"),
            (json{{"type", "max_turns_reached"}, {"data", {{"maxTurns", 1}, {"turnCount", 2}}}}));
  EXPECT_EQ(events.OfKind("message_end")[0].at("reason"), "max_turns");
}

// Compares whole payloads, so an extra or missing key fails as well as a wrong value.
TEST(BuildToolCallPayloadTest, DescribesTheCallFromTheRegistry) {
  ToolRegistry registry(nullptr, "/tmp", nullptr, "");
  auto handler = [](const ToolRegistry::ToolContext&, const json&) { return ToolRegistry::ToolResult{}; };
  registry.register_tool("Plain", "d", json::object(), handler);
  registry.register_tool("Ask", "d", json::object(), handler, /*user_response=*/true);
  registry.RegisterExternalTool("mcp__srv__fetch", "Fetch page", "d", json::object(), handler, false, true, 50000);
  registry.register_tool("DeferExecuteTool", "d", json::object(), handler);

  struct Case {
    ToolCall call;
    json expected;
  };
  auto call = [](std::string id, std::string name, json arguments) {
    return ToolCall{std::move(id), std::move(name), std::move(arguments), false, ""};
  };
  ToolCall broken{"b", "Plain", json{{"_error", "x"}}, true, "Failed to parse streamed tool call arguments as JSON"};
  // Case 4 finds the tool despite the different letter case and keeps the name as the call spelled
  // it. In case 5 the title belongs to the wrapped tool and goes inside input, not beside it; case
  // 6 wraps a tool without a title, so input stays as given.
  const Case cases[] = {
      {call("1", "Plain", json{{"k", 1}}),
       {{"call_id", "1"}, {"name", "Plain"}, {"input", {{"k", 1}}}, {"need_user_response", false}}},
      {call("2", "Ask", json::object()),
       {{"call_id", "2"}, {"name", "Ask"}, {"input", json::object()}, {"need_user_response", true}}},
      {call("3", "Unknown", json::object()),
       {{"call_id", "3"}, {"name", "Unknown"}, {"input", json::object()}, {"need_user_response", false}}},
      {call("4", "MCP__SRV__FETCH", json::object()),
       {{"call_id", "4"},
        {"name", "MCP__SRV__FETCH"},
        {"input", json::object()},
        {"need_user_response", false},
        {"title", "Fetch page"}}},
      {call("5", "DeferExecuteTool", json{{"toolName", "mcp__srv__fetch"}}),
       {{"call_id", "5"},
        {"name", "DeferExecuteTool"},
        {"input", {{"toolName", "mcp__srv__fetch"}, {"title", "Fetch page"}}},
        {"need_user_response", false}}},
      {call("6", "DeferExecuteTool", json{{"toolName", "Plain"}}),
       {{"call_id", "6"},
        {"name", "DeferExecuteTool"},
        {"input", {{"toolName", "Plain"}}},
        {"need_user_response", false}}},
      {broken,
       {{"call_id", "b"},
        {"name", "Plain"},
        {"input", {{"_error", "x"}}},
        {"need_user_response", false},
        {"is_error", true},
        {"error", "Failed to parse streamed tool call arguments as JSON"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildToolCallPayload(c.call, registry), c.expected) << c.call.id;
}

TEST(ToolResultEventContentTest, IsAlwaysAnArrayOfParts) {
  EXPECT_EQ(ToolResultEventContent({TextBlock{"a"}}), json::parse(R"([{"type":"text","text":"a"}])"));
  // The empty case guards the array type: a default json would be null and compare unequal to [].
  EXPECT_EQ(ToolResultEventContent({}), json::array());
}

}  // namespace
}  // namespace borvik
