/*
 * Exercises conversation compaction at two levels: the free functions of compaction.h on their
 * own, and the agent loop that calls them. A scripted server holds queued replies and records the
 * requests it gets, so a test queues replies in the order they will be asked for, runs a call,
 * then checks the returned messages, the failure counter, the log lines and the recorded request
 * bodies. The loop tests also check the event stream, the stored transcript and the record of
 * files read. Expected figures are mostly written out as literals, so a change to a default
 * percentage, reserve or fixed text shows up here as a failed comparison.
 */
#include "agent/compaction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "agent/loop_test_fixture.h"
#include "agent/token_estimate.h"
#include "tools/file_read_state.h"

namespace borvik {
namespace {

using nlohmann::json;
using testing::AgentLoopFixture;
using testing::ChatChunkJson;
using testing::EventRecorder;
using testing::FakeReply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using MessageList = std::vector<std::shared_ptr<Message>>;

// Spelled out here instead of taken from the production code, so that an edit to the wording the
// model sees has to be made in both places.
const std::string kLead =
    "This session is being continued from a previous conversation that ran out of context. The summary below covers "
    "the earlier portion of the conversation.";
const std::string kClosing =
    "Continue the conversation from where it left off without asking the user any further questions. Resume "
    "directly - do not acknowledge the summary, do not recap what was happening, do not preface with \"I'll "
    "continue\" or similar. Pick up the last task as if the break never happened.";

// A blocking, non-streamed reply with status 200, which is the form a summary request expects; the
// turns of the loop use the streamed replies instead.
FakeReply Completion(const std::string& text) { return FakeReply::Json(200, ChatChunkJson::Completion(text, "stop")); }

// An answer whose reported usage fixes the token estimate of the conversation up to it. With
// 103359 input tokens the estimate is logged as exactly 103359: the single output token and the
// short texts before it add nothing.
std::shared_ptr<AssistantMessage> AssistantWithUsage(uint32_t input_tokens, const std::string& id = "") {
  auto message = std::make_shared<AssistantMessage>(std::string("answer"));
  message->usage = TokenUsage{input_tokens, 1, input_tokens + 1, 0};
  // An empty `id` leaves whatever id the message was constructed with.
  if (!id.empty()) message->id = id;
  return message;
}

// Drives AutoCompactIfNeeded against the stand-in provider.
class AutoCompactTest : public AgentLoopFixture {
 protected:
  // The context window stays at the model's default, which the expected figures below take to be
  // 128000.
  AutoCompactTest() { model_.id = "m1"; }

  std::shared_ptr<LLMProvider> Provider() { return providers_->GetProvider("fake"); }

  // A model that compacts at any size.
  void CompactAlways() { model_.auto_compact_threshold_percent = 0; }

  // Runs with the default configuration and shares `tracking_` between calls, so a second call in
  // one test sees the failures counted by the first. Tests that need another configuration call
  // AutoCompactIfNeeded directly.
  AutoCompactResult Compact(const MessageList& messages, RestoreCallback restore = nullptr) {
    return AutoCompactIfNeeded(messages, Provider(), model_, "m1", AutoCompactConfig{}, restore, tracking_,
                               log_.logger());
  }

  // The messages of the n-th request, without the system prompt.
  json SentMessages(size_t n) {
    // A copy of the recorded array, so removing its head leaves the recorded request as it was.
    // `at(n)` throws when fewer requests were made, which fails the test instead of reading past
    // the end.
    json messages = server_.Requests().at(n).JsonBody().at("messages");
    // Relies on the system prompt being the first message; index 0 of the result is therefore the
    // first message of the conversation.
    messages.erase(messages.begin());
    return messages;
  }

