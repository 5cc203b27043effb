#include "agent/interrupted_tool_calls.h"

#include <limits>
#include <string>
#include <unordered_map>
#include <variant>

namespace borvik {

namespace {

// The distinct non-empty ids of the tool calls of an assistant message, in call order.
std::vector<std::string> ToolCallIds(const Message& message) {
  std::vector<std::string> ids;
  const std::vector<ContentBlock>* content = message.content_ptr();
  if (message.role() != "assistant" || content == nullptr) return ids;
  for (const ContentBlock& block : *content) {
    const auto* use = std::get_if<ToolUseBlock>(&block);
    if (use == nullptr || use->id.empty()) continue;
    bool repeated = false;
    for (const std::string& id : ids) repeated = repeated || id == use->id;
    if (!repeated) ids.push_back(use->id);
  }
  return ids;
}

bool IsResultCarrier(const std::shared_ptr<Message>& message) {
  return message && message->type == "user" && message->has_tool_result() && !message->has_tool_call();
}

}  // namespace

AnsweredToolCalls AnswerInterruptedToolCalls(const std::vector<std::shared_ptr<Message>>& messages) {
  AnsweredToolCalls result;
  result.messages.reserve(messages.size());
  size_t next = 0;
  while (next < messages.size()) {
    const std::shared_ptr<Message>& message = messages[next++];
    result.messages.push_back(message);
    const std::vector<std::string> calls = message ? ToolCallIds(*message) : std::vector<std::string>{};
    if (calls.empty()) continue;

    std::unordered_map<std::string, size_t> order;
    for (size_t i = 0; i < calls.size(); ++i) order.emplace(calls[i], i);
    // The results of these calls are the tool-result messages right after the assistant message.
    size_t end = next;
    std::vector<bool> answered(calls.size(), false);
    while (end < messages.size() && IsResultCarrier(messages[end])) {
      for (const ToolResultBlock* block : messages[end]->FindToolResultBlocks()) {
        if (auto it = order.find(block->tool_use_id); it != order.end()) answered[it->second] = true;
      }
      ++end;
    }

    // A missing result goes before the first result of a later call, so the results stay in call order.
    size_t missing = 0;
    auto answer_up_to = [&](size_t bound) {
      for (; missing < calls.size() && missing < bound; ++missing) {
        if (answered[missing]) continue;
        result.messages.push_back(
            std::make_shared<UserMessage>(calls[missing], std::string(kInterruptedToolResultText), true));
        ++result.answered;
      }
    };
    for (; next < end; ++next) {
      size_t first_call = std::numeric_limits<size_t>::max();
      for (const ToolResultBlock* block : messages[next]->FindToolResultBlocks()) {
        if (auto it = order.find(block->tool_use_id); it != order.end() && it->second < first_call) {
          first_call = it->second;
        }
      }
      if (first_call != std::numeric_limits<size_t>::max()) answer_up_to(first_call);
      result.messages.push_back(messages[next]);
    }
    answer_up_to(calls.size());
  }
  return result;
}

}  // namespace borvik
