#pragma once

#include <memory>
#include <vector>

#include "model/message.h"

namespace borvik {

// The result a tool call gets when the turn ended before the call's own result was stored.
inline constexpr char kInterruptedToolResultText[] =
    "Error: Tool result was not produced before the agent turn was interrupted.";

struct AnsweredToolCalls {
  std::vector<std::shared_ptr<Message>> messages;
  size_t answered = 0;  // results put in
};

// Chat-completion services refuse a request in which a tool call has no result right after its assistant
// message. A crash, a kill while a tool ran or a transcript write that failed leaves such calls in a stored
// history; each gets the error result kInterruptedToolResultText, placed among the results that follow its
// assistant message, in call order. The messages given are shared, not changed: the transcript keeps what it
// holds. Calls without an id cannot be answered and are left as they are.
AnsweredToolCalls AnswerInterruptedToolCalls(const std::vector<std::shared_ptr<Message>>& messages);

}  // namespace borvik
