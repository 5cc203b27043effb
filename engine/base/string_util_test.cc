#include "base/string_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace borvik {
namespace {

struct SubstringCase {
  std::string text;
  std::size_t pos;
  std::size_t count;
  std::string expected;
};

TEST(StringUtilTest, Utf8SafeSubstringNeverSplitsACharacter) {
  const std::string e_acute = "a\xC3\xA9";
  const std::string four_byte = "x\xF0\x9F\x98\x80y";  // x, U+1F600, y
  const SubstringCase cases[] = {
      {e_acute, 0, 2, "a"},
      {e_acute, 0, 3, e_acute},
      {e_acute, 2, 1, ""},
      {e_acute, 2, 100, ""},
      {e_acute, 1, 2, "\xC3\xA9"},
      {e_acute, 3, 1, ""},
      {e_acute, 0, 0, ""},
      {four_byte, 0, 4, "x"},  // the emoji is cut after 3 of its 4 bytes
      {four_byte, 0, 5, "x\xF0\x9F\x98\x80"},
      {four_byte, 2, 3, "y"},  // start inside the emoji moves past it
      {"hello world", 6, 3, "wor"},
      {"hello", 1, 100, "ello"},
      {"ab\xF8\x80", 0, 3, "ab"},  // a byte that never leads a character is dropped at the cut
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8SafeSubstring(c.text, c.pos, c.count), c.expected) << c.pos << "/" << c.count;
  }
}

TEST(StringUtilTest, AsciiLowerChangesOnlyTheAsciiCapitals) {
  EXPECT_EQ(AsciiLower("Content-Type: TEXT/Html; Charset=UTF-8"), "content-type: text/html; charset=utf-8");
  EXPECT_EQ(AsciiLower("@[`{ 09"), "@[`{ 09") << "the neighbours of A-Z and a-z stay";
  // Bytes of UTF-8 characters (and of other encodings) pass unchanged, whatever the process's locale says.
  EXPECT_EQ(AsciiLower("\xC3\x89T\xC3\x89 \xC0\xDE"), "\xC3\x89t\xC3\x89 \xC0\xDE");
  EXPECT_EQ(AsciiLower(std::string("A\0B", 3)), std::string("a\0b", 3));
  EXPECT_EQ(AsciiLower(""), "");
}

TEST(StringUtilTest, TrimDropsOuterWhiteSpaceOnly) {
  EXPECT_EQ(Trim("  \t\n"), "");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim(" \r\v\fa b\t c \n"), "a b\t c");
  EXPECT_EQ(Trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // bytes above 0x7F are no white space
}

TEST(StringUtilTest, JoinPutsSeparatorBetweenItems) {
  EXPECT_EQ(Join(std::vector<std::string>{}, ", "), "");
  EXPECT_EQ(Join(std::vector<std::string>{"one"}, ", "), "one");
  EXPECT_EQ(Join(std::vector<std::string>{"a", "", "c"}, "--"), "a----c");
}

TEST(StringUtilTest, ToValidUtf8ReplacesEachIllFormedSubpart) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xC3", fffd},                              // truncated at the end
      {"\xE2\x82" "x", fffd + "x"},                // truncated three-byte form is one replacement
      {"\xC0\xAF", fffd + fffd},                   // overlong: both bytes are invalid on their own
      {"\xED\xA0\x80", fffd + fffd + fffd},        // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\x80\x80", fffd + fffd},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(ToValidUtf8(input), expected);
    EXPECT_EQ(IsValidUtf8(input), input == expected);
    EXPECT_TRUE(IsValidUtf8(ToValidUtf8(input)));
  }
}

}  // namespace
}  // namespace borvik
