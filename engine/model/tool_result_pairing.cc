#include "model/tool_result_pairing.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>

namespace borvik {

namespace {

std::unordered_set<std::string> AssistantCallIds(const Message& message) {
  const std::vector<std::string> ids = ToolCallIds(message);
  return {ids.begin(), ids.end()};
}

bool IsUnpairedResult(const ContentBlock& block, const std::unordered_set<std::string>& calls) {
  const auto* result = std::get_if<ToolResultBlock>(&block);
  return result != nullptr && calls.count(result->tool_use_id) == 0;
}

// The carrier without its unpaired results; null when nothing else is left in it.
std::shared_ptr<Message> PairedPartOf(const Message& carrier, const std::unordered_set<std::string>& calls) {
  const auto* user = dynamic_cast<const UserMessage*>(&carrier);
  if (user == nullptr) return nullptr;
  std::vector<ContentBlock> content;
  for (const ContentBlock& block : user->content) {
    if (!IsUnpairedResult(block, calls)) content.push_back(block);
  }
  if (content.empty()) return nullptr;
  auto part = std::make_shared<UserMessage>(*user);
  part->content = std::move(content);
  return part;
}

}  // namespace

std::vector<std::string> ToolCallIds(const Message& message) {
  std::vector<std::string> ids;
  const std::vector<ContentBlock>* content = message.content_ptr();
  if (message.role() != "assistant" || content == nullptr) return ids;
  // A reply may hold thousands of calls: repeats are found by hashing, not by a search of the list.
  std::unordered_set<std::string_view> seen;
  for (const ContentBlock& block : *content) {
    const auto* use = std::get_if<ToolUseBlock>(&block);
    if (use == nullptr || use->id.empty()) continue;
    if (seen.insert(use->id).second) ids.push_back(use->id);
  }
  return ids;
}

bool IsToolResultCarrier(const Message& message) {
  return message.type == "user" && message.has_tool_result() && !message.has_tool_call();
}

std::vector<std::shared_ptr<Message>> WithoutUnpairedToolResults(const std::vector<std::shared_ptr<Message>>& messages) {
  std::vector<std::shared_ptr<Message>> kept;
  kept.reserve(messages.size());
  // The calls of the assistant message that opened the run of carriers now being read; any other message ends it.
  std::unordered_set<std::string> open_calls;
  for (const auto& message : messages) {
    if (!message || !IsToolResultCarrier(*message)) {
      open_calls = message ? AssistantCallIds(*message) : std::unordered_set<std::string>{};
      kept.push_back(message);
      continue;
    }
    bool paired = true;
    for (const ContentBlock& block : *message->content_ptr()) paired = paired && !IsUnpairedResult(block, open_calls);
    if (paired) {
      kept.push_back(message);
    } else if (std::shared_ptr<Message> part = PairedPartOf(*message, open_calls)) {
      kept.push_back(std::move(part));
    }
  }
  return kept;
}

}  // namespace borvik
