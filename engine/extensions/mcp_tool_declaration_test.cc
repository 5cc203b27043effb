#include "extensions/mcp_tool_declaration.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(McpToolDeclarationTest, AnOfferedToolCountsItsSchemaAndADeferredOneItsTitle) {
  EXPECT_EQ(McpDeclarationBytes("mcp__s__t", "Title", "Finds", 17, /*deferred=*/false), 9u + 5u + 17u);
  EXPECT_EQ(McpDeclarationBytes("mcp__s__t", "Title", "Finds", 17, /*deferred=*/true), 9u + 5u + 5u);
}

}  // namespace
}  // namespace borvik
