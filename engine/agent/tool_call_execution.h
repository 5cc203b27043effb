#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "model/content_block.h"

namespace borvik {

class ToolRegistry;

// The "tool_call" payload of a call the executor has just accepted (without "status"): "call_id", "name",
// "input", "need_user_response", and "title", "is_error" and "error" where they apply.
nlohmann::json BuildToolCallPayload(const ToolCall& call, const ToolRegistry& registry);

// A fresh id for a tool call whose own id cannot be used: "call_" and 24 lower-case hexadecimal digits.
std::string GenerateToolCallId();

// The "content" of a "tool_result" event for an executed call: a JSON array with each part's block JSON.
nlohmann::json ToolResultEventContent(const ToolResultContent& parts);

}  // namespace borvik
