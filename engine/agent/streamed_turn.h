#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_event.h"
#include "model/content_block.h"
#include "model/message.h"
#include "providers/chat_completion.h"
#include "providers/llm_provider.h"

namespace borvik {

// What one streamed model turn produced.
struct StreamedAssistantTurn {
  std::string thinking;              // reasoning text and the reply text inside think tags, in arrival order
  std::string text;                  // the visible reply, without think tags and what lies between them
  std::vector<ToolCall> tool_calls;  // in delivery order
  std::string finish_reason;         // the last non-empty one
  TokenUsage usage;                  // summed over the chunks
};

// Where the reply text of a turn stands with respect to think tags; carried from chunk to chunk of one turn.
struct ThinkTagState {
  bool in_think = false;
  // A think tag was just closed: line feeds that start the next tail of reply text are dropped.
  bool strip_leading_newlines = false;
};

// One piece of a chunk's reply text, either thinking or visible text; never empty.
struct ReplyPiece {
  bool thinking = false;
  std::string text;

  friend bool operator==(const ReplyPiece&, const ReplyPiece&) = default;
};

// Splits one chunk's reply text at the think tags ("<think>", "<mm:think>", "</think>", "</mm:think>"). Tags
// are recognised only whole within this chunk: nothing is held back for the next one, so a tag split across
// chunks stays visible text.
std::vector<ReplyPiece> ScanThinkTags(std::string_view content, ThinkTagState& state);

// Streams one turn through `provider` and reports its thinking and text as delta events while they arrive.
// `on_tool_calls` receives each chunk's complete tool calls as its own (the turn then keeps none of them; without
// it the turn collects them), `on_chunk` runs after every chunk handled. Once
// `cancel` returns true, later chunks are ignored and the provider ends the transfer. Throws whatever the
// provider throws.
StreamedAssistantTurn stream_assistant_turn(const std::shared_ptr<LLMProvider>& provider,
                                            const ChatCompletionRequest& request,
                                            const std::vector<std::string>& headers,
                                            const std::function<bool()>& cancel, const AgentEventCallback& on_event,
                                            const std::function<void(std::vector<ToolCall>)>& on_tool_calls,
                                            const std::function<void()>& on_chunk);

}  // namespace borvik
