#pragma once

// The tool results the workspace knowledge tools answer with.
#include <QString>

#include <nlohmann/json.hpp>

namespace dorvane {

// {"type": "text", "text": text}.
nlohmann::ordered_json workspaceToolTextItem(const QString& text);
// {"content": [one text item], "isError": true}.
nlohmann::ordered_json workspaceToolErrorResult(const QString& text);

}  // namespace dorvane
