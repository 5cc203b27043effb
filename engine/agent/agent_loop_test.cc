/*
 * Drives an AgentLoop against a scripted model server and checks what a call leaves behind: the
 * events it reports, the requests it sends, the messages it stores and the response it returns. A
 * typical test queues replies on `server_`, builds a loop, runs one input through it and then
 * compares the recorded events with an exact sequence. Replies are queued before the run because
 * the call blocks its thread until the conversation ends. Ids are generated anew in each run, so
 * tests read them from an event and look for the same value in headers and stored messages.
 * Endings that differ only in replies and results share one parameterized test, and the blocking
 * limit is also checked directly as plain arithmetic.
 */
#include "agent/agent_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "agent/loop_test_fixture.h"
#include "model/session_manager.h"

namespace borvik {
namespace {

using nlohmann::json;
using testing::AgentLoopFixture;
using testing::ChatChunkJson;
using ::testing::ElementsAre;
using testing::EventRecorder;
using testing::FakeReply;
using testing::TextReply;

// regex_match must match the whole string, so a longer id, one with dashes or one with capital
// letters fails, as does an empty string.
bool IsHex32(const std::string& text) { return std::regex_match(text, std::regex("[0-9a-f]{32}")); }

// Adds nothing to the fixture; it gives the plain tests a suite name of their own, apart from the
// parameterized suite built on the same fixture.
class AgentLoopTest : public AgentLoopFixture {};

// Pins the whole contract of the simplest call, one request and one text answer. Payloads are
// compared as complete objects where possible, so an added or missing field fails here, not only a
// changed value.
TEST_F(AgentLoopTest, PlainMessageGivesTheFullEventSequenceAndStampsEveryId) {
  server_.Enqueue(TextReply({"Hel", "lo"}));
  auto loop = MakeLoop();
  EventRecorder events;

  AgentResponse response = Run(*loop, "hi", events);

  ASSERT_EQ(response.outcome, "completed");
  ASSERT_TRUE(response.message);
  EXPECT_EQ(response.message->text(), "Hello");

  std::vector<AgentEvent> all = events.events();
  // One message_start, one stream_request_start, a delta for each of the two text chunks, the
  // finished message and message_end. This is an ASSERT because the code below indexes up to
  // all[5].
  ASSERT_EQ(all.size(), 6u);
  for (const auto& event : all) EXPECT_EQ(event.type, "agent.stream_event");
  // Taken from the first event and then required in the other five, which ties the events to one
  // call without knowing the generated value.
  const std::string conversation_id = all[0].payload.at("conversation_id");
  ASSERT_TRUE(IsHex32(conversation_id));
  for (const auto& event : all) EXPECT_EQ(event.payload.at("conversation_id"), conversation_id);

  EXPECT_EQ(all[0].payload,
            (json{{"type", "message_start"}, {"status", "started"}, {"conversation_id", conversation_id}}));

  const json& start = all[1].payload;
  // The trace id belongs to one request, the conversation id to the whole call, so the two must
  // differ. The same trace id is expected below as the answer's message id and in a request
  // header.
  const std::string trace_id = start.at("trace_id");
  ASSERT_TRUE(IsHex32(trace_id));
  EXPECT_NE(trace_id, conversation_id);
  EXPECT_EQ(start, (json{{"type", "stream_request_start"},
                         {"status", "started"},
                         {"trace_id", trace_id},
                         {"model", "m1"},
                         {"turn_count", 1},
                         {"transition", "initial"},
                         {"conversation_id", conversation_id}}));

  // Chunks are passed on as they arrive, not merged: "Hel" and "lo" give two deltas, while the
  // finished message holds the joined "Hello".
  EXPECT_EQ(all[2].payload,
            (json{{"type", "text_delta"}, {"delta", {{"text", "Hel"}}}, {"conversation_id", conversation_id}}));
  EXPECT_EQ(all[3].payload,
            (json{{"type", "text_delta"}, {"delta", {{"text", "lo"}}}, {"conversation_id", conversation_id}}));

  const json& message = all[4].payload;
  EXPECT_EQ(message.at("type"), "message");
  EXPECT_EQ(message.at("phase"), "assistant_final");
  // The event carries the same serialized form as the returned message, so a listener and the
  // caller see the same answer.
  EXPECT_EQ(message.at("message"), response.message->ToJsonl());
  EXPECT_EQ(message.at("message").at("id"), trace_id);
  EXPECT_EQ(message.at("message").at("model"), "m1");
  EXPECT_EQ(message.at("message").at("stop_reason"), "end_turn");
  EXPECT_EQ(message.at("message").at("content"), (json::array({{{"type", "text"}, {"text", "Hello"}}})));
  EXPECT_EQ(message.at("message").at("usage").at("input_tokens"), 10);

  EXPECT_EQ(all[5].payload,
            (json{{"type", "message_end"}, {"reason", "completed"}, {"conversation_id", conversation_id}}));

  // The request carries the same ids, and the conversation with the system prompt first.
  ASSERT_EQ(server_.request_count(), 1u);
  const auto request = server_.Requests()[0];
  EXPECT_EQ(request.Header("X-SESSION-ID"), session_id_);
  EXPECT_EQ(request.Header("X-CONVERSATION-ID"), conversation_id);
  EXPECT_EQ(request.Header("X-TRACE-ID"), trace_id);
  EXPECT_EQ(request.Header("X-MODEL-NAME"), "m1");
  json body = request.JsonBody();
  EXPECT_EQ(body.at("model"), "m1");
  EXPECT_EQ(body.at("stream"), true);
  ASSERT_EQ(body.at("messages").size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][0]["content"], "You are a test.");
  EXPECT_EQ(body["messages"][1]["role"], "user");

