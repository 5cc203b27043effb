/*
 * Runs one table of names through BoundRefusedToolNames in a single call and compares each with
 * the form it should keep.
 */
#include "agent/tool_call_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tool_registry.h"

namespace borvik {
namespace {

using nlohmann::json;

TEST(BoundRefusedToolNamesTest, OnlyLongNamesOfNoToolGetTheirShortForm) {
  ToolRegistry registry(nullptr, "/tmp", nullptr, "");
  // A service may register names longer than a refused name is kept: they must still reach their tool.
  const std::string long_tool = "mcp__" + std::string(200, 's') + "__lookup";
  // The long name has 5 + 200 + 8 = 213 bytes, well past the limit, so only its registered handler
  // saves it from being cut.
  for (const std::string& name : {std::string("Read"), long_tool}) {
    registry.register_tool(name, "a tool", json{{"type", "object"}},
                           [](const ToolRegistry::ToolContext&, const json&) { return ToolRegistry::ToolResult{}; });
  }
  const std::string at_limit(kShownPeerTextBytes, 'u');
  // Forty characters of three bytes make 120 bytes. After 95 letters, a cut at 96 would fall
  // inside the first of them, so just the 95 letters stay, while the count still gives the full 95
  // + 120 = 215.
  std::string chinese;
  for (int i = 0; i < 40; ++i) chinese += "\xE4\xB8\xAD";
  const struct {
    const char* label;
    std::string name;
    std::string kept;
  } cases[] = {
      {"a known tool", "Read", "Read"},
      {"a known tool with a long name", long_tool, long_tool},
      {"an unknown name as long as a shown text", at_limit, at_limit},
      {"an unknown name one byte longer", at_limit + "u", std::string(96, 'u') + "... (129 bytes)"},
      {"an unknown megabyte", std::string(1 << 20, 'T'), std::string(96, 'T') + "... (1048576 bytes)"},
      {"control characters are escaped", std::string(200, 'x') + "\n",
       std::string(96, 'x') + "... (201 bytes)"},
      {"bytes that are no UTF-8 are escaped", std::string(95, 'a') + std::string(100, '\xE5'),
       std::string(95, 'a') + "\\xe5... (195 bytes)"},
      {"a cut never splits a character", std::string(95, 'a') + chinese, std::string(95, 'a') + "... (215 bytes)"},
  };
  std::vector<ToolCall> calls;
  for (const auto& c : cases) calls.push_back(ToolCall{"call", c.name, json::object(), false, ""});
  BoundRefusedToolNames(calls, registry);
  // The calls were built in table order and are changed in place, so index i pairs a call with its
  // case.
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].name, cases[i].kept) << cases[i].label;
}

}  // namespace
}  // namespace borvik
