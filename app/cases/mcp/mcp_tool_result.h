#pragma once

// The pieces of a local MCP tool's result.
#include <QString>

#include <nlohmann/json.hpp>

namespace dorvane {

// {"type": "text", "text": text}.
nlohmann::ordered_json mcpTextItem(const QString& text);
// {"content": [one text item], "isError": true}.
nlohmann::ordered_json mcpErrorResult(const QString& text);

}  // namespace dorvane