  // Tests change this before calling Compact, which passes it along at the time of the call.
  ModelDefinition model_;
  // Starts at zero failures for each test, since the fixture is built anew.
  AutoCompactTrackingState tracking_;
};

// The three figures build on each other. For the first row, 95 percent of 128000 is 121600, 85
// percent of that is 103360, and 121600 less the reserve of 3000 is 118600. The hard limit is not
// clamped at zero: an empty window gives -3000, which any estimate exceeds.
TEST(CompactionWindowTest, FollowsTheModelOverrides) {
  struct Case {
    int32_t context_window;
    std::optional<int32_t> effective_percent;
    std::optional<int32_t> threshold_percent;
    int32_t effective_window;
    int32_t threshold;
    int32_t hard_limit;
  };
  // Columns are the context window, the two overrides, then the expected window, threshold and
  // hard limit. In the last row 2000000000 times 100 does not fit in 32 bits, so the percentages
  // have to be computed in a wider type.
  const Case cases[] = {
      {128000, std::nullopt, std::nullopt, 121600, 103360, 118600},
      {128000, 150, std::nullopt, 128000, 108800, 125000},  // above 100 counts as 100
      {128000, std::nullopt, -20, 121600, 0, 118600},       // below 0 counts as 0: every turn compacts
      {128000, 50, 200, 64000, 64000, 61000},
      {128000, 0, std::nullopt, 0, 0, -3000},
      {0, std::nullopt, std::nullopt, 0, 0, -3000},
      {1, std::nullopt, std::nullopt, 0, 0, -3000},  // 0.95 tokens is no window
      {2000000000, 100, 100, 2000000000, 2000000000, 1999997000},  // no overflow in the products
  };
  for (const auto& c : cases) {
    ModelDefinition model;
    model.context_window = c.context_window;
    model.effective_context_window_percent = c.effective_percent;
    model.auto_compact_threshold_percent = c.threshold_percent;
    // Supplies the 95 and 85 percent that apply where a case sets no override.
    const AutoCompactConfig config;
    // An override that is not set shows as -1 in the trace.
    SCOPED_TRACE(std::to_string(c.context_window) + " " + std::to_string(c.effective_percent.value_or(-1)) + " " +
                 std::to_string(c.threshold_percent.value_or(-1)));
    EXPECT_EQ(EffectiveContextWindow(model, config), c.effective_window);
    EXPECT_EQ(CompactionThreshold(model, config), c.threshold);
    EXPECT_EQ(CompactionHardLimit(model, config), c.hard_limit);
  }
}

// The comparison with the threshold is inclusive: 103359 leaves the conversation alone and 103360
// compacts it. The one queued reply must survive the first call, which the request count of 0
// confirms, to be there for the second.
TEST_F(AutoCompactTest, CompactsFromTheThresholdOn) {
  server_.Enqueue(Completion("<summary>done</summary>"));
  const uint32_t threshold = 103360;  // 85 percent of 95 percent of 128000

  AutoCompactResult below = Compact({std::make_shared<UserMessage>("hi"), AssistantWithUsage(threshold - 1)});
  EXPECT_FALSE(below.compacted);
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_TRUE(log_.Contains("autocompact: tokens=103359 threshold=103360 effective_window=121600"));

  AutoCompactResult at = Compact({std::make_shared<UserMessage>("hi"), AssistantWithUsage(threshold)});
  EXPECT_TRUE(at.compacted);
  EXPECT_EQ(server_.request_count(), 1u);
}

// With a threshold of 0 the size would call for compaction, so the switch and the absent provider
// are what stop it. Both calls pass a null logger, which must be accepted.
TEST_F(AutoCompactTest, NothingHappensWhenDisabledOrWithoutProvider) {
  CompactAlways();
  MessageList messages{std::make_shared<UserMessage>("hi")};
  AutoCompactConfig disabled;
  disabled.enabled = false;
  EXPECT_FALSE(AutoCompactIfNeeded(messages, Provider(), model_, "m1", disabled, nullptr, tracking_, nullptr).compacted);
  AutoCompactResult none = AutoCompactIfNeeded(messages, nullptr, model_, "m1", {}, nullptr, tracking_, nullptr);
  EXPECT_FALSE(none.compacted);
  // Compares pointers, so the caller gets back the very messages it passed in, not copies.
  EXPECT_EQ(none.messages, messages);
  EXPECT_EQ(server_.request_count(), 0u);
}

// Fixes the whole wire form of the summary request: which messages take part, how they are merged
// and which options are left out. Eight messages go in; the boundary and the listing are dropped,
// the last three user messages merge into one, and with the system prompt and the instruction six
// are sent.
TEST_F(AutoCompactTest, SendsTheExactSummaryRequest) {
  CompactAlways();
  model_.max_tokens = 50000;  // above the summary limit of 20000
  server_.Enqueue(Completion("<summary>s</summary>"));
  auto boundary = CreateCompactBoundaryMessage(1, 2, 3, 0);
  auto listing = std::make_shared<AttachmentMessage>();
  listing->attachment_type = "skill_listing";
  listing->data = {{"content", "skills"}};
  auto earlier_summary = std::make_shared<UserMessage>("This session is being continued ... Summary: old");
  // Marks the message as the product of an earlier compaction. It must still be sent, because it
  // is the sole record of what came before it.
  earlier_summary->is_compact_summary = true;
  auto call = std::make_shared<AssistantMessage>(
      std::vector<ContentBlock>{ToolUseBlock{"c1", "Read", json{{"file_path", "a.txt"}}}});
  // An image inside a tool result, as opposed to one directly in a user message like the one
  // below; both places must be covered by the replacement.
  auto result = std::make_shared<UserMessage>("c1", ToolResultContent{TextBlock{"A"}, ImageBlock{"/x.png", "", ""}},
                                              false);
  auto first = std::make_shared<UserMessage>("one");
  auto second = std::make_shared<UserMessage>(
      std::vector<ContentBlock>{TextBlock{"two"}, ImageBlock{"/gone.png", "image/png", "gone.png"}});
  auto third = std::make_shared<UserMessage>("three");
  MessageList messages{boundary, earlier_summary, call, result, listing, first, second, third};

  AutoCompactResult compacted = Compact(messages);
  ASSERT_TRUE(compacted.compacted);

  ASSERT_EQ(server_.request_count(), 1u);
  const auto request = server_.Requests()[0];
  EXPECT_FALSE(request.Header("X-TRACE-ID").has_value());  // no extra headers
  const json body = request.JsonBody();
  EXPECT_EQ(body.at("model"), "m1");
  EXPECT_EQ(body.at("temperature"), 0.0);
  // The smaller of the model's own limit and the configured one: min(50000, 20000) is 20000.
  EXPECT_EQ(body.at("max_tokens"), 20000);
  EXPECT_FALSE(body.contains("stream"));
  EXPECT_FALSE(body.contains("tools"));
  EXPECT_FALSE(body.contains("tool_choice"));
  EXPECT_FALSE(body.contains("reasoning_effort"));
  // Both spellings of the switch are sent to turn thinking off for the summary.
  EXPECT_EQ(body.at("chat_template_kwargs"), (json{{"enable_thinking", false}, {"thinking", false}}));

  const json& sent = body.at("messages");
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0], (json{{"role", "system"},
                           {"content", "You are a helpful AI assistant tasked with summarizing conversations."}}));
  // The boundary and the listing drop out; the earlier summary takes part again.
  EXPECT_EQ(sent[1].at("content"), "This session is being continued ... Summary: old");
  EXPECT_EQ(sent[2].at("role"), "assistant");
  EXPECT_EQ(sent[3].at("role"), "tool");
  EXPECT_THAT(sent[3].dump(), HasSubstr("[image omitted from compaction input]"));
  // Three plain user messages in a row became one, images replaced by text.
  EXPECT_EQ(sent[4].at("role"), "user");
  EXPECT_EQ(sent[4].at("content"), "one\ntwo[image omitted from compaction input]\nthree");
  // The instruction stays a message of its own although the one before it is also from the user,
  // so merging has to happen before it is appended.
  EXPECT_EQ(sent[5], (json{{"role", "user"}, {"content", BuildSummaryInstruction()}}));

  // Nothing handed in was changed.
  EXPECT_EQ(second->content.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ImageBlock>(second->content[1]));
  EXPECT_EQ(first->text(), "one");
}

// The other side of the minimum: 4096 is below 20000 and wins. The reply has no tags at all and is
// still accepted as a summary.
TEST_F(AutoCompactTest, SummaryLimitFollowsTheModelsMaxTokens) {
  CompactAlways();
  model_.max_tokens = 4096;
  server_.Enqueue(Completion("s"));
  ASSERT_TRUE(Compact({std::make_shared<UserMessage>("hi")}).compacted);
  EXPECT_EQ(server_.Requests()[0].JsonBody().at("max_tokens"), 4096);
}

// The ban on tool calls stands at both ends of the instruction. The request carries no tool
// definitions, so a reply that tries a call would yield no summary text.
TEST(SummaryInstructionTest, HasTheFixedTextsAroundTheTask) {
  const std::string instruction = BuildSummaryInstruction();
  EXPECT_THAT(instruction,
              StartsWith("CRITICAL: Respond with TEXT ONLY. Do NOT call any tools.\n\n"
                         "- Do NOT use Read, Bash, Grep, Glob, Edit, Write, or ANY other tool.\n"
                         "- You already have all the context you need in the conversation above.\n"
                         "- Tool calls will be REJECTED and will waste your only turn - you will fail the task.\n"
                         "- Your entire response must be plain text: an <analysis> block followed by a <summary> "
                         "block.\n\n\n"));
  const std::string reminder =
      "\n\nREMINDER: Do NOT call any tools. Respond with plain text only - an <analysis> block followed by a "
      "<summary> block. Tool calls will be rejected and you will fail the task.";
  // Without this check the subtraction below would wrap around for an instruction shorter than the
  // reminder.
  ASSERT_GT(instruction.size(), reminder.size());
  EXPECT_EQ(instruction.substr(instruction.size() - reminder.size()), reminder);

  // The nine sections in order, then the closing request and the note on further instructions.
  const std::vector<std::string> in_order = {
      "1. Primary Request and Intent",
      "2. Key Technical Concepts",
      "3. Files and Code Sections",
      "4. Errors and fixes",
      "5. Problem Solving",
      "6. All user messages",
      "7. Pending Tasks",
      "8. Current Work",
      "9. Optional Next Step",
      "<example>",
      "Please provide your summary based on the conversation so far, following this structure and ensuring "
      "precision and thoroughness in your response.",
      "Compact Instructions",
      "Summary instructions",
      "REMINDER:"};
  // Each search starts where the previous match ended, so a piece that occurs only earlier in the
  // text counts as missing. That is what turns a list of substrings into a check of their order.
  size_t at = 0;
  for (const auto& piece : in_order) {
    const size_t found = instruction.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece;
    at = found + piece.size();
  }
  // Loose bounds that leave room for rewording the sections but catch a lost or doubled block of
  // text.
  EXPECT_GT(instruction.size(), 4500u);
  EXPECT_LT(instruction.size(), 7000u);
}

