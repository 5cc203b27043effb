#include "agent/tool_call_ids.h"

#include <variant>

#include "agent/tool_call_execution.h"

namespace borvik {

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
    if (call.id.empty()) continue;
    while (!used_.insert(call.id).second) call.id = GenerateToolCallId();
  }
}

}  // namespace borvik
