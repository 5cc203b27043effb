/*
 * Checks how reply text is split at think tags and how a streamed turn is built up. The scanner
 * test runs a table of chunk sequences and compares labelled pieces. The turn tests replay fixed
 * chunks through ScriptedProvider on the calling thread, so the order of events, the sums, the
 * hand-over of tool calls, cancelling and exceptions can be checked without a model.
 */
#include "agent/streamed_turn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace borvik {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

// "T:" thinking or "X:" visible text, per piece.
std::vector<std::string> Describe(const std::vector<ReplyPiece>& pieces) {
  std::vector<std::string> out;
  // Folding the flag into a prefix lets the expectations be plain strings: thinking text b becomes
  // T:b.
  for (const auto& piece : pieces) out.push_back((piece.thinking ? "T:" : "X:") + piece.text);
  return out;
}

TEST(ScanThinkTagsTest, SplitsChunksAsTheTagsSay) {
  // The chunks are scanned in turn, and `pieces` is the output of all of them joined in order; a
  // chunk that yields nothing leaves no mark in it.
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::vector<std::string> pieces;
  };
  // In the last case the text between the two closing tags keeps its line feed, because stripping
  // applies only to a tail with no tag after it. The flag is then still set when c is reached,
  // which has no line feed to lose.
  const Case cases[] = {
      {"plain text", {"hello"}, {"X:hello"}},
      {"thinking across chunks, line feeds after the close dropped",
       {"a<think>b", "c</think>\n\nd"},
       {"X:a", "T:b", "T:c", "X:d"}},
      {"mm tags", {"<mm:think>a</mm:think>b"}, {"T:a", "X:b"}},
      {"mixed tag kinds", {"<think>a</mm:think>b"}, {"T:a", "X:b"}},
      {"tag split across chunks stays text", {"x<thi", "nk>a"}, {"X:x<thi", "X:nk>a"}},
      {"stray closing tag is dropped", {"a</think>b", "c"}, {"X:a", "X:b", "X:c"}},
      {"line feeds only clear the strip flag once", {"<think>t</think>", "\n\n", "\nz"}, {"T:t", "X:\nz"}},
      {"text ending at an opening tag keeps its line feeds",
       {"<think>t", "</think>\n\na<think>b"},
       {"T:t", "X:\n\na", "T:b"}},
      {"only line feeds are stripped", {"<think>t</think> \nz"}, {"T:t", "X: \nz"}},
      {"carriage return stops stripping", {"<think>t</think>\r\nz"}, {"T:t", "X:\r\nz"}},
      {"unclosed thinking keeps the rest", {"a<think>b", "c", "d"}, {"X:a", "T:b", "T:c", "T:d"}},
      {"empty thinking between tags", {"<think></think>x"}, {"X:x"}},
      {"two blocks in one chunk", {"<think>1</think>a<think>2</think>b"}, {"T:1", "X:a", "T:2", "X:b"}},
      {"opening after closing in thinking", {"<think>a</think>\nb</think>c"}, {"T:a", "X:\nb", "X:c"}},
  };
  for (const auto& c : cases) {
    // One state per case, shared by its chunks: thinking carries over from chunk to chunk but
    // cannot leak into the next case.
    ThinkTagState state;
    std::vector<std::string> pieces;
    for (const auto& chunk : c.chunks) {
      for (const auto& piece : Describe(ScanThinkTags(chunk, state))) pieces.push_back(piece);
    }
    EXPECT_EQ(pieces, c.pieces) << c.name;
  }
}

// Hands a fixed list of chunks to the chunk callback, stopping early like a provider once `cancel` is true.
class ScriptedProvider : public LLMProvider {
 public:
  explicit ScriptedProvider(std::vector<ChatCompletionResponse> chunks) : chunks_(std::move(chunks)) {}

  ChatCompletionResponse ChatCompletion(const ChatCompletionRequest&, const std::vector<std::string>&,
                                        const CancelPredicate&) override {
    // The turn is expected to use the streaming call alone, so reaching this one fails the test.
    throw std::logic_error("not used");
  }
  void ChatCompletionStream(const ChatCompletionRequest&, const ChunkCallback& on_chunk,
                            const std::vector<std::string>& headers, const CancelPredicate&) override {
    headers_ = headers;
    // Every chunk is handed over whatever the cancel predicate says, so the cancel test depends on
    // the chunk handler's own check to drop later chunks.
    for (const auto& chunk : chunks_) on_chunk(chunk);
  }
  std::string GetProviderName() const override { return "scripted"; }

  std::vector<std::string> headers_;

 private:
  std::vector<ChatCompletionResponse> chunks_;
};

// Content comes before reasoning in the parameters: Chunk("b", "a") carries visible text b and
// reasoning a.
ChatCompletionResponse Chunk(std::string content, std::string reasoning = "", std::string finish = "") {
  ChatCompletionResponse chunk;
  chunk.content = std::move(content);
  chunk.reasoning = std::move(reasoning);
  chunk.finish_reason = std::move(finish);
  return chunk;
}