// The full result of one successful compaction: boundary, summary message, then the restored
// messages in the order the callback gave them. The same figures have to agree in the result, in
// the boundary's metadata and in the log line.
TEST_F(AutoCompactTest, SuccessReplacesTheConversation) {
  CompactAlways();
  server_.Enqueue(Completion("<analysis>thinking</analysis>\n<summary>\nThe client owes $1,000.\n</summary>"));
  auto restored_call = std::make_shared<AssistantMessage>(
      std::vector<ContentBlock>{ToolUseBlock{"r1", "Read", json{{"file_path", "/w/a.txt"}}}});
  auto restored_result = std::make_shared<UserMessage>("r1", std::string(40, 'x'), false);
  int restore_calls = 0;
  RestoreCallback restore = [&]() -> MessageList {
    ++restore_calls;
    return {restored_call, restored_result};
  };
  // One short of the limit of three, so compaction is still attempted and the success has to bring
  // the count back to 0.
  tracking_.consecutive_failures = 2;
  auto system = std::make_shared<SystemMessage>();
  MessageList messages{std::make_shared<UserMessage>(std::string(400, 'q')),
                       std::make_shared<AssistantMessage>(std::string("answer")), system};
  // Taken with the production estimator before the call, so the test depends on both using the
  // same count and not on the estimator's formula.
  const int32_t before = EstimateMessageTokenCount(messages);

  AutoCompactResult result = Compact(messages, restore);

  ASSERT_TRUE(result.compacted);
  // The callback must run exactly once, since it may change state of its own, as it does here with
  // the counter.
  EXPECT_EQ(restore_calls, 1);
  EXPECT_EQ(tracking_.consecutive_failures, 0);
  ASSERT_EQ(result.messages.size(), 4u);
  ASSERT_TRUE(result.compaction);
  EXPECT_EQ(result.compaction->messages, result.messages);

  const std::string summary = "Summary:\nThe client owes $1,000.";
  // The estimate rounds the summary up to whole tokens of 4 bytes and adds 8 for the two new
  // messages. Here the summary has 32 bytes, giving 35 / 4 = 8, plus 8 makes 16, plus the restored
  // messages. The fixed lead and closing texts are not counted.
  const int32_t after = EstimateMessageTokenCount({restored_call, restored_result}) +
                        static_cast<int32_t>((summary.size() + 3) / 4) + 8;
  EXPECT_EQ(result.compaction->pre_compact_token_count, before);
  EXPECT_EQ(result.compaction->post_compact_token_count, after);
  EXPECT_EQ(result.compaction->summarized_message_count, 3);  // the system message counts too
  EXPECT_EQ(result.compaction->retained_message_count, 0);

  ASSERT_TRUE(IsCompactBoundaryMessage(result.messages[0]));
  // The static cast rests on the assertion above, which holds for system messages alone.
  const auto& boundary = static_cast<const SystemMessage&>(*result.messages[0]);
  EXPECT_EQ(boundary.level, "info");
  EXPECT_EQ(boundary.content, "Conversation compacted");
  EXPECT_EQ(boundary.metadata, (json{{"pre_compact_token_count", before},
                                     {"post_compact_token_count", after},
                                     {"summarized_message_count", 3},
                                     {"retained_message_count", 0}}));
  EXPECT_TRUE(boundary.uuid.empty());

  auto* summary_message = dynamic_cast<UserMessage*>(result.messages[1].get());
  ASSERT_NE(summary_message, nullptr);
  EXPECT_EQ(summary_message->text(), kLead + "\n\n" + summary + "\n\n" + kClosing);
  EXPECT_TRUE(summary_message->is_compact_summary);
  EXPECT_TRUE(summary_message->is_visible_in_transcript_only);
  // The restored messages are placed in the list by pointer, not copied. Two of them, a call and
  // its result, are logged as one file.
  EXPECT_EQ(result.messages[2], restored_call);
  EXPECT_EQ(result.messages[3], restored_result);
  EXPECT_TRUE(log_.Contains(
      "[info] autocompact: compacted 3 messages and restored 1 file(s) (" + std::to_string(before) + "->~" +
      std::to_string(after) + " tokens)"));
}

// The reply has text, so it passes the check for empty content, but nothing is left once the
// analysis block is removed. The estimate is then (0 + 3) / 4 = 0 for the summary plus the fixed
// 8.
TEST_F(AutoCompactTest, WithoutRestoreTheCompactedListHasTwoMessages) {
  CompactAlways();
  server_.Enqueue(Completion("<analysis>only thoughts</analysis>"));
  AutoCompactResult result = Compact({std::make_shared<UserMessage>("hi")});
  ASSERT_TRUE(result.compacted);
  ASSERT_EQ(result.messages.size(), 2u);
  // An empty summary still compacts, between the fixed texts.
  EXPECT_EQ(result.messages[1]->text(), kLead + "\n\n\n\n" + kClosing);
  EXPECT_EQ(result.compaction->post_compact_token_count, 8);
}

// A null content with reasoning text counts as a reply: the reasoning is used as the summary, and
// without tags it goes in unchanged and gets no "Summary:" heading.
TEST_F(AutoCompactTest, ReasoningStandsInForAnEmptyReply) {
  CompactAlways();
  server_.Enqueue(FakeReply::Json(
      200, json{{"choices",
                 {{{"index", 0},
                   {"message", {{"role", "assistant"}, {"content", nullptr}, {"reasoning_content", "from thoughts"}}},
                   {"finish_reason", "stop"}}}}}
               .dump()));
  AutoCompactResult result = Compact({std::make_shared<UserMessage>("hi")});
  ASSERT_TRUE(result.compacted);
  EXPECT_THAT(result.messages[1]->text(), HasSubstr("\n\nfrom thoughts\n\n"));
}

// How a summary reply is judged.
struct ReplyCase {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits, as
  // GoogleTest requires.
  std::string name;
  FakeReply reply;
  bool compacted;
  // Matched as a part of a line, so a case may give just the beginning where the rest varies.
  std::string log;  // a line the outcome writes
};

class SummaryReplyTest : public AutoCompactTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(SummaryReplyTest, IsJudged) {
  const ReplyCase& c = GetParam();
  CompactAlways();
  server_.Enqueue(c.reply);
  // Starting from 1 tells the two outcomes apart: a success resets the count to 0, while a failure
  // raises it to 2, which is also the number in the log lines.
  tracking_.consecutive_failures = 1;
  MessageList messages{std::make_shared<UserMessage>("hi")};

  AutoCompactResult result = Compact(messages);

  EXPECT_EQ(result.compacted, c.compacted);
  EXPECT_EQ(result.compaction.has_value(), c.compacted);
  EXPECT_EQ(tracking_.consecutive_failures, c.compacted ? 0 : 2);
  if (!c.compacted) {
    // After a failure the caller goes on with the conversation it had, pointer for pointer.
    EXPECT_EQ(result.messages, messages);
  }
  EXPECT_TRUE(log_.Contains(c.log)) << ::testing::PrintToString(log_.Lines());
}

// The checks on the reply's text are strict. "API Error" counts as a failure only at the start,
// and "Prompt is too long" only with its capital P; otherwise the text is taken as a summary. This
// differs from PromptTooLongTokenGap, which ignores case when it reads the figures.
INSTANTIATE_TEST_SUITE_P(
    Replies, SummaryReplyTest,
    ::testing::Values(
        ReplyCase{"Empty", Completion(""), false,
                  "[warning] autocompact: summary generation returned empty content (failure 2)"},
        ReplyCase{"ApiError", Completion("API Error: upstream failed, and here is a very long explanation"), false,
                  "[warning] autocompact: summary generation returned API error (failure 2): API Error: upstream "
                  "failed, and here is a very long explanation"},
        ReplyCase{"Thrown", FakeReply::Json(401, R"({"error":{"message":"bad key"}})"), false,
                  "[warning] autocompact: summary generation failed ("},
        ReplyCase{"LowerCasePromptTooLongIsASummary", Completion("prompt is too long: 5 tokens > 1"), true,
                  "autocompact: compacted 1 messages"},
        ReplyCase{"ApiErrorNotAtTheStart", Completion("Summary of the API Error we met"), true,
                  "autocompact: compacted 1 messages"}),
    [](const auto& info) { return info.param.name; });

