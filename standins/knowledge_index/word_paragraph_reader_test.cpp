// The Word paragraph reader on its own: the same paragraphs whatever blocks the markup arrives in, and the text
// bound.
#include "word_paragraph_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellan {
namespace {

std::vector<std::string> readInBlocks(std::string_view xml, size_t blockBytes, uint64_t limit = 1u << 20) {
  std::vector<std::string> paragraphs;
  WordParagraphReader reader(limit, [&](std::string_view paragraph) { paragraphs.emplace_back(paragraph); });
  while (!xml.empty() && reader.feed(xml.substr(0, blockBytes))) xml.remove_prefix(std::min(blockBytes, xml.size()));
  return paragraphs;
}

TEST(WordParagraphReaderTest, ParagraphsAreTheSameWhereverTheBlocksEnd) {
  // Unknown entities are dropped, an '&' without its ';' is kept.
  const std::string xml =
      "<?xml version=\"1.0\"?><w:document><w:body>"
      "<w:p w:rsidR=\"00A1\"><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:t xml:space=\"preserve\">"
      "原告 &amp; 被告 &lt;甲&gt; &#x4E59;&#20057; &quot;q&apos; &bogus; & lone</w:t></w:r></w:p>"
      "<w:p/>"
      "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/></w:r></w:p>"
      "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>bold text is </w:t></w:r><w:pPrChange/><w:t>kept</w:t></w:p>"
      "<w:t>not in a paragraph</w:t>"
      "<w:p><w:r><w:t>unclosed";
  const std::vector<std::string> expected = {"原告 & 被告 <甲> 乙乙 \"q'  & lone", "", "a\tb\nc\n",
                                             "bold text is kept"};
  for (size_t block = 1; block <= xml.size(); ++block) {
    EXPECT_EQ(readInBlocks(xml, block), expected) << "blocks of " << block;
  }
}

TEST(WordParagraphReaderTest, AnEntityAcrossTheDecodingOfALongTextIsKeptWhole) {
  // Long text is decoded in parts of 64 KiB; the entity straddles the first part's end.
  const std::string text(65533, 'a');
  const std::string xml = "<w:p><w:t>" + text + "&amp;b</w:t></w:p>";
  for (size_t block : {size_t{1}, size_t{7}, xml.size()}) {
    EXPECT_EQ(readInBlocks(xml, block), std::vector<std::string>{text + "&b"}) << "blocks of " << block;
  }
}

TEST(WordParagraphReaderTest, TextStopsAtTheLimitOnACharacterBoundary) {
  const std::string xml =
      "<w:p><w:r><w:t>abc</w:t></w:r></w:p><w:p/><w:p><w:r><w:t>甲乙丙丁</w:t></w:r></w:p><w:p><w:t>x</w:t></w:p>";
  const struct {
    uint64_t limit;
    std::vector<std::string> paragraphs;
  } cases[] = {
      {0, {}},
      {4, {"abc"}},             // "abc" and its separator fill the limit
      {5, {"abc", ""}},         // the empty paragraph takes its separator only
      {9, {"abc", "", "甲"}},   // a character that would cross the limit is left out
      {11, {"abc", "", "甲"}},
      {12, {"abc", "", "甲乙"}},
      {100, {"abc", "", "甲乙丙丁", "x"}},
  };
  for (const auto& c : cases) {
    for (size_t block : {size_t{1}, size_t{7}, xml.size()}) {
      EXPECT_EQ(readInBlocks(xml, block, c.limit), c.paragraphs) << "limit " << c.limit << ", blocks of " << block;
    }
  }
}

TEST(WordParagraphReaderTest, AFullReaderAsksForNothingMore) {
  std::vector<std::string> paragraphs;
  WordParagraphReader reader(8, [&](std::string_view paragraph) { paragraphs.emplace_back(paragraph); });
  EXPECT_TRUE(reader.feed("<w:p><w:t>abc</w:t></w:p>"));
  EXPECT_FALSE(reader.feed("<w:p><w:t>defghij</w:t></w:p>"));
  EXPECT_TRUE(reader.full());
  EXPECT_FALSE(reader.feed("<w:p><w:t>more</w:t></w:p>"));
  EXPECT_EQ(paragraphs, (std::vector<std::string>{"abc", "def"}));
}

}  // namespace
}  // namespace pellan