TEST(StreamAssistantTurnTest, AccumulatesTheTurnAndReportsEveryPiece) {
  std::vector<ChatCompletionResponse> chunks{Chunk("b", "a"), Chunk("<think>c</think>\nd", "", "tool_call_ready"),
                                             Chunk("", "", ""), Chunk("", "", "tool_calls")};
  chunks[0].usage = {10, 0, 10, 0};
  chunks[1].usage = {0, 5, 5, 2};
  chunks[1].tool_calls = {ToolCall{"t1", "Read", json::object(), false, ""}};
  auto provider = std::make_shared<ScriptedProvider>(chunks);
  std::vector<std::string> deltas;
  AgentEventCallback on_event = [&](const AgentEvent& event) {
    const json& p = event.payload;
    // The two kinds of event keep their piece under different keys of `delta`, so the type decides
    // which one is read.
    deltas.push_back(p["type"].get<std::string>() + ":" +
                     (p["type"] == "text_delta" ? p["delta"]["text"] : p["delta"]["thinking"]).get<std::string>());
  };
  std::vector<std::string> handed_calls;
  int chunk_calls = 0;

  StreamedAssistantTurn turn = stream_assistant_turn(
      provider, ChatCompletionRequest{}, {"X-A: 1"}, nullptr, on_event,
      [&](const std::vector<ToolCall>& calls) {
        for (const auto& call : calls) handed_calls.push_back(call.id);
      },
      [&] { ++chunk_calls; });

  // The first chunk's reasoning a precedes its content b, and the line feed after the closing tag
  // in the second chunk is gone from d.
  EXPECT_THAT(deltas, ElementsAre("thinking_delta:a", "text_delta:b", "thinking_delta:c", "text_delta:d"));
  EXPECT_EQ(turn.thinking, "ac");
  EXPECT_EQ(turn.text, "bd");
  // The sums of the two chunks that carry usage: 10+0, 0+5, 10+5 and 0+2.
  EXPECT_EQ(turn.usage, (TokenUsage{10, 5, 15, 2}));
  // The third chunk's empty reason left tool_call_ready standing until the fourth chunk replaced
  // it.
  EXPECT_EQ(turn.finish_reason, "tool_calls");
  EXPECT_THAT(handed_calls, ElementsAre("t1"));
  EXPECT_TRUE(turn.tool_calls.empty()) << "a call handed over is not kept a second time";
  // Chunks without text count too; the third has no content at all.
  EXPECT_EQ(chunk_calls, 4);
  EXPECT_THAT(provider->headers_, ElementsAre("X-A: 1"));
}

TEST(StreamAssistantTurnTest, IgnoresChunksOnceCancelled) {
  // The second chunk fills every field the handler reads, so anything still handled after the
  // cancel shows up in a check below.
  std::vector<ChatCompletionResponse> chunks{Chunk("keep"), Chunk("drop", "drop", "length")};
  chunks[1].usage = {1, 1, 1, 1};
  chunks[1].tool_calls = {ToolCall{"t1", "Read", json::object(), false, ""}};
  auto provider = std::make_shared<ScriptedProvider>(chunks);
  bool cancelled = false;
  int events = 0;
  int chunk_calls = 0;
  int tool_batches = 0;

  StreamedAssistantTurn turn = stream_assistant_turn(
      provider, ChatCompletionRequest{}, {}, [&] { return cancelled; },
      [&](const AgentEvent&) {
        ++events;
        cancelled = true;  // stop right after the first piece
      },
      [&](const std::vector<ToolCall>&) { ++tool_batches; }, [&] { ++chunk_calls; });

  EXPECT_EQ(turn.text, "keep");
  EXPECT_EQ(turn.thinking, "");
  EXPECT_EQ(turn.usage, TokenUsage{});
  EXPECT_EQ(turn.finish_reason, "");
  EXPECT_TRUE(turn.tool_calls.empty());
  EXPECT_EQ(events, 1);
  // The flag turns true while the first chunk is being handled, so that chunk still runs to its
  // end, including this callback; the second is dropped on entry.
  EXPECT_EQ(chunk_calls, 1);
  EXPECT_EQ(tool_batches, 0);
}

TEST(StreamAssistantTurnTest, KeepsTheLastNonEmptyFinishReason) {
  auto provider = std::make_shared<ScriptedProvider>(
      std::vector<ChatCompletionResponse>{Chunk("", "", "tool_calls"), Chunk("", "", "tool_call_ready"), Chunk("")});
  // Cancel, tool-call and chunk callbacks are all null here, and the turn must run without them.
  // The chunks hold no text, so no event is sent either.
  StreamedAssistantTurn turn =
      stream_assistant_turn(provider, ChatCompletionRequest{}, {}, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(turn.finish_reason, "tool_call_ready");
}

TEST(StreamAssistantTurnTest, PassesCallbackFailuresOn) {
  auto provider = std::make_shared<ScriptedProvider>(std::vector<ChatCompletionResponse>{Chunk("x")});
  // The sink throws inside the chunk callback, and the scripted provider catches nothing, so the
  // exception must come out of the turn unchanged in type.
  EXPECT_THROW(stream_assistant_turn(
                   provider, ChatCompletionRequest{}, {}, nullptr,
                   [](const AgentEvent&) { throw std::runtime_error("sink broke"); }, nullptr, nullptr),
               std::runtime_error);
}

}  // namespace
}  // namespace borvik
