#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "tools/tool_registry.h"

namespace borvik {

// Checks `arguments` against the schema's parameters (the subset of JSON Schema that tool schemas use).
// Throws std::runtime_error "InputValidationError: <first broken rule>. Expected schema: <parameters>".
void ValidateToolArguments(const ToolRegistry::ToolSchema& schema, const nlohmann::json& arguments);

namespace common {

// A JSON number (truncated toward zero) or a text holding a base-10 integer, as a 32-bit integer. Throws
// std::runtime_error "Parameter '<name>' must be a number or numeric string" otherwise.
int32_t parse_numeric_json_value(const nlohmann::json& value, const std::string& name);

}  // namespace common
}  // namespace borvik