  // The transcript ends with the answer, which carries the call's ids.
  auto history = sessions_->GetHistory(session_id_, -1);
  // The input, which the loop's caller has to store, and the answer, which the loop stores itself.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1]->prompt_id, conversation_id);
  // History holds base message pointers, so the assistant fields need a cast. A null result has to
  // stop the test before it is dereferenced.
  auto* stored = dynamic_cast<AssistantMessage*>(history[1].get());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->id, trace_id);
  EXPECT_EQ(stored->text(), "Hello");
}

// Runs two calls on the same loop, since ids must be fresh per call and not per loop. The second
// request holds four messages: the system prompt, "a", "one" and "b".
TEST_F(AgentLoopTest, EveryCallHasItsOwnConversationIdAndEveryRequestItsOwnTraceId) {
  server_.Enqueue(TextReply({"one"}));
  server_.Enqueue(TextReply({"two"}));
  auto loop = MakeLoop();
  EventRecorder first, second;
  Run(*loop, "a", first);
  Run(*loop, "b", second);

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].Header("X-CONVERSATION-ID"), requests[1].Header("X-CONVERSATION-ID"));
  EXPECT_NE(requests[0].Header("X-TRACE-ID"), requests[1].Header("X-TRACE-ID"));
  EXPECT_EQ(second.OfKind("message_start")[0].at("conversation_id"), *requests[1].Header("X-CONVERSATION-ID"));
  // The second call sees the first answer in its history.
  EXPECT_EQ(requests[1].JsonBody().at("messages").size(), 4u);
}

// The announced listing must survive from one call to the next. The loop remembers what it last
// announced, so the second call adds nothing, yet its request still shows the instructions because
// the stored listing is part of the history.
TEST_F(AgentLoopTest, ListingsAreStoredWithoutEventsAndSentAsReminders) {
  tools_->RegisterMcpServerInstructions("srv", "Prefer small pages.");
  server_.Enqueue(TextReply({"one"}));
  server_.Enqueue(TextReply({"two"}));
  auto loop = MakeLoop();
  EventRecorder first, second;
  Run(*loop, "a", first);
  Run(*loop, "b", second);

  EXPECT_THAT(first.Trace(), ElementsAre("message_start", "stream_request_start", "text_delta",
                                         "message:assistant_final", "message_end:completed"));
  // Stored once, right after the first input; the second call sees it and announces nothing new.
  auto history = sessions_->GetHistory(session_id_, -1);
  // "a", the listing, "one", "b", "two". A listing announced again by the second call would make
  // it six.
  ASSERT_EQ(history.size(), 5u);
  auto* listing = dynamic_cast<AttachmentMessage*>(history[1].get());
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(listing->attachment_type, "mcp_instructions_listing");
  EXPECT_EQ(listing->prompt_id, first.OfKind("message_start")[0].at("conversation_id"));

  for (const auto& request : server_.Requests()) {
    json messages = request.JsonBody().at("messages");
    // Index 0 is the system prompt, so this is the first user message. Dumping it whole lets the
    // search work whether its content is a plain string or a list of blocks.
    const std::string first_user = messages[1].dump();
    EXPECT_NE(first_user.find("<mcp_server_instructions>"), std::string::npos) << first_user;
    EXPECT_NE(first_user.find("Prefer small pages."), std::string::npos) << first_user;
  }
}

