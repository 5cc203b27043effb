#include "extensions/mcp_tool_declaration.h"

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/string_util.h"

namespace borvik {
namespace {

// Around an offered tool's name, description and schema: the function tool's own members, the "$schema" member its
// rendering adds to the schema, and the comma that parts it from the next tool (122 bytes in all).
constexpr std::size_t kOfferedToolFrameBytes = 128;
// Around a deferred tool's name, title and description in its line of ToolSearch's description: " (" and ")"
// around a title, ": " and the line end, written as "\n" inside that JSON text, less the quotes counted with the
// texts; counted as 4 bytes.
constexpr std::size_t kDeferredLineFrameBytes = 4;

// The bytes of `text` written as a JSON string, its quotes and escapes included.
std::size_t JsonStringBytes(std::string_view text) {
  return JsonTextSize(nlohmann::json(std::string(text)), nlohmann::json::error_handler_t::replace);
}

}  // namespace

void CutMcpDeclarationText(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  text = Utf8SafeSubstring(text, 0, limit - kMcpDeclarationCutMark.size()).append(kMcpDeclarationCutMark);
}

std::size_t McpDeclarationBytes(std::string_view name, std::string_view title, std::string_view description,
                                std::size_t schema_bytes, bool deferred) {
  const std::size_t texts = JsonStringBytes(name) + JsonStringBytes(description);
  if (deferred) return texts + (title.empty() ? 0 : JsonStringBytes(title)) + kDeferredLineFrameBytes;
  return texts + schema_bytes + kOfferedToolFrameBytes;
}

}  // namespace borvik
