#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/content_block.h"
#include "model/message.h"

namespace borvik {

// One call to a language model, independent of the provider's wire format.
struct ChatCompletionRequest {
  std::vector<std::shared_ptr<Message>> messages;  // oldest first; null entries are skipped
  std::string system_prompt;                       // sent as a leading "system" message when not empty
  std::string model;
  double temperature = 0.7;
  int32_t max_tokens = 8192;
  std::vector<nlohmann::json> tools;  // already in the chat-completions tool form; copied unchanged
  bool tool_choice_auto = true;
  std::string thinking_level = "high";  // empty or "off" (any case, blanks around) turns reasoning off
  std::vector<std::string> input_formats{"text"};
};

// A whole reply, or one streamed chunk (fields a chunk does not carry are empty, false or zero).
struct ChatCompletionResponse {
  std::string content;
  std::string reasoning;
  std::vector<ToolCall> tool_calls;
  std::string finish_reason;  // the provider's, or "tool_call_ready" for a call completed mid-stream
  bool done = false;          // only on a stream's last chunk
  TokenUsage usage;
};

// The chat-completions body of `request`. Throws std::runtime_error, before anything is sent, when an image
// is missing or invalid or the model does not accept a format the conversation needs. Every text the
// builder writes is valid UTF-8; `tools` are copied as they are, so dump the result with
// nlohmann::json::error_handler_t::replace.
nlohmann::json build_openai_payload(const ChatCompletionRequest& request, bool stream);

// The text of build_openai_payload's body as it goes out (invalid UTF-8 in `tools` dumped as U+FFFD). Each model
// message's part is kept with the message (see ModelMessage::request_text), so a conversation sent again costs
// only its new messages.
std::string build_openai_body(const ChatCompletionRequest& request, bool stream);

// The "messages" array of the body.
nlohmann::json serialize_messages_to_openai(const std::vector<std::shared_ptr<Message>>& messages,
                                            const std::string& system_prompt);

}  // namespace borvik
