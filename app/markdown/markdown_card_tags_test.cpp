/*
 * Checks the card tags mostly from the outside: markdown goes through parseMarkdownBlocks, and the
 * rich text of the first block is loaded into a QTextDocument and written down as a short string
 * of runs and format letters. Table cases compare these strings, while single tests look at code
 * blocks, the option being off, and the positions and links of chips. The link functions and the
 * attribute scanner are also called directly, without a parse.
 */
#include "markdown/markdown_card_tags.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "markdown/markdown_block_parser.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using Kind = MarkdownBlock::Kind;

// Turns the tags on for the cases here; a test that wants them off passes no options at all.
MarkdownBlockOptions cardOptions() {
  MarkdownBlockOptions options;
  options.cardTags = true;
  options.inlineCodePixelSize = 12;
  return options;
}

// The runs of a block's rich text as drawn: each run's text, and after a colon what sets it apart: H highlighted,
// B bold, I italic, S struck through, M monospace, L a link; runs joined with "|".
QString describeRuns(const InlineContent& content) {
  // Reading the html back through a document compares what is drawn, not how the markup is
  // written. Neighbouring pieces of equal format come back as one fragment, so they form one run.
  QTextDocument document;
  document.setHtml(content.html().join(QString()));
  QStringList runs;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat f = fragment.charFormat();
      QString flags;
      // The highlight is recognised by this exact colour, so another highlight colour in the block
      // builder has to be changed here as well. The letters are added in a fixed order: bold in a
      // highlight is "HB", never "BH".
      if (f.background().color() == QColor(0xFF, 0xF1, 0xC2)) flags += u'H';
      if (f.fontWeight() >= QFont::Bold) flags += u'B';
      if (f.fontItalic()) flags += u'I';
      if (f.fontStrikeOut()) flags += u'S';
      if (f.fontFamilies().toStringList().join(u',').contains(QStringLiteral("Mono"))) flags += u'M';
      if (f.isAnchor()) flags += u'L';
      runs << (flags.isEmpty() ? fragment.text() : fragment.text() + u':' + flags);
    }
  }
  return runs.join(u'|');
}

QString firstBlockRuns(const QString& markdown, const MarkdownBlockOptions& options = cardOptions()) {
  const MarkdownBlockList blocks = parseMarkdownBlocks(markdown, options);
  // Only the first block is described, which is why the case with a highlight across two
  // paragraphs expects just "<mark>甲". The text for an empty list makes a failed parse readable
  // and keeps front() from being called on it.
  return blocks.empty() ? QStringLiteral("<no block>") : describeRuns(blocks.front().content);
}

// `name` becomes part of the test's name, so it must be unique in its table and hold only letters,
// digits and underscores. The other two strings are UTF-8.
struct TagCase {
  const char* name;
  const char* markdown;
  const char* runs;
};

class CardTagRunsTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(CardTagRunsTest, DrawsTheTagsAsTheirElements) {
  EXPECT_EQ(firstBlockRuns(QString::fromUtf8(GetParam().markdown)), QString::fromUtf8(GetParam().runs));
}

