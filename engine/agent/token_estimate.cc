/*
 * Turns messages into token counts by adding up payload bytes, dividing by four and adding flat
 * charges. A single message goes down one of three paths: attachments by their type, system and
 * tombstone messages at zero, and the rest block by block. The conversation count looks back for
 * reported usage to start from, then adds the single-message estimate of what follows.
 */
#include "agent/token_estimate.h"

#include <cstddef>
#include <string>
#include <variant>

namespace borvik {

namespace {

constexpr int64_t kBytesPerToken = 4;
constexpr int64_t kMessageOverheadTokens = 4;
constexpr int64_t kImageTokens = 2000;

// Adding three before dividing rounds up: 5 bytes give (5 + 3) / 4 = 2 tokens, while 0 bytes still
// give 0.
int64_t BytesToTokens(int64_t bytes) { return (bytes + kBytesPerToken - 1) / kBytesPerToken; }

// Sums stay in 64 bits until this point, so a huge conversation ends at INT32_MAX instead of
// wrapping to a negative count.
int32_t Clamp(int64_t tokens) {
  return tokens > INT32_MAX ? INT32_MAX : static_cast<int32_t>(tokens);
}

int32_t EstimateAttachment(const AttachmentMessage& attachment) {
  if (attachment.attachment_type != "skill_listing" && attachment.attachment_type != "mcp_instructions_listing") {
    return 0;
  }
  // Missing or non-string content leaves this at 0, so a listing without it costs the overhead of
  // 4 alone.
  int64_t bytes = 0;
  if (attachment.data.is_object()) {
    auto it = attachment.data.find("content");
    if (it != attachment.data.end() && it->is_string()) bytes = static_cast<int64_t>(it->get_ref<const std::string&>().size());
  }
  return Clamp(BytesToTokens(bytes) + kMessageOverheadTokens);
}

}  // namespace

int32_t EstimateSingleMessageTokens(const std::shared_ptr<Message>& message) {
  if (!message) return 0;
  if (const auto* attachment = dynamic_cast<const AttachmentMessage*>(message.get())) {
    return EstimateAttachment(*attachment);
  }
  if (message->type == "system" || message->type == "tombstone") return 0;
  const std::vector<ContentBlock>* content = message->content_ptr();
  if (content == nullptr || content->empty()) return static_cast<int32_t>(kMessageOverheadTokens);

  int64_t bytes = 0;
  int64_t images = 0;
  for (const ContentBlock& block : *content) {
    if (const std::string* text = text_payload(block)) {
      bytes += static_cast<int64_t>(text->size());
      continue;
    }
    if (const auto* tool_use = std::get_if<ToolUseBlock>(&block)) {
      bytes += static_cast<int64_t>(tool_use->name.size());
      // The model sees the arguments as compact JSON; invalid UTF-8 is replaced rather than thrown on.
      bytes += static_cast<int64_t>(
          tool_use->input.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size());
    } else if (const auto* result = std::get_if<ToolResultBlock>(&block)) {
      for (const ToolResultContentBlock& part : result->content) {
        if (const auto* text = std::get_if<TextBlock>(&part)) {
          bytes += static_cast<int64_t>(text->text.size());
        } else {
          ++images;
        }
      }
    } else if (std::holds_alternative<ImageBlock>(block)) {
      ++images;
    }
  }
  return Clamp(images * kImageTokens + BytesToTokens(bytes) + kMessageOverheadTokens);
}

int32_t EstimateMessageTokenCount(const std::vector<std::shared_ptr<Message>>& messages) {
  std::size_t start = 0;
  int64_t total = 0;
  for (std::size_t i = messages.size(); i > 0; --i) {
    const std::shared_ptr<Message>& message = messages[i - 1];
    if (!message || message->type != "assistant") continue;
    const auto* assistant = dynamic_cast<const AssistantMessage*>(message.get());
    if (assistant == nullptr || !assistant->usage) continue;
    total = static_cast<int64_t>(assistant->usage->input_tokens) + assistant->usage->cached_tokens;
    // i is one past the index it reads, so it already names the first message after the anchor;
    // without an anchor start stays 0 and the whole list is estimated.
    start = i;
    break;
  }
  for (std::size_t i = start; i < messages.size(); ++i) total += EstimateSingleMessageTokens(messages[i]);
  return Clamp(total);
}

}  // namespace borvik