// Resolving the model has to come before any side effect. The loop is called directly with no
// messages, so the transcript can grow only if the loop itself stores something.
TEST_F(AgentLoopTest, UnknownModelThrowsBeforeAnyEventAndStoresNothing) {
  auto loop = MakeLoop();
  EventRecorder events;
  const size_t stored = sessions_->GetHistory(session_id_, -1).size();
  // A try block instead of EXPECT_THROW, because the exact text of the exception is part of the
  // check.
  try {
    loop->ProcessMessageStream({}, "", "fake/nope", events.Callback());
    FAIL() << "expected an exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Unable to resolve configured model: fake/nope");
  }
  EXPECT_TRUE(events.events().empty());
  EXPECT_EQ(sessions_->GetHistory(session_id_, -1).size(), stored);
}

// Thinking can come from the reasoning field or from think tags inside the text, and both end up
// in one thinking block. The open-tag state carries over between chunks, which is why "c" is still
// thinking, and the blank lines after the closing tag are dropped.
TEST_F(AgentLoopTest, ThinkTagsSplitReplyFromThinkingAcrossChunks) {
  // The tag in the second and third chunks is split, so it stays visible text.
  FakeReply reply = FakeReply::Stream();
  reply.Event(ChatChunkJson::Reasoning("r"))
      .Event(ChatChunkJson::Text("a<think>b"))
      .Event(ChatChunkJson::Text("c</think>\n\nd<thi"))
      .Event(ChatChunkJson::Text("nk>e"))
      .Event(ChatChunkJson::Finish("stop"))
      .Done();
  server_.Enqueue(std::move(reply));
  auto loop = MakeLoop();
  EventRecorder events;

  AgentResponse response = Run(*loop, "hi", events);

  // The prefixes T: and X: put both kinds of delta into one list, so their relative order is
  // checked as well as their text.
  std::vector<std::string> deltas;
  for (const auto& event : events.events()) {
    const auto& payload = event.payload;
    if (payload["type"] == "thinking_delta") deltas.push_back("T:" + payload["delta"]["thinking"].get<std::string>());
    if (payload["type"] == "text_delta") deltas.push_back("X:" + payload["delta"]["text"].get<std::string>());
  }
  EXPECT_THAT(deltas, ElementsAre("T:r", "X:a", "T:b", "T:c", "X:d<thi", "X:nk>e"));
  ASSERT_TRUE(response.message);
  // Deltas are joined by kind, not by arrival: "r", "b" and "c" make the thinking, while "a",
  // "d<thi" and "nk>e" make the text. Thinking comes first although "a" arrived before "b". The
  // joined text is not searched again for tags, so the split one remains.
  EXPECT_EQ(response.message->content, (std::vector<ContentBlock>{ThinkingBlock{"rbc"}, TextBlock{"ad<think>e"}}));
}

// Thinking alone counts as content, so this reply does not end as an empty response, and no empty
// text block is added beside it.
TEST_F(AgentLoopTest, ThinkingOnlyReplyIsAFinalAnswer) {
  FakeReply reply = FakeReply::Stream();
  reply.Event(ChatChunkJson::Reasoning("pondering")).Event(ChatChunkJson::Finish("stop")).Done();
  server_.Enqueue(std::move(reply));
  auto loop = MakeLoop();
  EventRecorder events;

  AgentResponse response = Run(*loop, "hi", events);

  EXPECT_EQ(response.outcome, "completed");
  EXPECT_EQ(response.message->content, (std::vector<ContentBlock>{ThinkingBlock{"pondering"}}));
  EXPECT_THAT(events.Trace(), ElementsAre("message_start", "stream_request_start", "thinking_delta",
                                          "message:assistant_final", "message_end:completed"));
}

// How a call ends when the model's replies are these.
struct EndCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  std::string name;
  // A function, not a list, so that each run builds fresh replies that can be moved into the
  // server while the parameter itself stays const.
  std::function<std::vector<FakeReply>()> replies;
  std::vector<std::string> trace;  // without message_start
  std::string outcome;
  std::string final_text;  // of the returned message; empty: not checked
  // Compared in every case, unlike final_text: an empty string here expects an empty stop reason.
  std::string stop_reason;
  bool api_error = false;
};

// TEST_P needs a class that also offers GetParam, so the parameter interface is mixed into the
// same fixture.
class AgentLoopEndTest : public AgentLoopFixture, public ::testing::WithParamInterface<EndCase> {};