// The letter L separates a chip from plain code: a provision on its own gives "ML", but inside a
// highlight it gives "HM", and one over two lines gives "M" with the line break drawn as a space.
// A line break inside a highlight shows as U+2028, the document's line separator.
INSTANTIATE_TEST_SUITE_P(
    CardMarkdown, CardTagRunsTest,
    ::testing::Values(
        TagCase{"BoldMarkdownInsideAHighlight", "前 <mark>甲 **乙** 丙</mark> 后", "前 |甲 :H|乙:HB| 丙:H| 后"},
        TagCase{"HtmlBoldInsideAHighlight", "<mark>甲 <b>乙</b> 丙</mark>", "甲 :H|乙:HB| 丙:H"},
        TagCase{"ItalicStruckAndCodeInsideAHighlight", "<mark>*a* ~~b~~ `c` <em>d</em> <del>e</del></mark>",
                "a:HI| :H|b:HS| :H|c:HM| :H|d:HI| :H|e:HS"},
        TagCase{"TwoHighlightsAreTwo", "<mark>一</mark>和<mark>二</mark>", "一:H|和|二:H"},
        TagCase{"HighlightOverTwoLinesOfAParagraph", "<mark>一\n二</mark>", "一\u2028二:H"},
        TagCase{"HighlightInsideBold", "**粗<mark>亮</mark>**", "粗:B|亮:HB"},
        TagCase{"ProvisionInsideAHighlightIsOnlyCode", "<mark>见<code factname=\"法\" factcnorder=\"一\">第一条</code></mark>",
                "见:H|第一条:HM"},
        TagCase{"LinkInsideAHighlightIsText", "<mark>[甲](https://a.example)</mark>", "甲:H"},
        TagCase{"UpperCaseProvisionTagIsAChip", "<CODE FactName='民法典'>第一条</CODE>", "第一条:ML"},
        TagCase{"ProvisionOverTwoLinesIsOrdinaryCode", "<code factname=\"法\">一\n二</code>", "一 二:M"},
        TagCase{"CodeSpanIsAChip", "用 `x` 了", "用 |x:ML| 了"},
        TagCase{"TagsInACodeSpanStayText", "`<mark>x</mark>`", "<mark>x</mark>:ML"},
        TagCase{"UnclosedHighlightStaysText", "<mark>甲", "<mark>甲"},
        TagCase{"HighlightAcrossParagraphsStaysText", "<mark>甲\n\n乙</mark>", "<mark>甲"},
        TagCase{"MarkIsCaseSensitive", "<MARK>甲</MARK>", "<MARK>甲</MARK>"},
        TagCase{"HighlightInAHeading", "## 题<mark>目</mark>", "题|目:H"},
        TagCase{"EmptyCodeElementDrawsNothing", "a<code factname=\"x\"></code>b", "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CardMarkdown, TagsInACodeBlockStayAsWritten) {
  const MarkdownBlockList blocks =
      parseMarkdownBlocks(QStringLiteral("```\n<mark>x</mark> <code a=\"1\">y</code>\n```\n"), cardOptions());
  // The size is asserted, not just expected, since the lines below index the list.
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].kind, Kind::CodeBlock);
  EXPECT_EQ(blocks[0].code(), QStringLiteral("<mark>x</mark> <code a=\"1\">y</code>\n"));
}

TEST(CardMarkdown, WithoutTheOptionTagsStayText) {
  // The chat's replies: the tags are text and code spans are not chips.
  const MarkdownBlockList blocks = parseMarkdownBlocks(QStringLiteral("<mark>x</mark> `y`"));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].content.plain, QStringLiteral("<mark>x</mark> y"));
  // The list of chips and the html are checked separately, so that a link cannot remain in one
  // without the other.
  EXPECT_TRUE(blocks[0].content.chips().isEmpty());
  EXPECT_FALSE(blocks[0].content.html().join(QString()).contains(QStringLiteral("dorvane-code:")));
}

