#include "providers/sse_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "providers/chat_chunk_test_fixture.h"
#include "testing/deep_json.h"
#include "testing/fake_chat_server.h"
#include "testing/linear_read_time.h"
#include "testing/log_capture.h"

namespace borvik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ChatChunkJson;
using testing::Describe;
using testing::SseData;

class StreamContextTest : public ::testing::Test {
 protected:
  StreamContextTest() {
    context_.logger = log_.logger();
    context_.on_chunk = [this](const ChatCompletionResponse& chunk) { chunks_.push_back(Describe(chunk)); };
  }

  // Feeds `body` cut at the given offsets; false when a block failed.
  bool Feed(const std::string& body, const std::vector<size_t>& cuts = {}) {
    size_t start = 0;
    for (size_t cut : cuts) {
      if (!context_.Consume(std::string_view(body).substr(start, cut - start))) return false;
      start = cut;
    }
    return context_.Consume(std::string_view(body).substr(start));
  }

  testing::LogCapture log_;
  StreamContext context_;
  std::vector<std::string> chunks_;
};

// A reply with reasoning, text, a tool call whose arguments arrive in two fragments (the first ending inside a
// JSON string), the "tool_calls" finish, usage and the end marker.
std::string FullReply() {
  return SseData(ChatChunkJson::Reasoning("Let me")) + SseData(ChatChunkJson::Reasoning(" think")) +
         SseData(ChatChunkJson::Text("Hi")) + SseData(ChatChunkJson::ToolCall(0, "call_1", "Read", "")) +
         SseData(ChatChunkJson::ToolCall(0, "", "", R"({"path":"a/b)")) +
         SseData(ChatChunkJson::ToolCall(0, "", "", R"(.txt"})")) + SseData(ChatChunkJson::Finish("tool_calls")) +
         SseData(ChatChunkJson::Usage(10, 5, 2)) + "data: [DONE]\n\n";
}

const std::vector<std::string> kFullReplyChunks = {
    "reasoning=Let me", "reasoning= think", "content=Hi", R"(finish=tool_call_ready call=call_1/Read/{"path":"a/b.txt"})",
    "finish=tool_calls", "usage=10/5/15/2", "done"};

TEST_F(StreamContextTest, DeliversChunksInStreamOrder) {
  ASSERT_TRUE(Feed(FullReply()));
  EXPECT_EQ(chunks_, kFullReplyChunks);
  EXPECT_TRUE(context_.delivered);
  EXPECT_TRUE(context_.complete());
  EXPECT_THAT(context_.pending_tool_calls, IsEmpty());
}

TEST_F(StreamContextTest, GivesTheSameChunksWhereverTheBodyIsCut) {
  const std::string body = FullReply();
  for (size_t cut = 1; cut < body.size(); ++cut) {
    StreamContextTest::chunks_.clear();
    context_.ResetForAttempt();
    ASSERT_TRUE(Feed(body, {cut})) << cut;
    ASSERT_EQ(chunks_, kFullReplyChunks) << "cut at " << cut;
  }
  chunks_.clear();
  context_.ResetForAttempt();
  std::vector<size_t> every_byte;
  for (size_t i = 1; i < body.size(); ++i) every_byte.push_back(i);
  ASSERT_TRUE(Feed(body, every_byte));
  EXPECT_EQ(chunks_, kFullReplyChunks);
}

TEST_F(StreamContextTest, ReadsLinesAsServerSentEvents) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> chunks;
  };
  const std::string text = ChatChunkJson::Text("x");
  const std::vector<Case> cases = {
      {"with and without a blank after data:", "data: " + text + "\n" + "data:" + text + "\n",
       {"content=x", "content=x"}},
      {"other fields and comments are ignored",
       "event: message\nid: 7\n: keep-alive\nretry: 10\n" + SseData(text), {"content=x"}},
      {"CR LF line ends", "data: " + text + "\r\n\r\n", {"content=x"}},
      {"a last line without a line feed is never read", "data: " + text, {}},
      {"the end marker", "data: [DONE]\n", {"done"}},
      {"two blanks before [DONE] is no end marker", "data:  [DONE]\n", {}},
      {"unparsable and non-object payloads are skipped", "data: {nope\ndata: [1,2]\ndata: 42\n" + SseData(text),
       {"content=x"}},
      {"reasoning wins over reasoning_content",
       SseData(R"({"choices":[{"delta":{"reasoning":"r1","reasoning_content":"r2"}}]})"), {"reasoning=r1"}},
      {"null content and no reasoning gives nothing", SseData(R"({"choices":[{"delta":{"content":null}}]})"), {}},
      {"an empty content is still a chunk", SseData(R"({"choices":[{"delta":{"role":"assistant","content":""}}]})"),
       {"empty"}},
      {"text and finish in one event", SseData(R"({"choices":[{"delta":{"content":"a"},"finish_reason":"stop"}]})"),
       {"content=a", "finish=stop"}},
      {"an error event hands out nothing", SseData(R"({"error":{"message":"overloaded"}})"), {}},
      {"usage beside a choice is ignored",
       SseData(R"({"choices":[{"delta":{"content":"a"}}],"usage":{"prompt_tokens":3,"total_tokens":3}})"),
       {"content=a"}},
      {"usage with choices null", SseData(R"({"choices":null,"usage":{"prompt_tokens":3,"total_tokens":4}})"),
       {"usage=3/0/4/0"}},
      {"invalid UTF-8 becomes U+FFFD", "data: {\"choices\":[{\"delta\":{\"content\":\"a\xFF\"}}]}\n",
       {"content=a\xEF\xBF\xBD"}},
      {"a lone surrogate escape becomes U+FFFD, the letters around it stay",
       SseData(R"({"choices":[{"delta":{"content":"ab\ud800cd"}}]})"), {"content=ab\xEF\xBF\xBD" "cd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chunks_.clear();
    context_.ResetForAttempt();
    ASSERT_TRUE(Feed(c.body));
    EXPECT_EQ(chunks_, c.chunks);
  }
}

TEST_F(StreamContextTest, HandsOutTheEndMarkerOnceItsLineIsConsumed) {
  ASSERT_TRUE(Feed("data: [DONE]\ndata: [DO"));
  EXPECT_THAT(chunks_, IsEmpty());  // something is still buffered
  ASSERT_TRUE(Feed("NE]\n"));
  ASSERT_TRUE(Feed("\n"));
  ASSERT_TRUE(Feed(": trailing comment\n"));
  EXPECT_THAT(chunks_, ElementsAre("done"));
}

TEST_F(StreamContextTest, HoldsBackToolCallsThatAreNoCompleteObject) {
  const std::string body = SseData(ChatChunkJson::ToolCall(0, "c0", "A", "[1,")) +
                           SseData(ChatChunkJson::ToolCall(1, "c1", "B", "[2]")) +
                           SseData(ChatChunkJson::ToolCall(0, "", "", "3]")) +
                           SseData(ChatChunkJson::ToolCall(2, "c2", "C", "")) +
                           SseData(ChatChunkJson::ToolCall(3, "c3", "D", "{\"a\":")) +
                           SseData(ChatChunkJson::Finish("tool_calls"));
  ASSERT_TRUE(Feed(body));
  EXPECT_THAT(chunks_, ElementsAre("finish=tool_calls call=c0/A/[1,3] call=c1/B/[2] "
                                   "call=c2/C/{\"_error\":\"Failed to parse streamed tool call arguments as JSON\"}/failed "
                                   "call=c3/D/{\"_error\":\"Failed to parse streamed tool call arguments as JSON\"}/failed"));
  EXPECT_TRUE(log_.Contains("[error] Failed to parse streamed tool call arguments for C (id=c2, bytes=0)"));
  EXPECT_TRUE(log_.Contains("[error] Failed to parse streamed tool call arguments for D (id=c3, bytes=5)"));
}

TEST_F(StreamContextTest, NeedsIdAndNameBeforeHandingACallOutEarly) {
  // The arguments are complete before the name arrives; the call goes out with the event that brings the name.
  const std::string body = SseData(ChatChunkJson::ToolCall(0, "c0", "", "{}")) +
                           SseData(ChatChunkJson::ToolCall(0, "", "Glob", "")) +
                           SseData(ChatChunkJson::Finish("tool_calls"));
  ASSERT_TRUE(Feed(body));
  EXPECT_THAT(chunks_, ElementsAre("finish=tool_call_ready call=c0/Glob/{}", "finish=tool_calls"));
}

TEST_F(StreamContextTest, AToolCallsFinishWithoutPendingCallsHandsOutNothing) {
  ASSERT_TRUE(Feed(SseData(ChatChunkJson::Finish("tool_calls"))));
  EXPECT_THAT(chunks_, IsEmpty());
  EXPECT_TRUE(context_.complete());
}

TEST_F(StreamContextTest, FailsOnUnreadableEventsAndCallbackErrors) {
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"content of the wrong type", SseData(R"({"choices":[{"delta":{"content":5}}]})"), "type must be string"},
      {"choices that is an object", SseData(R"({"choices":{"a":1}})"), "cannot use at() with object"},
      {"a negative tool-call index", SseData(R"({"choices":[{"delta":{"tool_calls":[{"index":-1}]}}]})"),
       "tool call index out of range: -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context_.ResetForAttempt();
    log_.Clear();
    EXPECT_FALSE(Feed(c.body));
    EXPECT_THAT(context_.callback_error, ::testing::HasSubstr(c.error));
    EXPECT_TRUE(log_.Contains("[error] OpenAI stream callback failed: "));
    EXPECT_LE(context_.pending_tool_calls.size(), 1u);
  }

  context_.ResetForAttempt();
  int calls = 0;
  context_.on_chunk = [&](const ChatCompletionResponse&) {
    if (++calls == 2) throw std::runtime_error("boom");
  };
  EXPECT_FALSE(Feed(SseData(ChatChunkJson::Text("a")) + SseData(ChatChunkJson::Text("b")) +
                    SseData(ChatChunkJson::Text("c"))));
  EXPECT_EQ(context_.callback_error, "boom");
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(context_.delivered);

  context_.ResetForAttempt();
  context_.on_chunk = [](const ChatCompletionResponse&) { throw 7; };
  EXPECT_FALSE(Feed(SseData(ChatChunkJson::Text("a"))));
  EXPECT_EQ(context_.callback_error, "unknown exception");
  EXPECT_TRUE(log_.Contains("[error] OpenAI stream callback failed with unknown exception"));
}

