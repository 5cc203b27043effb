#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/message.h"

namespace borvik {

// The engine has no tokenizer: a conversation's size is estimated from UTF-8 bytes (four to a token, rounded
// up), a fixed price per image and a fixed overhead per message. Both functions are pure and cheap.

// The estimate of one message; a null message costs 0.
int32_t EstimateSingleMessageTokens(const std::shared_ptr<Message>& message);

// The estimate of a conversation. The last assistant message that carries the provider's usage stands for
// itself and everything before it (its input plus cached tokens), so only what followed it is estimated.
int32_t EstimateMessageTokenCount(const std::vector<std::shared_ptr<Message>>& messages);

}  // namespace borvik