// The log line of a thrown error puts the error in parentheses and then the failure count, so with
// a fresh counter it ends in "): 1".
TEST_F(AutoCompactTest, AThrownFailureNamesTheErrorFirst) {
  CompactAlways();
  server_.Enqueue(FakeReply::Json(401, R"({"error":{"message":"bad key"}})"));
  Compact({std::make_shared<UserMessage>("hi")});
  bool found = false;
  for (const auto& line : log_.Lines()) {
    // `rfind` with position 0 tests for a prefix. The length check comes before `size() - 4`,
    // which would wrap around on a shorter line.
    found = found || (line.rfind("[warning] autocompact: summary generation failed (", 0) == 0 &&
                      line.size() > 4 && line.substr(line.size() - 4) == "): 1");
  }
  EXPECT_TRUE(found) << ::testing::PrintToString(log_.Lines());
}

// Three failures reach the default limit. The skipped turn is not a failure itself, so the count
// stays at 3, and no reply is queued because none may be asked for.
TEST_F(AutoCompactTest, CircuitBreakerSkipsWithoutARequest) {
  CompactAlways();
  tracking_.consecutive_failures = 3;
  AutoCompactResult result = Compact({std::make_shared<UserMessage>("hi")});
  EXPECT_FALSE(result.compacted);
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(tracking_.consecutive_failures, 3);
  EXPECT_TRUE(log_.Contains(
      "[warning] autocompact: circuit breaker tripped after 3 consecutive failures - skipping this turn"));
}

// A conversation of `rounds` rounds after a first user message: each an assistant answer with its own id and
// `bytes` of text, then a user message.
MessageList Rounds(int rounds, size_t bytes) {
  // The result holds 2 * rounds + 1 messages: 13 for six rounds and 21 for ten.
  MessageList messages{std::make_shared<UserMessage>("start")};
  for (int i = 0; i < rounds; ++i) {
    auto answer = std::make_shared<AssistantMessage>(std::string(bytes, 'a'));
    // The ids differ so that the answers count as separate ones; the tests below rely on one group
    // per round when the oldest groups are dropped.
    answer->id = "t" + std::to_string(i);
    messages.push_back(answer);
    messages.push_back(std::make_shared<UserMessage>("next " + std::to_string(i)));
  }
  return messages;
}