// An index names a call; it is no count of calls. However large, it opens one call, and the calls come out in
// the order of their indexes.
TEST_F(StreamContextTest, ToolCallIndexesAreKeysNotPositions) {
  const auto call = [](const std::string& index, const std::string& id) {
    return SseData(R"({"choices":[{"delta":{"tool_calls":[{"index":)" + index + R"(,"id":")" + id +
                   R"(","function":{"name":"Read","arguments":"["}}]}}]})");
  };
  ASSERT_TRUE(Feed(call("4000000000", "c_far") + call("7", "c_seven") + call("0", "c_first")));
  EXPECT_EQ(context_.pending_tool_calls.size(), 3u);
  ASSERT_TRUE(Feed(SseData(ChatChunkJson::Finish("tool_calls"))));
  const std::string unreadable = R"(/{"_error":"Failed to parse streamed tool call arguments as JSON"}/failed)";
  EXPECT_THAT(chunks_, ElementsAre("finish=tool_calls call=c_first/Read" + unreadable + " call=c_seven/Read" +
                                   unreadable + " call=c_far/Read" + unreadable));
}

// A reply may carry kMaxToolCalls calls, handed out early or at the finish; the delta that opens one more fails the
// stream with a text that says so, and the calls not yet handed out go with it.
TEST_F(StreamContextTest, AReplyOfMoreToolCallsThanTheBoundFailsWhenTheNextOneOpens) {
  std::string body;
  for (size_t i = 0; i < StreamContext::kMaxToolCalls; ++i) {
    // Every tenth call is complete and goes out at once; the others wait for the finish.
    const std::string arguments = i % 10 == 0 ? "{}" : "{";
    body += SseData(ChatChunkJson::ToolCall(static_cast<int>(i), "c" + std::to_string(i), "Read", arguments));
  }
  ASSERT_TRUE(Feed(body));
  EXPECT_EQ(chunks_.size(), StreamContext::kMaxToolCalls / 10);
  EXPECT_EQ(context_.pending_tool_calls.size(), StreamContext::kMaxToolCalls);
  // A call already open may go on.
  ASSERT_TRUE(Feed(SseData(ChatChunkJson::ToolCall(1, "", "", "}"))));
  EXPECT_EQ(chunks_.size(), StreamContext::kMaxToolCalls / 10 + 1);

  EXPECT_FALSE(Feed(SseData(ChatChunkJson::ToolCall(static_cast<int>(StreamContext::kMaxToolCalls), "c_over", "Read",
                                                    "{}"))));
  EXPECT_EQ(context_.callback_error, "stream event: too many tool calls in one reply (more than 10000)");
  EXPECT_TRUE(context_.too_large);
  EXPECT_TRUE(log_.Contains("[error] OpenAI stream callback failed: stream event: too many tool calls in one reply"));
  EXPECT_EQ(context_.pending_tool_calls.size(), StreamContext::kMaxToolCalls);
  EXPECT_EQ(chunks_.size(), StreamContext::kMaxToolCalls / 10 + 1) << "nothing more was handed out";
}

