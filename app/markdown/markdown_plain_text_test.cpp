/*
 * Compares the plain text of small markdown samples with the exact string expected, line breaks
 * and tabs included.
 */
#include "markdown/markdown_plain_text.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

struct PlainCase {
  const char* name;
  const char* markdown;
  const char* plain;
};

class MarkdownToPlainTextTest : public ::testing::TestWithParam<PlainCase> {};

TEST_P(MarkdownToPlainTextTest, Converts) {
  EXPECT_EQ(markdownToPlainText(QString::fromUtf8(GetParam().markdown)), QString::fromUtf8(GetParam().plain));
}

// Paragraphs are parted by a single break, so "one\n\ntwo" gives "one\ntwo", while a rule between
// them leaves an empty line. ThreeBreaksBecomeTwo has two rules, which write "a\n\n\nb" before the
// breaks are cut to two. In CarriageReturns the lone "\r" becomes a break within the second
// paragraph and stays one. The table row ends without a tab because trailing white space is
// removed.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownToPlainTextTest,
    ::testing::Values(
        PlainCase{"HeadingListTable", "# Title\n\n- a\n- b\n\n| x | y |\n|---|---|\n", "Title\na\nb\nx\ty"},
        PlainCase{"TwoParagraphs", "one\n\ntwo", "one\ntwo"},
        PlainCase{"RuleBetweenParagraphs", "one\n\n---\n\ntwo", "one\n\ntwo"},
        PlainCase{"OnlyWhiteSpace", " \n\t \n", ""},
        PlainCase{"LinksKeepTheirText", "见[合同](https://e.cn)第三条", "见合同第三条"},
        PlainCase{"ImagesTheirDescription", "前![ 图一 ](https://e.cn/a.png)后", "前图一后"},
        PlainCase{"InlineHtmlKeepsText", "<mark>重点</mark>与<code>x</code>和<span class=\"a\">y</span>",
                  "重点与x和y"},
        PlainCase{"OrderedListWithoutNumbers", "1. 甲\n2. 乙", "甲\n乙"},
        PlainCase{"CodeBlockKeepsItsLines", "```py\na = 1\nb = 2\n```", "a = 1\nb = 2"},
        PlainCase{"QuoteAndEmphasis", "> **注意**：*期限*", "注意：期限"},
        PlainCase{"CarriageReturns", "a\r\n\r\nb\rc", "a\nb\nc"},
        PlainCase{"ThreeBreaksBecomeTwo", "a\n\n---\n\n---\n\nb", "a\n\nb"},
        PlainCase{"EntitiesDecoded", "a &amp; b &copy;", "a & b ©"},
        PlainCase{"FormulasKeepDollars", "面积 $\\pi r^2$", "面积 $\\pi r^2$"},
        PlainCase{"TableRows", "|a|b|\n|---|---|\n|1|2|\n|3|4|", "a\tb\n1\t2\n3\t4"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvane
