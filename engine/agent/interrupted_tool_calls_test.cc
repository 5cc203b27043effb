/*
 * Tests that tool calls without a stored result get an error result in the right place. The table
 * test turns each resulting list into a short string and compares that, so order and kind are
 * checked at once. The next test checks that stored messages are shared and not altered, and the
 * last sends a history with an open call through the agent loop and looks at the request, the log
 * and the session store.
 */
#include "agent/interrupted_tool_calls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "agent/loop_test_fixture.h"

namespace borvik {
namespace {

using nlohmann::json;
using Messages = std::vector<std::shared_ptr<Message>>;

// A short picture of a message list: "A(a,b)" an assistant with tool calls, "R(a)" a stored result, "E(a)" an
// interrupted-call result put in, "U" any other message.
std::string Picture(const Messages& messages) {
  std::string picture;
  for (const auto& message : messages) {
    if (!picture.empty()) picture += ' ';
    // A null message or one without content is drawn as "U" before anything reads its blocks.
    if (!message || !message->content_ptr()) {
      picture += "U";
      continue;
    }
    std::string ids;
    bool call = false;
    bool interrupted = false;
    for (const ContentBlock& block : *message->content_ptr()) {
      if (const auto* use = std::get_if<ToolUseBlock>(&block)) {
        // The comma goes only between ids. A call with an empty id adds nothing to the list, so
        // the separate flag is what makes it show as "A()".
        ids += (ids.empty() ? "" : ",") + use->id;
        call = true;
      } else if (const auto* result = std::get_if<ToolResultBlock>(&block)) {
        ids += (ids.empty() ? "" : ",") + result->tool_use_id;
        // Both the error flag and the exact text are needed for "E"; a tool's own error would be
        // drawn as "R". With several results in one message the last one decides.
        interrupted = result->is_error && tool_result_text(*result) == kInterruptedToolResultText;
      }
    }
    const bool result = message->has_tool_result();
    picture += !call && !result ? "U" : std::string(call ? "A" : interrupted ? "E" : "R") + "(" + ids + ")";
  }
  return picture;
}

// The order of `ids` is the call order that the results are later sorted into. The leading text
// block shows that calls are found behind other content.
std::shared_ptr<Message> ReadCalls(const std::vector<std::string>& ids) {
  std::vector<ContentBlock> content{TextBlock{"let me look"}};
  for (const std::string& id : ids) content.emplace_back(ToolUseBlock{id, "Read", json::object()});
  return std::make_shared<AssistantMessage>(std::move(content));
}

// The false marks a result without error, so it is drawn as "R".
std::shared_ptr<Message> DoneResult(const std::string& id) { return std::make_shared<UserMessage>(id, "done", false); }

std::shared_ptr<Message> User() { return std::make_shared<UserMessage>("next question"); }

// Each case gives a history and the picture expected after answering. For calls a, b, c with
// results stored as c, a: before R(c) the calls a and b are due, a has a result further on and is
// skipped, b gets E(b); R(a) then follows where it was stored.
TEST(AnswerInterruptedToolCallsTest, MissingResultsArePutWhereTheyBelong) {
  struct Case {
    const char* name;
    Messages messages;
    std::string expected;
  };
  // This message carries no tool result, so it ends the run of results after the assistant
  // message. The later R(a) is out of reach and the call gets an E(a) of its own.
  auto listing = std::make_shared<AttachmentMessage>();
  listing->attachment_type = "skill_listing";
  const std::vector<Case> cases = {
      {"complete history", {User(), ReadCalls({"a", "b"}), DoneResult("a"), DoneResult("b"), User()}, "U A(a,b) R(a) R(b) U"},
      {"killed before any result", {User(), ReadCalls({"a", "b"}), User()}, "U A(a,b) E(a) E(b) U"},
      {"the middle one lost", {ReadCalls({"a", "b", "c"}), DoneResult("a"), DoneResult("c"), User()},
       "A(a,b,c) R(a) E(b) R(c) U"},
      {"results stored out of call order", {ReadCalls({"a", "b", "c"}), DoneResult("c"), DoneResult("a")},
       "A(a,b,c) E(b) R(c) R(a)"},
      {"the last message of the history", {User(), ReadCalls({"a"})}, "U A(a) E(a)"},
      {"a result after another message is not this call's", {ReadCalls({"a"}), listing, DoneResult("a")}, "A(a) E(a) U R(a)"},
      {"an id used again in a later answer", {ReadCalls({"a"}), DoneResult("a"), ReadCalls({"a"}), User()},
       "A(a) R(a) A(a) E(a) U"},
      {"a call without an id is left alone", {ReadCalls({""}), User()}, "A() U"},
  };
  for (const Case& c : cases) {
    const AnsweredToolCalls answered = AnswerInterruptedToolCalls(c.messages);
    EXPECT_EQ(Picture(answered.messages), c.expected) << c.name;
    size_t put_in = 0;
    for (const auto& message : answered.messages) {
      // A message that is none of the input pointers must have been put in, so the reported number
      // is checked against the list itself.
      bool stored = false;
      for (const auto& original : c.messages) stored = stored || original == message;
      if (!stored) ++put_in;
    }
    EXPECT_EQ(answered.answered, put_in) << c.name;
  }
}

// Only b has a result. The answer for a belongs before it, which moves the stored result from
// index 2 to index 3.
TEST(AnswerInterruptedToolCallsTest, StoredMessagesAreSharedUnchanged) {
  const Messages history{User(), ReadCalls({"a", "b"}), DoneResult("b")};
  // Equal pointers would not reveal an edit in place, so the serialized form is compared before
  // and after as well.
  const std::string before = history[1]->ToJsonl().dump() + history[2]->ToJsonl().dump();
  const AnsweredToolCalls answered = AnswerInterruptedToolCalls(history);
  ASSERT_EQ(answered.messages.size(), 4u);
  EXPECT_EQ(answered.messages[0], history[0]);
  EXPECT_EQ(answered.messages[1], history[1]);
  EXPECT_EQ(answered.messages[3], history[2]);
  EXPECT_EQ(history[1]->ToJsonl().dump() + history[2]->ToJsonl().dump(), before);
  const auto* put_in = answered.messages[2]->FindToolResultBlocks().at(0);
  EXPECT_EQ(put_in->tool_use_id, "a");
  EXPECT_TRUE(put_in->is_error);
  // The text is written out instead of using the constant, so a change to the constant fails here.
  EXPECT_EQ(tool_result_text(*put_in), "Error: Tool result was not produced before the agent turn was interrupted.");
}

// A conversation whose stored history lost a result: the next request answers the call and goes through.
class InterruptedHistoryLoopTest : public testing::AgentLoopFixture {};

// The call is followed directly by a user message, as if the turn had ended before its result was
// stored.
TEST_F(InterruptedHistoryLoopTest, TheRequestAnswersACallTheHistoryLeftOpen) {
  auto loop = MakeLoop();
  server_.Enqueue(testing::TextReply({"fine"}));
  const Messages history{std::make_shared<UserMessage>("look"), ReadCalls({"call_lost"}),
                         std::make_shared<UserMessage>("go on")};
  testing::EventRecorder events;
  const AgentResponse response = loop->ProcessMessageStream(history, "system", "fake/m1", events.Callback());
  EXPECT_EQ(response.outcome, "completed");
  ASSERT_EQ(server_.request_count(), 1u);
  const json messages = server_.Requests()[0].JsonBody()["messages"];
  std::vector<std::string> roles;
  for (const json& message : messages) roles.push_back(message["role"]);
  // The "tool" entry comes from the added answer; the history passed in has none. It must stand
  // between the assistant message and the next user message.
  EXPECT_EQ(roles, (std::vector<std::string>{"system", "user", "assistant", "tool", "user"}));
  EXPECT_EQ(messages[3]["tool_call_id"], "call_lost");
  EXPECT_TRUE(log_.Contains("[info] answered 1 interrupted tool call(s) in the request"));
  // The added answer belongs to the request alone. This test stores no tool result itself, so
  // finding one would mean that the loop had saved it.
  for (const auto& message : sessions_->GetHistory(session_id_, -1)) {
    EXPECT_FALSE(message->has_tool_result()) << "nothing is stored for the call";
  }
}

}  // namespace
}  // namespace borvik