// A summary input larger than the model's window is cut to its newest part before it is sent, so that a
// conversation of any size can be summarised: the oldest messages go until the rest and the summary fit (with the
// defaults, 118600 tokens less 8192 for the summary), a tool result whose call went goes with it, and the marker
// heads an input that would start with an answer.
TEST_F(AutoCompactTest, AnInputLargerThanTheWindowIsCutToItsNewestPart) {
  CompactAlways();
  // One assistant message with a tool call for each id, so two ids make parallel calls within a
  // single answer.
  const auto call = [](std::vector<std::string> ids) {
    std::vector<ContentBlock> blocks;
    for (const std::string& id : ids) blocks.push_back(ToolUseBlock{id, "Read", json{{"file_path", id}}});
    return std::make_shared<AssistantMessage>(std::move(blocks));
  };
  // Four bytes a token, the ratio of the estimate, so the cases can state their sizes in tokens.
  const auto result = [](const std::string& id, size_t tokens) {
    return std::make_shared<UserMessage>(id, std::string(tokens * 4, 'r'), false);
  };
  struct Case {
    const char* name;
    MessageList messages;
    std::vector<std::string> sent_roles;  // the summary request's messages after the system prompt
  };
  // The room is 118600 - 8192 = 110408 tokens. Two results of 80000 exceed it, so the first call
  // and its result go and the marker leads. Two results of 60000 also exceed it; the cut falls
  // between them, their shared call is lost and the second result goes too, leaving "go", which
  // needs no marker. One result of 100000 fits and nothing is cut.
  const Case cases[] = {
      {"cut before a call",
       {std::make_shared<UserMessage>("start"), call({"c0"}), result("c0", 80000), call({"c1"}), result("c1", 80000),
        std::make_shared<UserMessage>("go")},
       {"user", "assistant", "tool", "user", "user"}},
      {"cut between the results of one call",
       {std::make_shared<UserMessage>("start"), call({"c0", "c1"}), result("c0", 60000), result("c1", 60000),
        std::make_shared<UserMessage>("go")},
       {"user", "user"}},
      {"fits",
       {std::make_shared<UserMessage>("start"), call({"c0"}), result("c0", 100000), std::make_shared<UserMessage>("go")},
       {"user", "assistant", "tool", "user", "user"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server is shared by the cases, so the count before the call is the index of the request
    // this case makes.
    const size_t request = server_.request_count();
    server_.Enqueue(Completion("<summary>s</summary>"));
    AutoCompactResult compacted = Compact(c.messages);
    ASSERT_TRUE(compacted.compacted);
    // The count covers the whole conversation, including messages cut from the request, because
    // the summary replaces them all the same.
    EXPECT_EQ(compacted.compaction->summarized_message_count, static_cast<int32_t>(c.messages.size()));
    const json sent = SentMessages(request);
    std::vector<std::string> roles;
    for (const json& message : sent) roles.push_back(message.at("role"));
    EXPECT_EQ(roles, c.sent_roles);
    EXPECT_EQ(sent.back().at("content"), BuildSummaryInstruction());
    EXPECT_EQ(sent[sent.size() - 2].at("content"), "go");
    // The first and the last case send the same five roles; the name tells them apart, as only the
    // first begins with the marker.
    if (roles.size() == 5 && std::string(c.name) != "fits") {
      EXPECT_EQ(sent[0].at("content"), "[earlier conversation truncated for compaction retry]");
    }
    // 110408 tokens at 4 bytes are 441632 bytes; the further 16 KiB allow for the instruction, the
    // system prompt and the JSON around the texts.
    EXPECT_LE(server_.Requests().at(request).body.size(), 4u * (118600u - 8192u) + 16u * 1024u);
  }
}

// The provider's figures decide how much to drop: 250000 - 200000 leaves 50000 to cover. Going
// from the oldest group on, the sum is 5, then 20013, 40021 and 60029, so it takes four groups,
// which are 7 of the 13 messages.
TEST_F(AutoCompactTest, PromptTooLongDropsTheOldestGroupsToCoverTheGap) {
  CompactAlways();
  // With the default window these roughly 120000 tokens would exceed the 110408 available and be
  // cut before the first request, which would spoil the count of groups.
  model_.context_window = 1000000;  // the input fits by the estimate; the provider counts otherwise
  server_.Enqueue(Completion("Prompt is too long: 250000 tokens > 200000 maximum"));
  server_.Enqueue(Completion("<summary>short</summary>"));
  // Groups: ["start"], then one per round of about 20000 tokens each.
  MessageList messages = Rounds(6, 80000);

  AutoCompactResult result = Compact(messages);

  ASSERT_TRUE(result.compacted);
  ASSERT_EQ(server_.request_count(), 2u);
  EXPECT_EQ(SentMessages(0).size(), 14u);  // 13 messages and the instruction
  // The first group (5 tokens) and three rounds (20000 + 8 tokens each) cover 50000; the next request starts
  // with a marker, since its first message is an answer.
  const json retry = SentMessages(1);
  // The marker, the three remaining rounds of two messages each, and the instruction: 1 + 6 + 1.
  ASSERT_EQ(retry.size(), 8u);
  EXPECT_EQ(retry[0], (json{{"role", "user"}, {"content", "[earlier conversation truncated for compaction retry]"}}));
  EXPECT_EQ(retry[1].at("role"), "assistant");
  EXPECT_EQ(retry[2].at("content"), "next 3");
  EXPECT_EQ(retry[7].at("content"), BuildSummaryInstruction());
  // The logged number is the net change in length: seven messages go and the marker is added, so
  // 14 becomes 8.
  EXPECT_TRUE(log_.Contains("[warning] autocompact: prompt-too-long, retry 1/3 (dropped 6 messages)"));
  // The compaction still reports the whole input.
  EXPECT_EQ(result.compaction->summarized_message_count, 13);
}

// Without figures a fifth of the groups is dropped, rounded down: 11 / 5 gives 2, then 9 / 5 gives
// 1. Both retries log 2 messages although they drop a different number of groups, since the first
// adds a marker and the second merely replaces it.
TEST_F(AutoCompactTest, PromptTooLongWithoutFiguresDropsAFifthOfTheGroups) {
  CompactAlways();
  server_.Enqueue(Completion("Prompt is too long"));
  server_.Enqueue(Completion("Prompt is too long"));
  server_.Enqueue(Completion("ok"));
  MessageList messages = Rounds(10, 10);  // 11 groups

  ASSERT_TRUE(Compact(messages).compacted);

  ASSERT_EQ(server_.request_count(), 3u);
  // 11 groups: 2 dropped ("start" and round 0); the marker leads.
  const json first_retry = SentMessages(1);
  EXPECT_EQ(first_retry.size(), 1u + 18u + 1u);
  EXPECT_EQ(first_retry[0].at("content"), "[earlier conversation truncated for compaction retry]");
  EXPECT_EQ(first_retry[2].at("content"), "next 1");
  EXPECT_TRUE(log_.Contains("retry 1/3 (dropped 2 messages)"));  // 22 before, 20 after
  // The marker is set aside before grouping again: 9 groups, 1 dropped, and a new marker.
  const json second_retry = SentMessages(2);
  EXPECT_EQ(second_retry.size(), 1u + 16u + 1u);
  EXPECT_EQ(second_retry[2].at("content"), "next 2");
  EXPECT_TRUE(log_.Contains("retry 2/3 (dropped 2 messages)"));
}

// Four replies are the first attempt and three retries. The groups shrink from 11 to 9, 8 and 7,
// so there is still something to cut when the limit on retries ends it. The whole sequence counts
// as one failure.
TEST_F(AutoCompactTest, PromptTooLongGivesUpAfterThreeRetries) {
  CompactAlways();
  for (int i = 0; i < 4; ++i) server_.Enqueue(Completion("Prompt is too long"));
  MessageList messages = Rounds(10, 10);

  AutoCompactResult result = Compact(messages);

  EXPECT_FALSE(result.compacted);
  EXPECT_EQ(server_.request_count(), 4u);
  EXPECT_EQ(tracking_.consecutive_failures, 1);
  EXPECT_TRUE(log_.Contains("retry 3/3"));
  EXPECT_TRUE(log_.Contains("[warning] autocompact: prompt-too-long after 3 retries, giving up (failure 1)"));
}

// Two user messages without an answer between them form a single group. Dropping it would leave
// nothing to summarise, so the attempt ends at once as a failure, without a retry.
TEST_F(AutoCompactTest, PromptTooLongWithOneGroupCannotBeCut) {
  CompactAlways();
  server_.Enqueue(Completion("Prompt is too long: 9 tokens > 1"));
  AutoCompactResult result = Compact({std::make_shared<UserMessage>("a"), std::make_shared<UserMessage>("b")});
  EXPECT_FALSE(result.compacted);
  EXPECT_EQ(server_.request_count(), 1u);
  EXPECT_TRUE(log_.Contains("[warning] autocompact: prompt-too-long, cannot truncate further (failure 1)"));
}

// The gap of 899999 tokens is far larger than the conversation, so covering it would take every
// group. The last one stays regardless, giving marker, answer, user message and instruction.
TEST_F(AutoCompactTest, PromptTooLongKeepsAtLeastTheLastGroup) {
  CompactAlways();
  server_.Enqueue(Completion("Prompt is too long: 900000 tokens > 1"));
  server_.Enqueue(Completion("ok"));
  ASSERT_TRUE(Compact(Rounds(3, 10)).compacted);
  // Everything but the last round goes; the instruction is in that round.
  const json retry = SentMessages(1);
  ASSERT_EQ(retry.size(), 4u);
  EXPECT_EQ(retry[0].at("content"), "[earlier conversation truncated for compaction retry]");
  EXPECT_EQ(retry[2].at("content"), "next 2");
}

TEST(PromptTooLongTokenGapTest, ReadsTheTwoFigures) {
  struct Case {
    std::string reply;
    std::optional<int64_t> gap;
  };
  // Case and the kind of whitespace do not matter, and a mention without figures does not end the
  // search, so the later "12 tokens > 2" is found. A first figure equal to or below the second
  // gives nothing, as does one too large for 64 bits. The last row's gap of 2000000000 comes from
  // figures of which one is beyond 32 bits.
  const Case cases[] = {
      {"Prompt is too long: 250000 tokens > 200000 maximum", 50000},
      {"prompt is too long (250000 token>200000)", 50000},
      {"PROMPT IS TOO LONG:\t250000\nTOKENS\t>\n200000", 50000},
      {"Prompt is too long: 200000 tokens > 250000", std::nullopt},  // not over
      {"Prompt is too long: 200000 tokens > 200000", std::nullopt},
      {"Prompt is too long", std::nullopt},
      {"Prompt is too long: 250000 words > 200000", std::nullopt},
      {"Prompt is too long: 250000 tokens >", std::nullopt},
      {"Error. prompt is too long; see docs. Prompt is too long: 12 tokens > 2", 10},
      {"Prompt is too long: 99999999999999999999999 tokens > 1", std::nullopt},  // no such count
      {"Prompt is too long: 3000000000 tokens > 1000000000", 2000000000},
  };
  for (const auto& c : cases) EXPECT_EQ(PromptTooLongTokenGap(c.reply), c.gap) << c.reply;
}

TEST(FormatCompactSummaryTest, KeepsOnlyTheSummary) {
  struct Case {
    std::string reply;
    std::string formatted;
  };
  // Text in a summary that looks like a regex replacement pattern, such as $1 or $&, must come
  // through literally. Analysis blocks are matched one at a time, so "kept" between two of them
  // survives. With several summary blocks each is replaced by the text of the first. A tag that is
  // never closed stays as plain text.
  const Case cases[] = {
      {"<analysis>a\nb</analysis>\n<summary>\n  The fee is $1,000 and $2.\n</summary>",
       "Summary:\nThe fee is $1,000 and $2."},
      {"<summary>$1 $& $$ \\1 $<name></summary>", "Summary:\n$1 $& $$ \\1 $<name>"},
      {"Intro\n\n\n\n<summary>x</summary>\n\n\nOutro  ", "Intro\n\nSummary:\nx\n\nOutro"},
      {"<summary>first</summary> and <summary>second</summary>", "Summary:\nfirst and Summary:\nfirst"},
      {"<analysis>one</analysis>kept<analysis>two</analysis>", "kept"},
      {"<analysis>only</analysis>", ""},
      {"plain text\n\n\n\nwith gaps\r\n", "plain text\n\nwith gaps"},
      {"<summary>never closed", "<summary>never closed"},
      {"<analysis>never closed", "<analysis>never closed"},
      {"<summary>\t\r\n</summary>", "Summary:"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCompactSummary(c.reply), c.formatted) << c.reply;
}

// The subtype decides, not the message type alone: a system message of another boundary kind is
// rejected, and so is a null pointer.
TEST(CompactBoundaryTest, IsRecognisedOnlyAsASystemMessage) {
  auto boundary = CreateCompactBoundaryMessage(10, 2, 5, 0);
  EXPECT_TRUE(IsCompactBoundaryMessage(boundary));
  EXPECT_FALSE(IsCompactBoundaryMessage(nullptr));
  auto other = std::make_shared<SystemMessage>();
  other->subtype = "microcompact_boundary";
  EXPECT_FALSE(IsCompactBoundaryMessage(other));
  // The transcript line of a boundary.
  EXPECT_EQ(boundary->ToJsonl().at("metadata"), (json{{"pre_compact_token_count", 10},
                                                      {"post_compact_token_count", 2},
                                                      {"summarized_message_count", 5},
                                                      {"retained_message_count", 0}}));
}

// The last boundary wins over earlier ones and is itself part of the result, so the model still
// sees where the conversation was compacted. The comparisons are by pointer.
TEST(CompactBoundaryTest, MessagesAfterTheLastBoundary) {
  auto a = std::make_shared<UserMessage>("a");
  auto first = CreateCompactBoundaryMessage(1, 1, 1, 0);
  auto b = std::make_shared<UserMessage>("b");
  auto second = CreateCompactBoundaryMessage(2, 2, 2, 0);
  auto c = std::make_shared<UserMessage>("c");
  EXPECT_EQ(GetMessagesAfterCompactBoundary({a, first, b, second, c}), (MessageList{second, c}));
  EXPECT_EQ(GetMessagesAfterCompactBoundary({a, b}), (MessageList{a, b}));
  EXPECT_EQ(GetMessagesAfterCompactBoundary({a, second}), (MessageList{second}));
  EXPECT_TRUE(GetMessagesAfterCompactBoundary({}).empty());
}

// The overflow retry on a request of `count` messages, those at `results` being tool results.
struct OverflowCase {
  // Messages in the request before the retry.
  size_t count;
  std::vector<size_t> results;
  // Indexes into the original list, in order; the notice that is put in front is not among them.
  std::vector<size_t> kept;
};

TEST(OverflowRetryTest, KeepsTheNewerHalfWithoutALeadingToolResult) {
  // Half the messages are kept, rounded down, but no fewer than two while there are that many: 11
  // keeps 5, and 3 keeps 2. If the kept part begins with tool results, the start moves past them,
  // since their calls were cut off: with results at 5 and 6 of ten it moves from 5 to 7.
  const OverflowCase cases[] = {
      {10, {}, {5, 6, 7, 8, 9}},
      {10, {5, 6}, {7, 8, 9}},
      {10, {4, 6}, {5, 6, 7, 8, 9}},  // a result inside the kept part stays
      {3, {}, {1, 2}},
      {2, {}, {0, 1}},
      {1, {}, {0}},
      {0, {}, {}},
      {4, {2, 3}, {}},  // only results remain: none kept
      {11, {}, {6, 7, 8, 9, 10}},
  };
  for (const auto& c : cases) {
    MessageList messages;
    for (size_t i = 0; i < c.count; ++i) {
      // The position is put into the call id or the text, which makes each message recognisable.
      const bool result = std::find(c.results.begin(), c.results.end(), i) != c.results.end();
      messages.push_back(result ? std::make_shared<UserMessage>("c" + std::to_string(i), "r", false)
                                : std::make_shared<UserMessage>("m" + std::to_string(i)));
    }
    ChatCompletionRequest request;
    request.messages = messages;
    request.system_prompt = "sys";
    request.model = "m1";
    int32_t attempts = 0;
    SCOPED_TRACE(c.count);

    // A null logger and an empty prefix are accepted here too.
    ASSERT_TRUE(handle_overflow_compaction_retry(ProviderErrorKind::ContextOverflow, attempts, request, nullptr, ""));

    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(request.system_prompt, "sys");
    EXPECT_EQ(request.model, "m1");
    // One more than the kept messages for the notice, which is there even when nothing else
    // remains.
    ASSERT_EQ(request.messages.size(), c.kept.size() + 1);
    auto* notice = dynamic_cast<SystemMessage*>(request.messages[0].get());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->subtype, "informational");
    EXPECT_EQ(notice->level, "warning");
    EXPECT_EQ(notice->content, "[Context overflow recovery: older messages removed.]");
    EXPECT_FALSE(notice->ToTranscriptJsonl().contains("metadata"));
    // The kept messages are the original objects, so what they contain is carried over unchanged.
    for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(request.messages[i + 1], messages[c.kept[i]]) << i;
  }
}

TEST(OverflowRetryTest, RetriesOnlyContextOverflowThreeTimes) {
  testing::LogCapture log;
  ChatCompletionRequest request;
  request.messages = {std::make_shared<UserMessage>("a")};
  int32_t attempts = 0;
  // Another kind of error neither uses up an attempt nor touches the request.
  EXPECT_FALSE(handle_overflow_compaction_retry(ProviderErrorKind::ServerError, attempts, request, log.logger(),
                                                "Streaming "));
  EXPECT_EQ(attempts, 0);
  EXPECT_EQ(request.messages.size(), 1u);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(handle_overflow_compaction_retry(ProviderErrorKind::ContextOverflow, attempts, request, log.logger(),
                                                 "Streaming "));
    EXPECT_EQ(attempts, i);
  }
  // The fourth overflow must be refused before any shortening, so the size after the third retry
  // has to stay.
  const size_t size = request.messages.size();
  EXPECT_FALSE(handle_overflow_compaction_retry(ProviderErrorKind::ContextOverflow, attempts, request, log.logger(),
                                                "Streaming "));
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(request.messages.size(), size);
  // The prefix is joined directly to the rest of the line, which is why callers pass it with its
  // trailing space.
  EXPECT_TRUE(log.Contains("[warning] Streaming context overflow (attempt 3/3), compacting and retrying"));
}

// Auto-compaction and the overflow retry as the loop runs them.
class CompactionLoopTest : public AgentLoopFixture {
 protected:
  // The model compacts at any size, unless `threshold` says otherwise.
  void UseModel(std::optional<int32_t> threshold = 0, int32_t context_window = 128000) {
    ModelDefinition model;
    // No value means the configured 85 percent, which keeps short conversations from compacting.
    model.auto_compact_threshold_percent = threshold;
    model.context_window = context_window;
    SetModel(model);
  }

  std::string WriteWorkFile(const std::string& name, const std::string& content) {
    const auto path = dir_ / "work" / name;
    // Binary mode keeps line endings as given, so the restored text can be compared exactly.
    std::ofstream(path, std::ios::binary) << content;
    // The key under which the loop's read state knows the file, so the result can be compared with
    // its entries and with the path in a restored call.
    return file_tool::FileReadStateKey(path);
  }

  void ReadWith(AgentLoop& loop, const std::string& path) {
    ToolRegistry::ToolContext context;
    // Runs the Read tool outside a turn but with the loop's own read state, so the file counts as
    // read in this conversation without any request to the server.
    context.file_read_state = loop.file_read_state();
    tools_->ExecuteTool(context, "Read", json{{"file_path", path}});
  }

  // A streamed turn that ends in a tool call, which makes the loop run the tool and go on to
  // another turn.
  static FakeReply ReadCall(const std::string& id, const std::string& path) {
    return FakeReply::Stream()
        .Event(ChatChunkJson::ToolCall(0, id, "Read", json{{"file_path", path}}.dump()))
        .Event(ChatChunkJson::Finish("tool_calls"))
        .Event(ChatChunkJson::Usage(10, 2))
        .Done();
  }

  // The reason the loop gives for each streamed request, in order. Summary requests are blocking
  // and do not appear here.
  static std::vector<std::string> Transitions(const EventRecorder& events) {
    std::vector<std::string> transitions;
    for (const auto& start : events.OfKind("stream_request_start")) transitions.push_back(start.at("transition"));
    return transitions;
  }
};

// Seven files are read, old.txt first and brief.txt last, and five are restored, beginning with
// the latest. That lets the test check both the order and which file falls out.
TEST_F(CompactionLoopTest, ACompactionIsStoredAnnouncedAndSentInPlaceOfTheHistory) {
  UseModel();
  auto loop = MakeLoop();
  const std::string remembered = WriteWorkFile("brief.txt", "the brief");
  const std::string forgotten = WriteWorkFile("old.txt", "old");
  ReadWith(*loop, forgotten);
  for (int i = 0; i < 5; ++i) ReadWith(*loop, WriteWorkFile("f" + std::to_string(i) + ".txt", "x"));
  ReadWith(*loop, remembered);
  // The summary is asked for before the turn's own request, so its reply has to be queued first.
  server_.Enqueue(Completion("<summary>We drafted the brief.</summary>"));
  server_.Enqueue(testing::TextReply({"done"}));
  EventRecorder events;

  AgentResponse response = Run(*loop, "go", events);

  ASSERT_EQ(response.outcome, "completed");
  std::vector<std::string> expected_trace = {"message_start", "message:compact_boundary"};
  for (int i = 0; i < 11; ++i) expected_trace.push_back("message:compact_summary");  // summary, 5 restored pairs
  for (const char* rest : {"stream_request_start", "text_delta", "message:assistant_final", "message_end:completed"}) {
    expected_trace.push_back(rest);
  }
  EXPECT_EQ(events.Trace(), expected_trace);
  const json start = events.OfKind("stream_request_start").at(0);
  // The first request of a call is normally announced as "initial"; a compaction before it takes
  // that place.
  EXPECT_EQ(start.at("transition"), "auto_compact");
  EXPECT_EQ(start.at("turn_count"), 1);

  // The summary request went out first, blocking; the turn's request holds only the compacted conversation.
  ASSERT_EQ(server_.request_count(), 2u);
  EXPECT_FALSE(server_.Requests()[0].JsonBody().contains("stream"));
  const json sent = server_.Requests()[1].JsonBody().at("messages");
  // System prompt, then boundary and summary, then five restored pairs of a call and its result:
  // 13 messages. The input "go" is now covered by the summary and not sent again.
  ASSERT_EQ(sent.size(), 1u + 2u + 10u);
  EXPECT_EQ(sent[1], (json{{"role", "system"}, {"content", "Conversation compacted"}}));
  EXPECT_EQ(sent[2], (json{{"role", "user"}, {"content", kLead + "\n\nSummary:\nWe drafted the brief.\n\n" + kClosing}}));
  EXPECT_EQ(sent[3].at("tool_calls").at(0).at("function").at("arguments"),
            json({{"file_path", remembered}, {"offset", 1}}).dump());
  EXPECT_EQ(sent[4].at("role"), "tool");
  EXPECT_EQ(sent[4].at("content"), json::parse(R"([{"type":"text","text":"     1\tthe brief"}])"));

  // The transcript keeps the input, then the compacted conversation with the call's ids.
  const std::string conversation_id = events.OfKind("message_start")[0].at("conversation_id");
  auto history = sessions_->GetHistory(session_id_, -1);
  // The input, then the 12 compacted messages (boundary, summary and ten restored), then the final
  // answer. The input stays stored although it is no longer sent.
  ASSERT_EQ(history.size(), 1u + 12u + 1u);
  EXPECT_TRUE(IsCompactBoundaryMessage(history[1]));
  EXPECT_EQ(history[1]->prompt_id, conversation_id);
  auto* summary = dynamic_cast<UserMessage*>(history[2].get());
  ASSERT_NE(summary, nullptr);
  EXPECT_TRUE(summary->is_compact_summary);
  EXPECT_TRUE(summary->is_visible_in_transcript_only);
  const json boundary_event = events.OfKind("message").at(0).at("message");
  EXPECT_EQ(boundary_event.at("metadata").at("summarized_message_count"), 1);
  EXPECT_TRUE(log_.Contains("[info] autocompact applied: "));
  EXPECT_TRUE(log_.Contains("tokens (1 messages summarized)"));

  // Only the restored files count as read now.
  std::vector<std::string> still_read;
  // A file whose content is no longer in the conversation must not pass as read, so the read state
  // has to shrink along with it.
  for (const auto& entry : file_tool::SnapshotFileReadState(loop->file_read_state())) {
    still_read.push_back(entry.path.string());
  }
  EXPECT_EQ(still_read.size(), 5u);
  EXPECT_EQ(std::count(still_read.begin(), still_read.end(), forgotten), 0);
  EXPECT_EQ(std::count(still_read.begin(), still_read.end(), remembered), 1);

  // The next call sends what follows the boundary, not the history before it.
  UseModel(std::nullopt);
  server_.Enqueue(testing::TextReply({"again"}));
  EventRecorder next;
  Run(*loop, "more", next);
  const json later = server_.Requests()[2].JsonBody().at("messages");
  EXPECT_EQ(later[1].at("content"), "Conversation compacted");
  EXPECT_EQ(later.back().at("content"), "more");
  // System prompt, the 12 compacted messages, the answer "done" and the new input "more": 15.
  EXPECT_EQ(later.size(), 1u + 12u + 2u);
  EXPECT_EQ(Transitions(next), std::vector<std::string>{"initial"});
}

TEST_F(CompactionLoopTest, ThreeFailedSummariesOpenTheBreakerForTheRestOfTheCall) {
  UseModel();
  const std::string path = WriteWorkFile("a.txt", "a");
  // Each of the three turns takes two replies: an empty summary, which counts as a failure, and a
  // tool call that leads to the next turn.
  for (int turn = 0; turn < 3; ++turn) {
    server_.Enqueue(Completion(""));
    server_.Enqueue(ReadCall("c" + std::to_string(turn), path));
  }
  server_.Enqueue(testing::TextReply({"done"}));
  auto loop = MakeLoop();
  EventRecorder events;

  AgentResponse response = Run(*loop, "go", events);

  EXPECT_EQ(response.outcome, "completed");
  // Three turns of two requests and a fourth with the turn's request alone: 3 * 2 + 1 = 7.
  EXPECT_EQ(server_.request_count(), 7u);  // no summary request in the fourth turn
  EXPECT_EQ(Transitions(events), (std::vector<std::string>{"initial", "next_turn", "next_turn", "next_turn"}));
  EXPECT_TRUE(log_.Contains("summary generation returned empty content (failure 3)"));
  size_t breaker_lines = 0;
  for (const auto& line : log_.Lines()) {
    if (line.find("circuit breaker tripped after 3 consecutive failures") != std::string::npos) ++breaker_lines;
  }
  EXPECT_EQ(breaker_lines, 1u);

  // The next message starts with a closed breaker.
  server_.Enqueue(Completion("<summary>ok</summary>"));
  server_.Enqueue(testing::TextReply({"fine"}));
  EventRecorder next;
  Run(*loop, "again", next);
  EXPECT_EQ(server_.request_count(), 9u);
  EXPECT_EQ(Transitions(next), std::vector<std::string>{"auto_compact"});
}

// The limit is inclusive: 6495 + 5 reaches 6500 and the turn ends before its request, while 6494 +
// 5 = 6499 goes ahead. The threshold of 0 makes each case try a summary first, whose failure must
// not lift the limit.
TEST_F(CompactionLoopTest, AFailedSummaryLeavesTheBlockingLimitInForce) {
  // Window 10000: effective 9500, hard limit 6500.
  struct Case {
    uint32_t reported_input;  // the estimate is this plus 5 for the new input "go"
    std::string outcome;
  };
  const Case cases[] = {{6495, "blocking_limit"}, {6494, "completed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported_input);
    UseModel(0, 10000);
    auto earlier = std::make_shared<AssistantMessage>(std::string("earlier"));
    earlier->usage = TokenUsage{c.reported_input, 1, c.reported_input + 1, 0};
    // The session is kept from case to case; the newest reported usage is the one that sets the
    // estimate.
    sessions_->AppendMessage(session_id_, earlier);
    const size_t before = server_.request_count();
    server_.Enqueue(Completion("API Error: busy"));
    // Queued only when it will be used, since a leftover reply would be served to the next case's
    // summary request.
    if (c.outcome == "completed") server_.Enqueue(testing::TextReply({"ok"}));
    auto loop = MakeLoop();
    EventRecorder events;

    AgentResponse response = Run(*loop, "go", events);

    EXPECT_EQ(response.outcome, c.outcome);
    // One request is the failed summary; the second is the turn's own and is made only below the
    // limit.
    EXPECT_EQ(server_.request_count() - before, c.outcome == "completed" ? 2u : 1u);
    if (c.outcome == "blocking_limit") {
      EXPECT_EQ(events.OfKind("message_end").at(0).at("token_count"), 6500);
    }
  }
}

// Whatever a session holds, its next turn works: a history of ten thousand calls and their results, or of one
// answer with calls of many megabytes, is summarised from its newest part that fits the window, and the turn's own
// request carries the summary.
TEST_F(CompactionLoopTest, AHistoryOfAnySizeIsSummarisedWithinTheWindowAndTheTurnGoesOn) {
  struct Case {
    const char* name;
    int calls;
    size_t argument_bytes;
  };
  // Two ways of being too large: a great many small calls, and two calls of a mebibyte each, which
  // at 4 bytes a token come to more than 524288 tokens in a single message. The second cannot be
  // solved by dropping other messages.
  const Case cases[] = {{"ten thousand calls", 10000, 16}, {"calls of a megabyte", 2, 1024 * 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A session of its own for each case, so the earlier history does not add to the size.
    session_id_ = sessions_->CreateSession(c.name, dir_ / "work").id;
    // The default threshold applies, so it is the size of the history that sets off the
    // compaction.
    UseModel(std::nullopt);
    sessions_->AppendMessage(session_id_, std::make_shared<UserMessage>("do everything"));
    std::vector<ContentBlock> calls;
    for (int i = 0; i < c.calls; ++i) {
      calls.push_back(ToolUseBlock{"call_" + std::to_string(i), "Bash",
                                   json{{"command", "echo " + std::string(c.argument_bytes, 'x')}}});
    }
    sessions_->AppendMessage(session_id_, std::make_shared<AssistantMessage>(std::move(calls)));
    std::vector<ContentBlock> results;
    for (int i = 0; i < c.calls; ++i) {
      // The results sit together in one user message, matching the calls by id, so the history is
      // complete as a sequence of calls and results.
      results.push_back(ToolResultBlock{"call_" + std::to_string(i), {TextBlock{"Error: interrupted"}}, true});
    }
    sessions_->AppendMessage(session_id_, std::make_shared<UserMessage>(std::move(results)));
    const size_t before = server_.request_count();
    server_.Enqueue(Completion("<summary>Many commands were asked for.</summary>"));
    server_.Enqueue(testing::TextReply({"carrying on"}));
    auto loop = MakeLoop();
    EventRecorder events;

    AgentResponse response = Run(*loop, "go on", events);

    ASSERT_EQ(response.outcome, "completed");
    ASSERT_NE(response.message, nullptr);
    EXPECT_EQ(response.message->text(), "carrying on");
    // One summary request and one for the turn: the input has to fit at the first attempt, without
    // retries.
    ASSERT_EQ(server_.request_count(), before + 2);
    // 4 bytes a token: the summary request's text fits the effective window of 121600 tokens.
    EXPECT_LE(server_.Requests()[before].body.size(), 4u * 121600u);
    // A history of megabytes would break this bound by far, so the turn's request must carry the
    // summary in its place.
    EXPECT_LT(server_.Requests()[before + 1].body.size(), 64u * 1024u);
    EXPECT_EQ(Transitions(events), std::vector<std::string>{"auto_compact"});
  }
}

TEST_F(CompactionLoopTest, OverflowRetryStartsAfterTheToolResults) {
  // With the default threshold auto-compaction stays out of the way, and the provider's error
  // alone causes the shortening.
  UseModel(std::nullopt);
  sessions_->AppendMessage(session_id_, std::make_shared<UserMessage>("first"));
  sessions_->AppendMessage(
      session_id_, std::make_shared<AssistantMessage>(std::vector<ContentBlock>{
                       ToolUseBlock{"c1", "Read", json{{"file_path", "a"}}},
                       ToolUseBlock{"c2", "Read", json{{"file_path", "b"}}}}));
  sessions_->AppendMessage(session_id_, std::make_shared<UserMessage>("c1", "A", false));
  sessions_->AppendMessage(session_id_, std::make_shared<UserMessage>("c2", "B", false));
  sessions_->AppendMessage(session_id_, std::make_shared<AssistantMessage>(std::string("answer")));
  // The provider's refusal is recognised as a context overflow and retried with fewer messages
  // instead of ending the call.
  server_.Enqueue(FakeReply::Json(400, R"({"error":{"message":"maximum context length exceeded"}})"));
  server_.Enqueue(testing::TextReply({"ok"}));
  auto loop = MakeLoop();
  EventRecorder events;

  AgentResponse response = Run(*loop, "go", events);

  EXPECT_EQ(response.outcome, "completed");
  EXPECT_EQ(Transitions(events), (std::vector<std::string>{"initial", "context_overflow_retry"}));
  const auto starts = events.OfKind("stream_request_start");
  // The retry repeats the same turn, so the turn count stays at 1.
  EXPECT_EQ(starts.at(1).at("turn_count"), 1);
  // Six messages, keep three: the third from the end is a tool result, so the kept part starts after it.
  const json retried = server_.Requests().at(1).JsonBody().at("messages");
  ASSERT_EQ(retried.size(), 4u);
  EXPECT_EQ(retried[1], (json{{"role", "system"}, {"content", "[Context overflow recovery: older messages removed.]"}}));
  EXPECT_EQ(retried[2], (json{{"role", "assistant"}, {"content", "answer"}}));
  EXPECT_EQ(retried[3], (json{{"role", "user"}, {"content", "go"}}));
  EXPECT_TRUE(log_.Contains("[warning] Streaming context overflow (attempt 1/3), compacting and retrying"));
  // The notice is not stored.
  for (const auto& message : sessions_->GetHistory(session_id_, -1)) {
    EXPECT_EQ(message->text().find("Context overflow recovery"), std::string::npos);
  }
}

}  // namespace
}  // namespace borvik
