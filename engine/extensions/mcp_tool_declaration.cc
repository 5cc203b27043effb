#include "extensions/mcp_tool_declaration.h"

#include "base/string_util.h"

namespace borvik {

void CutMcpDeclarationText(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  text = Utf8SafeSubstring(text, 0, limit - kMcpDeclarationCutMark.size()).append(kMcpDeclarationCutMark);
}

std::size_t McpDeclarationBytes(std::string_view name, std::string_view title, std::string_view description,
                                std::size_t schema_bytes, bool deferred) {
  return name.size() + description.size() + (deferred ? title.size() : schema_bytes);
}

}  // namespace borvik
