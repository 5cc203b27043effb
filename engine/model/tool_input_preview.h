#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "model/message.h"

namespace borvik {

// Cuts each string member of the message's tool-call inputs that is longer than `max_bytes` to its first
// `max_bytes` bytes, shortened to end on a whole character, in place: `message` must be the caller's own copy. A
// model may write a file of tens of megabytes in one call; a view of the conversation needs only its start. Gives,
// for each of the message's content blocks, what its cut members held, {"<member>": {"bytes": <its length>,
// "lines": <its lines, as CountTrimmedLines counts them>}}, or null when nothing of it was cut; empty when nothing
// of the message was.
std::vector<nlohmann::json> CutLongToolInputs(Message& message, std::size_t max_bytes);

// Puts each of `cuts` (as CutLongToolInputs gave them for the line's message) into the line's content block of
// the same place as its "inputCut".
void AddInputCuts(nlohmann::json& line, const std::vector<nlohmann::json>& cuts);

// The lines of a UTF-8 text with the white space at its two ends left out, each ended by "\n", "\r\n" or "\r";
// 0 for a text of white space only. White space is what Unicode counts as a separator, the controls U+0009 to
// U+000D and U+0085.
std::size_t CountTrimmedLines(std::string_view text);

// The inputs of the calls among `history` whose id is `tool_call_id`, oldest first (a model service may give two
// calls one id).
nlohmann::json ToolInputsOf(const std::vector<std::shared_ptr<Message>>& history, std::string_view tool_call_id);

}  // namespace borvik