TEST(CardMarkdown, ChipsCarryTheirPlaceAndAttributes) {
  const QString markdown = QStringLiteral(
      "依据<code FactName='民法典' DATA-FactCnOrder='第一条' data-x=\"\">民法典第一条</code>与 `代码` 。");
  const MarkdownBlockList blocks = parseMarkdownBlocks(markdown, cardOptions());
  ASSERT_EQ(blocks.size(), 1u);
  // Chip positions count in the plain text, with the end exclusive: the provision covers 2 to 8
  // and the code span 10 to 12. The code spans are one flat list of such pairs, here 2, 8, 10, 12.
  const InlineContent& content = blocks[0].content;
  EXPECT_EQ(content.plain, QStringLiteral("依据民法典第一条与 代码 。"));
  ASSERT_EQ(content.chips().size(), 2);
  EXPECT_EQ(content.plain.mid(content.chips()[0].start, content.chips()[0].end - content.chips()[0].start),
            QStringLiteral("民法典第一条"));
  EXPECT_EQ(content.plain.mid(content.chips()[1].start, content.chips()[1].end - content.chips()[1].start),
            QStringLiteral("代码"));
  // Each chip's link is its own, so that the hovered link tells them apart.
  EXPECT_NE(content.chips()[0].link, content.chips()[1].link);
  // The names are expected in lower case although the markdown mixes cases. QString() compares
  // equal to an empty string, so the last entry stands for data-x="".
  const QMap<QString, QString> expected{{QStringLiteral("factname"), QStringLiteral("民法典")},
                                        {QStringLiteral("data-factcnorder"), QStringLiteral("第一条")},
                                        {QStringLiteral("data-x"), QString()}};
  EXPECT_EQ(markdownCodeElementAttributes(content.chips()[0].link), expected);
  // A chip made from a markdown code span has no attributes, yet its link is still recognised as a
  // chip's link.
  EXPECT_TRUE(markdownCodeElementAttributes(content.chips()[1].link).isEmpty());
  EXPECT_TRUE(isMarkdownCodeElementLink(content.chips()[1].link));
  // The chips get the code's box as other inline code does.
  EXPECT_EQ(content.codeSpans(), (QList<int>{content.chips()[0].start, content.chips()[0].end, content.chips()[1].start,
                                           content.chips()[1].end}));
}

TEST(CardMarkdown, AttributeValuesThatLookLikeLinkSyntaxSurviveTheLink) {
  // The value holds the characters that carry meaning in a link. Unencoded, its "&" would split it
  // into factname "a" and a second attribute "b".
  const QMap<QString, QString> attributes{{QStringLiteral("factname"), QStringLiteral("a&b=c?d#e%f 中")}};
  EXPECT_EQ(markdownCodeElementAttributes(markdownCodeElementLink(3, attributes)), attributes);
  // The query looks right, but the prefix is another one, so nothing is read from it.
  EXPECT_TRUE(markdownCodeElementAttributes(QStringLiteral("https://a.example/?factname=x")).isEmpty());
}

struct AttributeCase {
  const char* name;
  const char* text;
  QMap<QString, QString> attributes;
};

class TagAttributesTest : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(TagAttributesTest, ScansAttributes) {
  // Whole maps are compared, so an additional name fails the test just as a missing one does.
  EXPECT_EQ(scanMarkdownTagAttributes(QString::fromUtf8(GetParam().text)), GetParam().attributes);
}

// In `b=z"w` the bare value stops at the quote and the rest is passed over, leaving "z". In `
// disabled factname=甲` the first word has no "=" after it, so the search moves on to the next
// name. Most texts begin with a space, as the attribute text captured after "<code" does.
INSTANTIATE_TEST_SUITE_P(
    CardMarkdown, TagAttributesTest,
    ::testing::Values(
        AttributeCase{"QuotedBothWays", R"( factname="民法典" factcnorder='第一条')",
                      {{"factname", "民法典"}, {"factcnorder", "第一条"}}},
        AttributeCase{"NamesLowerCasedSpacesAroundEquals", R"( FactName = "甲"  DATA-FactCnOrder= '乙')",
                      {{"factname", "甲"}, {"data-factcnorder", "乙"}}},
        AttributeCase{"BareValueEndsAtSpaceOrQuote", R"( a=x1/y b=z"w)", {{"a", "x1/y"}, {"b", "z"}}},
        AttributeCase{"EmptyQuotedValue", R"( a="" b='')", {{"a", ""}, {"b", ""}}},
        AttributeCase{"NameWithoutValueIgnored", R"( disabled factname=甲)", {{"factname", "甲"}}},
        AttributeCase{"LaterNameWins", R"( a="1" A='2')", {{"a", "2"}}},
        AttributeCase{"NameCharacters", R"( _x:y.z-w="v")", {{"_x:y.z-w", "v"}}},
        AttributeCase{"Nothing", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvane
