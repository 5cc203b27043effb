/*
 * Turns a provider's stream of chunks into one assistant turn, sending thinking and text out as
 * delta events on the way. stream_assistant_turn passes the provider a chunk callback that adds up
 * usage, keeps the finish reason and hands on tool calls, while reply text that may hold tags goes
 * through ScanThinkTags. The ThinkTagState lives for the whole turn, so a think block opened in
 * one chunk goes on in the next; chunks must be scanned in arrival order with that one state.
 */
#include "agent/streamed_turn.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace borvik {

namespace {

struct TagMatch {
  size_t position = std::string_view::npos;
  size_t length = 0;
  bool found() const { return position != std::string_view::npos; }
};

// The earlier of the two tags at or after `pos`.
TagMatch FindFirst(std::string_view content, size_t pos, std::string_view a, std::string_view b) {
  size_t at_a = content.find(a, pos);
  size_t at_b = content.find(b, pos);
  if (at_a == std::string_view::npos && at_b == std::string_view::npos) return {};
  // With `a` at 5 and `b` at 2 this test fails and `b` is returned below; with `b` absent, `a`
  // wins wherever it is.
  if (at_b == std::string_view::npos || (at_a != std::string_view::npos && at_a <= at_b)) return {at_a, a.size()};
  return {at_b, b.size()};
}

TagMatch FindOpening(std::string_view content, size_t pos) { return FindFirst(content, pos, "<think>", "<mm:think>"); }

TagMatch FindClosing(std::string_view content, size_t pos) {
  return FindFirst(content, pos, "</think>", "</mm:think>");
}

void AddPiece(std::vector<ReplyPiece>& pieces, bool thinking, std::string_view text) {
  if (!text.empty()) pieces.push_back(ReplyPiece{thinking, std::string(text)});
}

}  // namespace

std::vector<ReplyPiece> ScanThinkTags(std::string_view content, ThinkTagState& state) {
  std::vector<ReplyPiece> pieces;
  size_t pos = 0;
  while (pos < content.size()) {
    if (state.in_think) {
      // Either kind of closing tag ends the block, whichever kind opened it. Opening tags are not
      // looked for here, so one inside a block stays in the thinking text.
      TagMatch closing = FindClosing(content, pos);
      if (!closing.found()) {
        AddPiece(pieces, true, content.substr(pos));
        break;
      }
      AddPiece(pieces, true, content.substr(pos, closing.position - pos));
      pos = closing.position + closing.length;
      state.in_think = false;
      // The flag outlives this chunk: if the text ends right at the closing tag, line feeds at the
      // start of the next chunk are dropped instead.
      state.strip_leading_newlines = true;
      continue;
    }

    TagMatch opening = FindOpening(content, pos);
    TagMatch closing = FindClosing(content, pos);
    if (!opening.found() && !closing.found()) {
      std::string_view rest = content.substr(pos);
      // Only a tail without further tags is stripped. The flag is cleared even if the tail was
      // nothing but line feeds, so line feeds in the chunk after that are kept.
      if (state.strip_leading_newlines) {
        size_t first = rest.find_first_not_of('\n');
        rest = first == std::string_view::npos ? std::string_view() : rest.substr(first);
        state.strip_leading_newlines = false;
      }
      AddPiece(pieces, false, rest);
      break;
    }
    if (opening.found() && (!closing.found() || opening.position <= closing.position)) {
      AddPiece(pieces, false, content.substr(pos, opening.position - pos));
      pos = opening.position + opening.length;
      state.in_think = true;
      state.strip_leading_newlines = false;
      continue;
    }
    // A closing tag outside thinking: dropped; the text around it stays visible.
    AddPiece(pieces, false, content.substr(pos, closing.position - pos));
    // The strip flag is left as it was, so a strip still pending applies to the tail after the
    // stray tag.
    pos = closing.position + closing.length;
  }
  return pieces;
}

StreamedAssistantTurn stream_assistant_turn(const std::shared_ptr<LLMProvider>& provider,
                                            const ChatCompletionRequest& request,
                                            const std::vector<std::string>& headers,
                                            const std::function<bool()>& cancel, const AgentEventCallback& on_event,
                                            const std::function<void(std::vector<ToolCall>)>& on_tool_calls,
                                            const std::function<void()>& on_chunk) {
  StreamedAssistantTurn turn;
  ThinkTagState tags;

  // Each piece is kept by the turn and moved into its event: a delta of many megabytes is not copied once more.
  auto emit_thinking = [&](std::string piece) {
    turn.thinking += piece;
    emit_stream_event(on_event, event_kind::kThinkingDelta, {{"delta", {{"thinking", std::move(piece)}}}});
  };
  auto emit_text = [&](std::string piece) {
    turn.text += piece;
    emit_stream_event(on_event, event_kind::kTextDelta, {{"delta", {{"text", std::move(piece)}}}});
  };

  ChunkCallback handle_chunk = [&](ChatCompletionResponse chunk) {
    // Checked once, on entry: a cancel raised by an event handler midway lets the rest of this
    // chunk through. A skipped chunk adds no usage and does not reach `on_chunk`.
    if (cancel && cancel()) return;
    // Reasoning goes out ahead of content, so a chunk with both reports its thinking first.
    if (!chunk.reasoning.empty()) emit_thinking(std::move(chunk.reasoning));
    if (!chunk.content.empty()) {
      // Without a tag in it (none starts without "<") and outside thinking, the whole text is one visible piece.
      if (!tags.in_think && !tags.strip_leading_newlines && chunk.content.find('<') == std::string::npos) {
        emit_text(std::move(chunk.content));
      } else {
        for (auto& piece : ScanThinkTags(chunk.content, tags)) {
          if (piece.thinking) {
            emit_thinking(std::move(piece.text));
          } else {
            emit_text(std::move(piece.text));
          }
        }
      }
    }
    turn.usage.input_tokens += chunk.usage.input_tokens;
    turn.usage.output_tokens += chunk.usage.output_tokens;
    turn.usage.total_tokens += chunk.usage.total_tokens;
    turn.usage.cached_tokens += chunk.usage.cached_tokens;
    // An empty reason in a later chunk must not wipe out one already received.
    if (!chunk.finish_reason.empty()) turn.finish_reason = chunk.finish_reason;
    if (!chunk.tool_calls.empty()) {
      if (on_tool_calls) {
        on_tool_calls(std::move(chunk.tool_calls));
      } else {
        for (ToolCall& call : chunk.tool_calls) turn.tool_calls.push_back(std::move(call));
      }
    }
    if (on_chunk) on_chunk();
  };

  // If this throws, the partly filled turn is lost to the caller; what already reached the
  // callbacks is all that remains.
  provider->ChatCompletionStream(request, handle_chunk, headers, cancel);
  return turn;
}

}  // namespace borvik
