#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/message.h"

namespace borvik {

// The distinct non-empty ids of the tool calls an assistant message makes, in call order; empty for any other
// message.
std::vector<std::string> ToolCallIds(const Message& message);

// A "user" message that carries tool results and no tool call: the turn in which results go back to the model.
bool IsToolResultCarrier(const Message& message);

// `messages` without the tool results whose call is not in the assistant message that opens their run of result
// carriers (the carriers right after it). Model services refuse a result without its call, wherever it stands;
// a transcript gets one when the assistant line before a result could not be written, or when a limit or a hidden
// message cuts a call away. A carrier left with nothing is dropped; one that keeps other blocks comes as a changed
// copy. The messages given are shared, never changed: the transcript keeps what it holds.
std::vector<std::shared_ptr<Message>> WithoutUnpairedToolResults(const std::vector<std::shared_ptr<Message>>& messages);

}  // namespace borvik
