/*
 * Screens the ids a model gives its tool calls and keeps those of one session distinct.
 * IsUsableToolCallId scans the bytes, and ReplaceUnusableToolCallIds swaps a generated id in for
 * each one it rejects, empty ones included. SessionToolCallIds holds a set, filled from earlier
 * messages, against which MakeUnique checks new calls.
 */
#include "agent/tool_call_ids.h"

#include <variant>

#include "agent/tool_call_execution.h"
#include "base/string_util.h"

namespace borvik {

bool IsUsableToolCallId(std::string_view id) {
  // The UTF-8 check has to come first, because the loop below recognises separators by their lead
  // bytes and relies on well-formed sequences.
  if (id.empty() || id.size() > kMaxToolCallIdBytes || !IsValidUtf8(id)) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const auto byte = static_cast<unsigned char>(id[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    // In valid UTF-8 these lead bytes start exactly the sequences of U+0080..U+009F and U+2028, U+2029.
    const auto next = i + 1 < id.size() ? static_cast<unsigned char>(id[i + 1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) return false;
    if (byte == 0xE2 && next == 0x80 && i + 2 < id.size()) {
      const auto last = static_cast<unsigned char>(id[i + 2]);
      if (last == 0xA8 || last == 0xA9) return false;
    }
  }
  return true;
}

void ReplaceUnusableToolCallIds(std::vector<ToolCall>& calls) {
  for (ToolCall& call : calls) {
    if (!IsUsableToolCallId(call.id)) call.id = GenerateToolCallId();
  }
}

void SessionToolCallIds::AddConversation(const std::vector<std::shared_ptr<Message>>& messages) {
  for (const auto& message : messages) {
    if (!message || !message->content_ptr()) continue;
    for (const ContentBlock& block : *message->content_ptr()) {
      if (const auto* use = std::get_if<ToolUseBlock>(&block)) {
        Add(use->id);
      } else if (const auto* result = std::get_if<ToolResultBlock>(&block)) {
        Add(result->tool_use_id);
      }
    }
  }
}

void SessionToolCallIds::Add(const std::string& id) {
  if (!id.empty()) used_.insert(id);
}

void SessionToolCallIds::MakeUnique(std::vector<ToolCall>& calls) {
  for (ToolCall& call : calls) {
    // Empty ids are skipped because a second one would clash with the first. For the others,
    // insert both tests and records: of two "call_1" the first is stored, the second fails and
    // draws generated ids until one is new.
    if (call.id.empty()) continue;
    while (!used_.insert(call.id).second) call.id = GenerateToolCallId();
  }
}

}  // namespace borvik
