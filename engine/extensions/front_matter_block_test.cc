/*
 * Checks SplitFrontMatter in two ways. A table of named texts pins down the outcome of each chosen
 * edge case, and a random run compares the splitter with std::regex on the pattern it stands for.
 * The table shows which result is meant, while the random run covers combinations nobody listed.
 */
#include "extensions/front_matter_block.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

namespace borvik {
namespace {

struct BlockCase {
  const char* name;
  std::string text;
  bool found;
  std::string front_matter;
  std::string body;
};

// In DelimitersWithNothingBetween the opening ends at offset 4, so the line feed at 3 is already
// used and cannot also begin the closing "\n---". One more blank line leaves a line feed at 4 for
// it, and the block is found empty.
const BlockCase kBlockCases[] = {
    {"Plain", "---\nname: x\n---\nBody\n", true, "name: x", "Body\n"},
    {"NoBlock", "# Title\n", false, "", "# Title\n"},
    {"BlankLineBeforeOpening", "\n---\nname: x\n---\nBody", false, "", "\n---\nname: x\n---\nBody"},
    {"FourDashesDoNotOpen", "----\nname: x\n---\nBody", false, "", "----\nname: x\n---\nBody"},
    {"DelimitersWithNothingBetween", "---\n---\nBody", false, "", "---\n---\nBody"},
    {"OneBlankLineIsAnEmptyBlock", "---\n\n---\nBody", true, "", "Body"},
    {"ClosingWithoutLineFeedAtEnd", "---\nname: x\n---", false, "", "---\nname: x\n---"},
    {"BlankLinesAfterClosingBelongToIt", "---\nname: x\n---\n\n  \n\nBody\n", true, "name: x", "Body\n"},
    {"TrailingBlanksOnDelimiters", "---  \nname: x\n---\t\nBody", true, "name: x", "Body"},
    {"FirstClosingLineEnds", "---\na: 1\n---\nb: 2\n---\nBody", true, "a: 1", "b: 2\n---\nBody"},
    {"ClosingWithTextAfterIsNotAClosing", "---\na: 1\n--- x\n---\nBody", true, "a: 1\n--- x", "Body"},
    {"CarriageReturns", "---\r\nname: x\r\n---\r\nBody\r\n", true, "name: x\r", "Body\r\n"},
    {"BlankLinesAfterOpeningAreSkipped", "---\n\n\nname: x\n---\nBody", true, "name: x", "Body"},
    {"BodyStartingWithBlanksKeepsTextAfterLastLineFeed", "---\na: 1\n---\n\n  Body", true, "a: 1", "  Body"},
};

class FrontMatterBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(FrontMatterBlockTest, Splits) {
  const BlockCase& c = GetParam();
  const FrontMatterSplit split = SplitFrontMatter(c.text);
  EXPECT_EQ(split.found, c.found);
  EXPECT_EQ(split.front_matter, c.front_matter);
  EXPECT_EQ(split.body, c.body);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrontMatterBlockTest, ::testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The split must agree with the pattern it stands for on every text, including the odd ones.
TEST(FrontMatterBlockAgreementTest, AgreesWithThePatternOnRandomTexts) {
  const std::regex pattern("^---\\s*\\n([\\s\\S]*?)\\n---\\s*\\n");
  const std::string alphabet = "-\n \r\tab:";
  // With only eight characters, dashes and white space come up often enough to form delimiters by
  // chance. The generator's fixed seed gives the same texts on every run, so a failure can be
  // repeated.
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    // Even rounds start with "---", since few random texts would otherwise get past the opening
    // test.
    std::string text = round % 2 == 0 ? "---" : "";
    const std::size_t length = random() % 16;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    std::smatch match;
    const bool found = std::regex_search(text, match, pattern);
    const FrontMatterSplit split = SplitFrontMatter(text);
    ASSERT_EQ(split.found, found) << testing::PrintToString(text);
    // Without a match there is no group or suffix to compare with.
    if (!found) continue;
    ASSERT_EQ(split.front_matter, match[1].str()) << testing::PrintToString(text);
    ASSERT_EQ(split.body, match.suffix().str()) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace borvik