TEST_P(AgentLoopEndTest, EndsAsExpected) {
  const EndCase& c = GetParam();
  for (auto& reply : c.replies()) server_.Enqueue(std::move(reply));
  auto loop = MakeLoop();
  EventRecorder events;

  AgentResponse response = Run(*loop, "go", events);

  std::vector<std::string> trace = events.Trace();
  // front() and erase() are undefined on an empty vector, so this check has to stop the test
  // first.
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.front(), "message_start");
  trace.erase(trace.begin());
  EXPECT_EQ(trace, c.trace);
  EXPECT_EQ(response.outcome, c.outcome);
  // Cases whose call returns no message, such as "aborted" and "max_turns", cannot be put in this
  // table.
  ASSERT_TRUE(response.message);
  if (!c.final_text.empty()) {
    EXPECT_EQ(response.message->text(), c.final_text);
  }
  EXPECT_EQ(response.message->stop_reason, c.stop_reason);
  EXPECT_EQ(response.message->is_api_error, c.api_error);
  // Every message the call stored carries its conversation id.
  const std::string conversation_id = events.OfKind("message_start")[0].at("conversation_id");
  auto history = sessions_->GetHistory(session_id_, -1);
  // Starts at 1 because entry 0 is the input, stored by the caller and not by the call under test.
  for (size_t i = 1; i < history.size(); ++i) EXPECT_EQ(history[i]->prompt_id, conversation_id) << i;
}

// Takes makers instead of replies because the elements of an initializer_list are const and could
// only be copied out, not moved.
std::vector<FakeReply> Replies(std::initializer_list<std::function<FakeReply()>> makers) {
  std::vector<FakeReply> replies;
  for (const auto& make : makers) replies.push_back(make());
  return replies;
}

// An empty text passes no chunks at all instead of one empty chunk, so the reply consists of its
// finish reason without any content.
FakeReply Text(const std::string& text, const std::string& finish) {
  return testing::TextReply(text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text}, finish);
}

// Trace entries for messages are "message:" followed by the phase of the event.
const std::string kRecovery = "message:max_output_tokens_recovery";
const std::string kEmptyError = "[Error: Empty model response.]";

