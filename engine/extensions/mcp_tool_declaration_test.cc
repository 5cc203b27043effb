#include "extensions/mcp_tool_declaration.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "base/json_text.h"
#include "tools/defer_tools.h"
#include "tools/tool_registry.h"
#include "tools/tool_schema_cache.h"

namespace borvik {
namespace {

std::string Repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(McpToolDeclarationTest, TextsBeyondTheirBoundAreCutBetweenCharactersWithAMark) {
  struct Case {
    const char* label;
    std::string text;
    std::string cut;
  };
  const std::string mark = "\u2026";
  const Case cases[] = {
      {"short", "Finds a clause", "Finds a clause"},
      {"at the bound", std::string(16, 'a'), std::string(16, 'a')},
      {"one byte over", std::string(17, 'a'), std::string(13, 'a') + mark},
      // 13 bytes left for the text: "x" and four three-byte characters.
      {"never inside a character", "x" + Repeat("\u5408", 10), "x" + Repeat("\u5408", 4) + mark},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    CutMcpDeclarationText(text, 16);
    EXPECT_EQ(text, c.cut) << c.label;
    EXPECT_LE(text.size(), 16u) << c.label;
  }
}

// What a tool is counted for is at least what it adds to a request, and not much more: offered, its function
// tool in the request's tool list; deferred, its line in ToolSearch's description, which travels as a JSON text.
TEST(McpToolDeclarationTest, AToolIsCountedForWhatItAddsToARequest) {
  struct Case {
    const char* label;
    std::string title;
    std::string description;
    nlohmann::json schema;
  };
  const Case cases[] = {
      {"plain", "Finder", "Finds a clause", {{"type", "object"}}},
      {"escapes", "", "say \"hi\"\n\x01\x1f\\", {{"type", "object"}, {"properties", {{"q", {{"type", "string"}}}}}}},
      {"no schema", "T", "\u5408\u540c", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "mcp__s__t";
    const std::size_t schema_bytes = JsonTextSize(c.schema);
    ToolSchemaCache cache;
    const std::size_t rendered =
        JsonText(cache.GetOrRender({name, c.title, c.description, c.schema, false, false, 50000})).size() + 1;
    const std::size_t offered = McpDeclarationBytes(name, c.title, c.description, schema_bytes, false);
    EXPECT_GE(offered, rendered);
    EXPECT_LE(offered, rendered + 16);

    ToolRegistry registry(nullptr, "/base", nullptr, "");
    const std::size_t without = JsonTextSize(BuildToolSearchDescription(registry));
    registry.RegisterExternalTool(name, c.title, c.description, c.schema, {}, false, /*deferred=*/true, 50000);
    const std::size_t listed = JsonTextSize(BuildToolSearchDescription(registry)) - without;
    const std::size_t deferred = McpDeclarationBytes(name, c.title, c.description, schema_bytes, true);
    EXPECT_GE(deferred, listed);
    EXPECT_LE(deferred, listed + 16);
  }
}

}  // namespace
}  // namespace borvik
