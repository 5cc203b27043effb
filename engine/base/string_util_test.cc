/*
 * Runs the string helpers on inputs at their edges: cuts inside characters, ill-formed UTF-8,
 * bytes next to the ASCII letters, empty texts and texts at or just over a limit. The longer lists
 * are tables walked by a loop. Two properties are checked besides single results:
 * PrintablePeerText leaves its own fitting output unchanged, and the output of ToValidUtf8 passes
 * IsValidUtf8.
 */
#include "base/string_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace borvik {
namespace {

// One call with its expected result; pos and count are in bytes, so a two-byte character uses up
// two of count.
struct SubstringCase {
  std::string text;
  std::size_t pos;
  std::size_t count;
  std::string expected;
};

TEST(StringUtilTest, Utf8SafeSubstringNeverSplitsACharacter) {
  // The accented letter takes offsets 1 and 2, so a start at 2 falls inside it and a count of 2
  // from 0 cuts it.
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
    // The message gives pos/count, which helps to find the failing row.
    EXPECT_EQ(Utf8SafeSubstring(c.text, c.pos, c.count), c.expected) << c.pos << "/" << c.count;
  }
}

TEST(StringUtilTest, AsciiLowerChangesOnlyTheAsciiCapitals) {
  EXPECT_EQ(AsciiLower("Content-Type: TEXT/Html; Charset=UTF-8"), "content-type: text/html; charset=utf-8");
  EXPECT_EQ(AsciiLower("@[`{ 09"), "@[`{ 09") << "the neighbours of A-Z and a-z stay";
  // Bytes of UTF-8 characters (and of other encodings) pass unchanged, whatever the process's locale says.
  EXPECT_EQ(AsciiLower("\xC3\x89T\xC3\x89 \xC0\xDE"), "\xC3\x89t\xC3\x89 \xC0\xDE");
  // The explicit length keeps the NUL and the letter after it, which a plain C string would lose.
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
  // An empty item still has a separator on both sides, hence four dashes.
  EXPECT_EQ(Join(std::vector<std::string>{"a", "", "c"}, "--"), "a----c");
}

TEST(StringUtilTest, ReplaceAllContinuesAfterTheInsertedText) {
  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  // The inserted & and the "amp;" that follows it look like a new match but must not be taken as
  // one.
  EXPECT_EQ(ReplaceAll("x&amp;amp;y", "&amp;", "&"), "x&amp;y");
  EXPECT_EQ(ReplaceAll("abc", "", "z"), "abc");
  EXPECT_EQ(ReplaceAll("abc", "x", "z"), "abc");
  EXPECT_EQ(ReplaceAll("", "a", "z"), "");
  EXPECT_EQ(ReplaceAll("${A}/${A}", "${A}", "${A}x"), "${A}x/${A}x");
}

TEST(StringUtilTest, PrintablePeerTextEscapesControlCharactersAndCutsLongTexts) {
  // limit counts bytes of text, while shown is the full result, with escapes and any suffix.
  const struct {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string shown;
  } cases[] = {
      {"plain text stays", "Read", 128, "Read"},
      {"empty", "", 128, ""},
      {"line ends and tabs", "a\nb\r\tc", 128, "a\\nb\\r\\tc"},
      {"a terminal sequence", "Read\x1b[31m", 128, "Read\\x1b[31m"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), 128, "a\\x00b\\x7f"},
      {"C1 controls", "a\u0085b\u009b", 128, "a\\u0085b\\u009b"},
      {"line and paragraph separators", "a\u2028b\u2029", 128, "a\\u2028b\\u2029"},
      {"bytes that are not UTF-8", "a\xff\xc3", 128, "a\\xff\\xc3"},
      {"other characters stay", "合同 é \u00a0 ☃", 128, "合同 é \u00a0 ☃"},
      {"backslashes stay", "a\\nb", 128, "a\\nb"},
      {"exactly the limit", std::string(8, 'x'), 8, std::string(8, 'x')},
      {"one byte over", std::string(9, 'x'), 8, std::string(8, 'x') + "... (9 bytes)"},
      {"cut before a character that does not fit", "abcdefg合", 8, "abcdefg... (10 bytes)"},
      {"escapes count the bytes they stand for", "\n\n\n\n\n", 4, "\\n\\n\\n\\n... (5 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PrintablePeerText(c.text, c.limit), c.shown);
    // What fits passes a second time unchanged.
    if (c.shown.size() <= c.limit || c.shown == c.text) {
      // Rows that were cut do not get here, as their suffix takes the result past the limit. For
      // the escaped rows this shows that the backslash of an escape is not escaped again.
      EXPECT_EQ(PrintablePeerText(c.shown, std::max(c.limit, c.shown.size())), c.shown);
    }
  }
  // 50 * 1024 * 1024 is 52428800, the whole length that the suffix must give although 128 bytes
  // are shown. The call also covers the default limit.
  const std::string huge(50 * 1024 * 1024, 'i');
  EXPECT_EQ(PrintablePeerText(huge), std::string(kShownPeerTextBytes, 'i') + "... (52428800 bytes)");
}

TEST(StringUtilTest, ToValidUtf8ReplacesEachIllFormedSubpart) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Pairs of input and repaired text. "\xFF" "b" is split in two because a hex escape takes in all
  // hex digits that follow it, and b is one.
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
    // Repair leaves well-formed text alone and changes these ill-formed inputs, so a row whose two
    // sides are equal is a valid one.
    EXPECT_EQ(IsValidUtf8(input), input == expected);
    EXPECT_TRUE(IsValidUtf8(ToValidUtf8(input)));
  }
}

}  // namespace
}  // namespace borvik
