/*
 * Builds text items and error results as ordered JSON, so keys come out in insertion order and
 * text is stored as UTF-8.
 */
#include "cases/mcp/mcp_tool_result.h"

namespace dorvane {

nlohmann::ordered_json mcpTextItem(const QString& text) {
  nlohmann::ordered_json item;
  item["type"] = "text";
  item["text"] = text.toStdString();
  return item;
}

nlohmann::ordered_json mcpErrorResult(const QString& text) {
  nlohmann::ordered_json result;
  result["content"] = nlohmann::ordered_json::array({mcpTextItem(text)});
  result["isError"] = true;
  return result;
}

}  // namespace dorvane
