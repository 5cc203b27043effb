/*
 * Checks that names already acceptable pass through unchanged, that others turn into distinct
 * acceptable names, and that the acceptance check itself holds at its edges. The expected strings
 * are spelled out rather than computed with the tested code, so a change in the prefix, the cut or
 * the hash shows up here. Exact hash digits are pinned for one name; the table checks only their
 * form.
 */
#include "extensions/mcp_tool_name.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace borvik {
namespace {

using ::testing::MatchesRegex;

// What chat-completions services accept as a function name.
constexpr char kWireName[] = "[a-zA-Z0-9_-]{1,64}";

TEST(McpToolNameTest, NamesTheWireAcceptsStayAsTheyAre) {
  const std::string at_limit = std::string(64 - 10, 'n');  // "mcp__s__" + it + "xy" is 64 characters
  for (const std::string& tool : {std::string("search"), std::string("a__b"), std::string("read-file_2"),
                                  at_limit + "xy"}) {
    EXPECT_EQ(McpEngineToolName("s", tool), "mcp__s__" + tool);
  }
  EXPECT_EQ(McpEngineToolName("s", ""), std::nullopt) << "a tool without a name";
}

TEST(McpToolNameTest, OtherNamesBecomeWireNamesThatKeepToolsApart) {
  struct Case {
    const char* label;
    std::string service;
    std::string tool;
    // Matched as part of a regular expression, so it must hold no character that is special there;
    // letters, digits and "_" stand for themselves.
    std::string readable;  // what the name starts with, before its hash
  };
  // The cut leaves 51 characters: "mcp__s__" takes 8 and leaves 43 of the n's, while "mcp__" takes
  // 5 and leaves 46 of the v's. In "a\xff" the last byte is not a continuation byte, so it becomes
  // a "_" of its own before the hash's "_".
  const Case cases[] = {
      {"a space", "s", "read file", "mcp__s__read_file_"},
      {"a slash", "s", "files/read", "mcp__s__files_read_"},
      {"a dot", "s", "files.read", "mcp__s__files_read_"},
      {"a line feed and ESC", "s", "a\nb\x1b[31m", "mcp__s__a_b__31m_"},
      {"one character of several bytes is one mark", "s", "检索", "mcp__s_____"},
      {"a bad byte", "s", "a\xff", "mcp__s__a__"},
      {"one over the length", "s", std::string(57, 'n'), "mcp__s__" + std::string(43, 'n') + "_"},
      {"a megabyte", "s", std::string(1 << 20, 'n'), "mcp__s__" + std::string(43, 'n') + "_"},
      {"the service's name", "legal search", "find", "mcp__legal_search__find_"},
      {"a long service name", std::string(70, 'v'), "find", "mcp__" + std::string(46, 'v') + "_"},
  };
  std::set<std::string> names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<std::string> name = McpEngineToolName(c.service, c.tool);
    // Ends the test here on an empty result, since the lines below dereference it.
    ASSERT_TRUE(name.has_value());
    EXPECT_THAT(*name, MatchesRegex(kWireName));
    EXPECT_TRUE(IsWireToolName(*name));
    EXPECT_THAT(*name, MatchesRegex(c.readable + "[0-9a-f]{12}"));
    EXPECT_EQ(McpEngineToolName(c.service, c.tool), name) << "the same in every call";
    names.insert(*name);
  }
  EXPECT_EQ(names.size(), std::size(cases)) << "\"files/read\" and \"files.read\" among them";
  // Fixed by the hash's definition, so names stored in conversations stay valid in later runs and builds.
  EXPECT_EQ(McpEngineToolName("s", "read file"), "mcp__s__read_file_b850fa2e8496");
}

TEST(McpToolNameTest, WireNamesAreOneToSixtyFourOfTheAllowedCharacters) {
  const std::pair<std::string, bool> cases[] = {
      {"a", true},           {std::string(64, 'a'), true}, {"A-z_0", true},
      {"", false},           {std::string(65, 'a'), false}, {"a b", false},
      {"a.b", false},        {"a/b", false},               {"\xe6\xa3\x80", false},
  };
  for (const auto& [name, wire] : cases) EXPECT_EQ(IsWireToolName(name), wire) << name;
}

}  // namespace
}  // namespace borvik