// Each row lists replies and then the expected trace, outcome, text, stop reason and error flag.
// The outcome can be coarser than the reason in message_end: an empty response, a provider error
// and a context overflow all return "error".
INSTANTIATE_TEST_SUITE_P(
    Ends, AgentLoopEndTest,
    ::testing::Values(
        EndCase{"MaxOutputRecoveryContinuesTheAnswer",
                [] {
                  // The returned message is the last answer only, "part2" and not the two parts
                  // joined. The finish reason "length" counts as a cut-off, and "stop" is reported
                  // as "end_turn".
                  return Replies({[] { return Text("part1", "length"); }, [] { return Text("part2", "stop"); }});
                },
                {"stream_request_start", "text_delta", "message:assistant_incomplete", kRecovery,
                 "stream_request_start", "text_delta", "message:assistant_final", "message_end:completed"},
                "completed",
                "part2",
                "end_turn"},
        EndCase{"FourthCutOffIsTruncated",
                [] {
                  // Three recoveries are allowed in a call and successful text does not restore
                  // them. The fourth cut-off is stored as truncated and returned with its partial
                  // text, not as an API error. "max_tokens" is handled as a cut-off just like
                  // "length".
                  return Replies({[] { return Text("p", "max_tokens"); }, [] { return Text("p", "max_tokens"); },
                                  [] { return Text("p", "max_tokens"); }, [] { return Text("p", "max_tokens"); }});
                },
                {"stream_request_start", "text_delta", "message:assistant_incomplete", kRecovery,
                 "stream_request_start", "text_delta", "message:assistant_incomplete", kRecovery,
                 "stream_request_start", "text_delta", "message:assistant_incomplete", kRecovery,
                 "stream_request_start", "text_delta", "message:assistant_truncated", "message_end:max_output_tokens"},
                "max_output_tokens",
                "p",
                "max_tokens"},
        EndCase{"EmptyAnswerIsAnError",
                [] { return Replies({[] { return Text("", "stop"); }}); },
                {"stream_request_start", "message:error", "message_end:empty_response"},
                "error",
                kEmptyError,
                "",
                true},
        EndCase{"EmptyCutOffAnswersAreRetriedThreeTimes",
                [] {
                  // Empty cut-offs use the same allowance of three, but there is no partial answer
                  // to report, so the trace has recovery messages without assistant_incomplete
                  // before them. When the allowance is spent, the call ends as an empty response
                  // instead of max_output_tokens.
                  return Replies({[] { return Text("", "length"); }, [] { return Text("", "length"); },
                                  [] { return Text("", "length"); }, [] { return Text("", "length"); }});
                },
                {"stream_request_start", kRecovery, "stream_request_start", kRecovery, "stream_request_start",
                 kRecovery, "stream_request_start", "message:error", "message_end:empty_response"},
                "error",
                kEmptyError,
                "",
                true},
        EndCase{"ProviderErrorEndsTheCall",
                [] { return Replies({[] { return FakeReply::Json(401, R"({"error":{"message":"bad key"}})"); }}); },
                {"stream_request_start", "message:error", "message_end:provider_error"},
                "error",
                "",
                "",
                true},
        EndCase{"ContextOverflowEndsWithTheFixedText",
                [] {
                  // Three overflow retries, then the fourth overflow ends the call.
                  auto overflow = [] {
                    // The status and message together stand for an overflow, which is retried; the
                    // 401 in the row above ends its call at once. Overflow retries report no
                    // message, so the trace shows four request starts in a row.
                    return FakeReply::Json(400, R"({"error":{"message":"maximum context length exceeded"}})");
                  };
                  return Replies({overflow, overflow, overflow, overflow});
                },
                {"stream_request_start", "stream_request_start", "stream_request_start", "stream_request_start",
                 "message:error", "message_end:context_overflow"},
                "error",
                "[Error: Context overflow. Unable to process the request due to model context window limitations.]",
                "",
                true}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// Checks only the frame of the error text and the status code inside it, leaving the wording
// between them open. The error message takes the id of the failed request, so it can be matched to
// that request.
TEST_F(AgentLoopTest, ProviderErrorMessageCarriesTheErrorTextAndTraceId) {
  server_.Enqueue(FakeReply::Json(401, R"({"error":{"message":"bad key"}})"));
  auto loop = MakeLoop();
  EventRecorder events;

  AgentResponse response = Run(*loop, "go", events);

  ASSERT_TRUE(response.message);
  const std::string text = response.message->text();
  EXPECT_TRUE(text.starts_with("[Error: ")) << text;
  EXPECT_TRUE(text.ends_with("]")) << text;
  EXPECT_NE(text.find("401"), std::string::npos) << text;
  EXPECT_EQ(response.message->id, events.OfKind("stream_request_start")[0].at("trace_id").get<std::string>());
  auto end = events.OfKind("message_end")[0];
  EXPECT_EQ(end.at("error"), text);
}

// A recovery continues the same turn, so turn_count stays 1 and only the transition tells the two
// requests apart.
TEST_F(AgentLoopTest, RecoveryKeepsTheTurnCountAndReportsItsTransition) {
  server_.Enqueue(Text("part1", "length"));
  server_.Enqueue(Text("part2", "stop"));
  auto loop = MakeLoop();
  EventRecorder events;
  Run(*loop, "go", events);

  auto starts = events.OfKind("stream_request_start");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1].at("turn_count"), 1);
  EXPECT_EQ(starts[1].at("transition"), "max_output_tokens_recovery");
  // The second request continues from the cut-off answer and the recovery instruction.
  json messages = server_.Requests()[1].JsonBody().at("messages");
  // The system prompt, "go", the cut-off "part1" and the instruction to resume.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[2]["role"], "assistant");
  EXPECT_EQ(messages[3]["role"], "user");
  EXPECT_EQ(messages[3].dump().find("Output token limit hit. Resume directly.") != std::string::npos, true);
}

// The size check comes before the request, so there is no stream_request_start and no trace id for
// the error message to carry. message_end reports the token count in place of an error text.
TEST_F(AgentLoopTest, BlockingLimitEndsBeforeAnyRequest) {
  ModelDefinition small;
  small.context_window = 1000;  // effective window 950, limit -2050: every context is over it
  SetModel(small);
  auto loop = MakeLoop();
  EventRecorder events;

  AgentResponse response = Run(*loop, "go", events);

  EXPECT_EQ(response.outcome, "blocking_limit");
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_THAT(events.Trace(), ElementsAre("message_start", "message:error", "message_end:blocking_limit"));
  auto end = events.OfKind("message_end")[0];
  EXPECT_TRUE(end.at("token_count").is_number_integer());
  EXPECT_FALSE(end.contains("error"));
  ASSERT_TRUE(response.message);
  EXPECT_TRUE(response.message->is_api_error);
  EXPECT_FALSE(response.message->id.has_value());
  EXPECT_EQ(response.message->text(),
            "[Error: Context too long. The conversation exceeds the model's context window. Please start a new "
            "session or manually compact the conversation.]");
}

