/*
 * Builds a tool's error answer as JSON: the text, turned into UTF-8, goes into one item, and that
 * item into the content array.
 */
#include "cases/knowledge/workspace_tool_result.h"

namespace dorvane {

nlohmann::ordered_json workspaceToolTextItem(const QString& text) {
  nlohmann::ordered_json item;
  item["type"] = "text";
  item["text"] = text.toStdString();
  return item;
}

nlohmann::ordered_json workspaceToolErrorResult(const QString& text) {
  nlohmann::ordered_json result;
  result["content"] = nlohmann::ordered_json::array({workspaceToolTextItem(text)});
  result["isError"] = true;
  return result;
}

}  // namespace dorvane
