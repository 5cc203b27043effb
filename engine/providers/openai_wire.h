#pragma once

#include "model/message.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace borvik {

// Readers for pieces of the chat-completions wire format that the blocking and the streamed reply share.

// `text` parsed as JSON without throwing; a discarded value when it is not JSON. Text that is not valid UTF-8
// is read with the bad bytes replaced by U+FFFD, and a lone surrogate escape is read as U+FFFD, so a server's
// broken encoding never fails a reply.
nlohmann::json ParseJsonLenient(std::string_view text);

// A "usage" object: "prompt_tokens", "completion_tokens", "total_tokens" and "prompt_tokens_details"'s
// "cached_tokens", each 0 when missing. Throws nlohmann::json::type_error when a count is not a number.
TokenUsage ReadOpenAIUsage(const nlohmann::json& usage);

}  // namespace borvik