// Worked example for the first row: 95 percent of 128000 is 121600, and the reserve of 3000 leaves
// 118600. The result is not clamped at zero, so a tiny or missing window gives a negative limit.
TEST(BlockingTokenLimitTest, FollowsTheEffectiveWindow) {
  struct Case {
    int32_t context_window;
    std::optional<int32_t> percent;
    int32_t limit;
  };
  const Case cases[] = {
      {128000, std::nullopt, 121600 - 3000},  // 95 percent by default
      {128000, 150, 128000 - 3000},           // above 100 counts as 100
      {128000, 100, 125000},
      {128000, 0, -3000},  // no window at all
      {128000, -5, -3000},
      {10, 5, -3000},  // 0.5 tokens is no window
      {0, std::nullopt, -3000},
  };
  for (const auto& c : cases) {
    ModelDefinition model;
    model.context_window = c.context_window;
    model.effective_context_window_percent = c.percent;
    // The -1 only labels an unset percent in a failure message; no row uses it as a real value.
    EXPECT_EQ(BlockingTokenLimit(model), c.limit) << c.context_window << " " << c.percent.value_or(-1);
  }
}

// Makes the timing of a stop repeatable. The first delta sets the flag from inside the callback,
// and the scripted reply holds back "lo" until the flag is set, so the second chunk cannot arrive
// ahead of the stop.
TEST_F(AgentLoopTest, StopDuringTheStreamKeepsThePartialAnswer) {
  auto loop = MakeLoop();
  FakeReply reply = FakeReply::Stream();
  reply.Event(ChatChunkJson::Text("Hel"))
      .WaitUntil([loop] { return loop->abort_flag()->load(); })
      .Event(ChatChunkJson::Text("lo"))
      .Event(ChatChunkJson::Finish("stop"))
      .Done();
  server_.Enqueue(std::move(reply));
  EventRecorder events;
  // The flag has to be set while the call is running, because starting a call clears it.
  events.hook = [&](const AgentEvent& event) {
    if (event.payload.value("type", "") == "text_delta") loop->abort_flag()->store(true);
  };

  AgentResponse response = Run(*loop, "go", events);

  // Unlike "aborted", a stop in mid-stream returns a message: the text received so far, marked
  // "pause_turn".
  EXPECT_EQ(response.outcome, "aborted_streaming");
  ASSERT_TRUE(response.message);
  EXPECT_EQ(response.message->text(), "Hel");
  EXPECT_EQ(response.message->stop_reason, "pause_turn");
  EXPECT_THAT(events.Trace(),
              ElementsAre("message_start", "stream_request_start", "text_delta", "message:assistant_incomplete",
                          "message:interruption", "message_end:aborted_streaming"));
  auto history = sessions_->GetHistory(session_id_, -1);
  // The input, the partial answer and the interruption note, so a later call can see both what was
  // said and that it was cut short.
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[2]->text(), "[Request interrupted by user]");
}

// Pins that a call clears the flag when it starts: a stop left over from earlier must not end the
// next call.
TEST_F(AgentLoopTest, StopRequestedBeforeTheCallHasNoEffect) {
  server_.Enqueue(TextReply({"fine"}));
  auto loop = MakeLoop();
  loop->abort_flag()->store(true);
  EventRecorder events;
  EXPECT_EQ(Run(*loop, "go", events).outcome, "completed");
}

TEST_F(AgentLoopTest, OutsideStopCheckAbortsAtTheFirstTurn) {
  AgentLoopDefinition definition;
  // This check is asked afresh and is not cleared at the start like the flag, so it stops the call
  // before the first request. No reply is queued because none should be needed.
  definition.should_abort = [] { return true; };
  auto loop = MakeLoop(definition);
  EventRecorder events;

  AgentResponse response = Run(*loop, "go", events);

  EXPECT_EQ(response.outcome, "aborted");
  // No answer had begun, so there is no message to return, although the interruption is still
  // reported as an event.
  EXPECT_FALSE(response.message);
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_THAT(events.Trace(), ElementsAre("message_start", "message:interruption", "message_end:aborted"));
}

}  // namespace
}  // namespace borvik