// A reply may bring kMaxReplyBytes of text, reasoning and arguments together, and no line longer: one byte more
// fails the stream as soon as it arrives, however it comes.
TEST(StreamContextBoundTest, AReplyOneByteLargerThanTheBoundFailsAsItCrossesIt) {
  constexpr size_t kMiB = 1024 * 1024;
  constexpr size_t kBound = StreamContext::kMaxReplyBytes;
  const std::string mebibyte(kMiB, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    bool too_large;
  };
  auto text_events = [&](size_t count) {
    std::vector<std::string> blocks;
    for (size_t i = 0; i < count; ++i) blocks.push_back(SseData(ChatChunkJson::Text(mebibyte)));
    return blocks;
  };
  auto plus = [](std::vector<std::string> blocks, const std::string& block) {
    blocks.push_back(block);
    return blocks;
  };
  std::string arguments = "{\"content\":\"" + std::string(kBound - 14, 'x') + "\"}";
  const std::vector<Case> cases = {
      {"text right up to the bound", text_events(kBound / kMiB), false},
      {"reasoning one byte past text", plus(text_events(kBound / kMiB), SseData(ChatChunkJson::Reasoning("y"))), true},
      {"arguments one byte past text", plus(text_events(1), SseData(ChatChunkJson::ToolCall(0, "c", "Write", arguments))),
       true},
      {"a line that never ends", {"data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(kBound, 'x')}, true},
  };
  for (const Case& c : cases) {
    StreamContext context;
    size_t chunks = 0;
    context.on_chunk = [&](const ChatCompletionResponse&) { ++chunks; };
    bool handled = true;
    for (const std::string& block : c.blocks) handled = handled && context.Consume(block);
    EXPECT_EQ(!handled, c.too_large) << c.name;
    EXPECT_EQ(context.too_large, c.too_large) << c.name;
    if (c.too_large) {
      EXPECT_EQ(context.callback_error,
                "The model's reply was stopped: it is larger than 64 MiB, the most one reply may hold")
          << c.name;
    }
  }
}

TEST_F(StreamContextTest, DeeplyNestedEventsAndArgumentsAreReadAsInvalidJson) {
  const std::string deep = testing::DeepJsonObject(testing::kHostileDepth);
  const std::string body = SseData(R"({"choices":[{"delta":{"content":"lost","x":)" + deep + "}}]}") +
                           SseData(ChatChunkJson::Text("kept")) +
                           SseData(ChatChunkJson::ToolCall(0, "c0", "Write", deep)) +
                           SseData(ChatChunkJson::Finish("tool_calls"));
  ASSERT_TRUE(Feed(body));
  EXPECT_THAT(chunks_, ElementsAre("content=kept", "finish=tool_calls call=c0/Write/{\"_error\":\"Failed to parse "
                                                   "streamed tool call arguments as JSON\"}/failed"));
  EXPECT_TRUE(log_.Contains("[error] Failed to parse streamed tool call arguments for Write (id=c0, bytes=" +
                            std::to_string(deep.size()) + ")"));
}

// A line that never seems to end is read in time linear in its length: only the bytes of each block are searched
// for a line feed, whether the line may still become an event (and is kept whole) or cannot (and is skipped up
// to its line feed). Searching the whole pending line at every 16 KiB block took some 10 s for 100 MB.
TEST_F(StreamContextTest, ReadsAVeryLongLineInTimeLinearInItsLength) {
  // Blocks far smaller than a transfer's make the difference plain: searching the whole pending line at every
  // block reads some 500 GB for this line, the line buffer 4 MB.
  constexpr size_t kLineBytes = 4 * 1024 * 1024;
  constexpr size_t kBlockBytes = 16;
  const std::string filler(kLineBytes, 'x');
  struct Case {
    const char* name;
    std::string head;  // the line's start
    std::string tail;  // its end and what follows
    std::vector<size_t> content_sizes;
  };
  const std::string after = "\n" + SseData(ChatChunkJson::Text("after"));
  const std::vector<Case> cases = {
      {"a data line that cannot be an event", "data: ", after, {5}},
      {"a comment", ": ", after, {5}},
      {"another field", "event: ", after, {5}},
      // Kept whole, as it may still become an event; it turns out to be none (parsing an event of 64 MB under a
      // sanitizer would take longer than reading it).
      {"a data line that may be an event", "data: {", after, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context_.ResetForAttempt();
    std::vector<size_t> sizes;
    context_.on_chunk = [&](const ChatCompletionResponse& chunk) { sizes.push_back(chunk.content.size()); };
    ASSERT_TRUE(context_.Consume(c.head));
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < filler.size(); at += kBlockBytes) {
      ASSERT_TRUE(context_.Consume(std::string_view(filler).substr(at, kBlockBytes)));
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(context_.Consume(c.tail));
    EXPECT_EQ(sizes, c.content_sizes);
    const auto plain = testing::PlainLinearReadTime(filler, kBlockBytes);
    EXPECT_LT(took, 15 * plain + std::chrono::milliseconds(300))
        << "took " << took.count() / 1000000 << " ms, a plain reading " << plain.count() / 1000000 << " ms";
  }
}

// The arguments of a streamed call are parsed for an early hand-out only when their object may just have closed,
// not after every fragment that happens to end with "}": a long text of code in many such fragments would
// otherwise be parsed again and again.
TEST_F(StreamContextTest, ParsesStreamedArgumentsOnlyWhenTheirObjectMayHaveClosed) {
  struct Case {
    const char* name;
    std::vector<std::string> fragments;
    std::vector<std::string> chunks;
  };
  const std::string failed = R"(finish=tool_calls call=c0/Write/{"_error":"Failed to parse streamed tool call )"
                             R"(arguments as JSON"}/failed)";
  const std::vector<Case> cases = {
      {"braces inside a string", {R"({"s":"}")", R"(, "t":"{]"})"},
       {R"(finish=tool_call_ready call=c0/Write/{"s":"}","t":"{]"})", "finish=tool_calls"}},
      {"escaped quotes", {R"({"s":"\"})", R"("})"}, {R"(finish=tool_call_ready call=c0/Write/{"s":"\"}"})",
                                                     "finish=tool_calls"}},
      {"nested objects and arrays", {R"( {"a":{"b":[1,)", R"({}]}} )"},
       {R"(finish=tool_call_ready call=c0/Write/{"a":{"b":[1,{}]}})", "finish=tool_calls"}},
      {"not an object", {"[1,", "2]"}, {"finish=tool_calls call=c0/Write/[1,2]"}},
      {"closed but invalid", {R"({"a":tru})", "  "}, {failed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context_.ResetForAttempt();
    chunks_.clear();
    std::string body = SseData(ChatChunkJson::ToolCall(0, "c0", "Write", ""));
    for (const std::string& fragment : c.fragments) body += SseData(ChatChunkJson::ToolCall(0, "", "", fragment));
    ASSERT_TRUE(Feed(body + SseData(ChatChunkJson::Finish("tool_calls"))));
    EXPECT_EQ(chunks_, c.chunks);
  }

  // 8,000 fragments of a text of code, each ending with "}": parsed once.
  context_.ResetForAttempt();
  chunks_.clear();
  std::string body = SseData(ChatChunkJson::ToolCall(0, "c1", "Write", R"({"content":")"));
  for (int i = 0; i < 8000; ++i) body += SseData(ChatChunkJson::ToolCall(0, "", "", "f(){ return 0; }"));
  body += SseData(ChatChunkJson::ToolCall(0, "", "", R"("})"));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Feed(body));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(chunks_.size(), 1u);
  EXPECT_THAT(chunks_[0], ::testing::StartsWith(R"(finish=tool_call_ready call=c1/Write/{"content":"f(){ return)"));
  // Generous for a sanitizer build on a busy machine; parsing after every fragment took half a minute.
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(StreamContextTest, KeepsOnlyTheStartOfTheBody) {
  const std::string big(StreamContext::kRawBodyLimit + 100, 'x');
  ASSERT_TRUE(Feed(big, {10, 60000}));
  EXPECT_EQ(context_.raw_body.size(), StreamContext::kRawBodyLimit);
  EXPECT_FALSE(context_.complete());
}

}  // namespace
}  // namespace borvik
