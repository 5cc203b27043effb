#include "markdown/markdown_block_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "markdown/markdown_shown_text.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using Kind = MarkdownBlock::Kind;

// One block as a short line: kind, then what matters for it.
QString describe(const MarkdownBlock& b) {
  QString out;
  switch (b.kind) {
    case Kind::Heading: out = QStringLiteral("h%1 %2").arg(b.level).arg(b.content.plain.trimmed()); break;
    case Kind::Paragraph: out = QStringLiteral("p ") + b.content.plain.trimmed(); break;
    case Kind::ListItem: out = QStringLiteral("li %1 %2").arg(b.marker, b.content.plain.trimmed()); break;
    case Kind::TaskItem: out = QStringLiteral("task %1 %2").arg(b.checked ? QStringLiteral("x") : QStringLiteral(" "), b.content.plain.trimmed()); break;
    case Kind::CodeBlock:
      out = QStringLiteral("code[%1]%2 %3").arg(b.language(), b.closed ? QString() : QStringLiteral(" open"), b.code());
      break;
    case Kind::Table: {
      QStringList rows;
      for (const auto& row : b.rows()) {
        QStringList cells;
        for (const auto& cell : row) cells << cell.plain;
        rows << cells.join(u'|');
      }
      QStringList aligns;
      for (int a : b.alignments()) aligns << QString::number(a);
      out = QStringLiteral("table h%1 [%2] %3").arg(b.headerRows()).arg(aligns.join(u','), rows.join(u'/'));
      break;
    }
    case Kind::Rule: out = QStringLiteral("hr"); break;
    case Kind::DisplayMath: out = QStringLiteral("math ") + b.code(); break;
  }
  if (!b.nesting.isEmpty()) out = b.nesting + u'>' + out;
  return out;
}

QStringList describeAll(const QString& markdown, MarkdownBlockOptions options = {}) {
  QStringList out;
  for (const MarkdownBlock& b : parseMarkdownBlocks(markdown, options)) out << describe(b);
  return out;
}

struct BlockCase {
  const char* name;
  const char* markdown;
  QStringList blocks;
};

class MarkdownBlocksTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(MarkdownBlocksTest, ParsesIntoBlocks) {
  EXPECT_EQ(describeAll(QString::fromUtf8(GetParam().markdown)), GetParam().blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Constructs, MarkdownBlocksTest,
    ::testing::Values(
        BlockCase{"Headings", "# 标题\n\n###### six", {"h1 标题", "h6 six"}},
        BlockCase{"ParagraphsWithLineBreak", "第一行\n第二行\n\n第二段", {"p 第一行\n第二行", "p 第二段"}},
        BlockCase{"Emphasis", "**粗** *斜* ~~删~~ `代码`", {"p 粗 斜 删 代码"}},
        BlockCase{"BulletsByDepth", "- a\n  - b\n    - c\n- d",
                  {"l>li • a", "ll>li ◦ b", "lll>li ▪ c", "l>li • d"}},
        BlockCase{"OrderedFromItsStart", "3. c\n4. d", {"l>li 3. c", "l>li 4. d"}},
        BlockCase{"LooseItemWithSecondParagraph", "- a\n\n  more\n- b", {"l>li • a", "l>p more", "l>li • b"}},
        BlockCase{"TaskItems", "- [x] 完成\n- [ ] 待办", {"l>task x 完成", "l>task   待办"}},
        BlockCase{"Quote", "> 引用\n>\n> 第二段\n\nafter", {"q>p 引用", "q>p 第二段", "p after"}},
        BlockCase{"ListInQuote", "> - a\n> - b", {"ql>li • a", "ql>li • b"}},
        BlockCase{"ClosedFence", "```python\nprint(1)\n```\n", {"code[python] print(1)\n"}},
        BlockCase{"OpenFence", "```js\nlet a", {"code[js] open let a\n"}},
        BlockCase{"FenceWithoutLanguage", "~~~\nx\n~~~", {"code[] x\n"}},
        BlockCase{"IndentedCode", "text\n\n    code\n", {"p text", "code[] code\n"}},
        BlockCase{"FirstClosedSecondOpen", "```\na\n```\n\n```sh\nb", {"code[] a\n", "code[sh] open b\n"}},
        BlockCase{"Table", "| 名称 | 数 |\n|:--|--:|\n| 甲 | 1 |\n| 乙 | 2 |",
                  {"table h1 [-1,1] 名称|数/甲|1/乙|2"}},
        BlockCase{"TableCentred", "a|b\n:-:|---\n1|2", {"table h1 [0,-1] a|b/1|2"}},
        BlockCase{"Rule", "a\n\n---\n\nb", {"p a", "hr", "p b"}},
        BlockCase{"DisplayMathAlone", "$$\\frac{a}{b}$$", {"math \\frac{a}{b}"}},
        BlockCase{"DisplayMathSplitsParagraph", "前文\n$$x^2$$\n后文", {"p 前文", "math x^2", "p 后文"}},
        BlockCase{"DisplayMathInItem", "- 公式 $$E=mc^2$$ 完", {"l>li • 公式", "l>math E=mc^2", "l>p 完"}},
        BlockCase{"InlineMath", "面积 $\\pi r^2$ 平方", {"p 面积 $\\pi r^2$ 平方"}},
        BlockCase{"UrlWwwAndMailAutolinks", "见 https://a.cn/x 与 www.b.cn 或 c@d.cn",
                  {"p 见 https://a.cn/x 与 www.b.cn 或 c@d.cn"}},
        BlockCase{"RawHtmlIsText", "<b>x</b>", {"p <b>x</b>"}},
        BlockCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkdownBlocksRichTextTest, InlineRunsAreRichText) {
  const auto blocks = parseMarkdownBlocks(QStringLiteral("**b** *i* ~~s~~ `c<d>` [链接](https://e.cn/?a=1&b=2) <x>"));
  ASSERT_EQ(blocks.size(), 1u);
  const QString html = blocks[0].content.html().join(QString());
  EXPECT_TRUE(html.contains(QStringLiteral("<b>b</b>"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("<i>i</i>"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("line-through;\">s</span>"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("DejaVu Sans Mono"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("c&lt;d&gt;"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://e.cn/?a=1&amp;b=2\""))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;x&gt;"))) << html.toStdString();
}

TEST(MarkdownBlocksRichTextTest, AutolinksGetTheirScheme) {
  const auto blocks = parseMarkdownBlocks(QStringLiteral("www.b.cn 与 c@d.cn 与 https://a.cn"));
  const QString html = blocks.at(0).content.html().join(QString());
  EXPECT_TRUE(html.contains(QStringLiteral("href=\"http://www.b.cn\""))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("href=\"mailto:c@d.cn\""))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://a.cn\""))) << html.toStdString();
}

TEST(MarkdownBlocksRichTextTest, FormulasAreHolesInTheRichText) {
  const auto blocks = parseMarkdownBlocks(QStringLiteral("a $x$ b $y^2$ c"));
  ASSERT_EQ(blocks.size(), 1u);
  const InlineContent& c = blocks[0].content;
  ASSERT_EQ(c.math().size(), 2);
  EXPECT_EQ(c.math()[0].tex, QStringLiteral("x"));
  EXPECT_EQ(c.math()[1].tex, QStringLiteral("y^2"));
  EXPECT_EQ(c.html(), (QStringList{"a ", " b ", " c"}));
}

// Most blocks of a long reply are never drawn: a block holds its shown text once and, of its rich text, only the
// markup written into it.
TEST(MarkdownBlocksRichTextTest, ABlockHoldsItsMarkupNotItsRichText) {
  const QString line(2000, u'文');
  QString markdown;
  for (int i = 0; i < 50; ++i) markdown += QStringLiteral("**粗** %1 <x> & $a$ 后\n续\n\n").arg(line);
  const auto blocks = parseMarkdownBlocks(markdown);
  ASSERT_EQ(blocks.size(), 50u);
  qsizetype held = 0;
  for (const MarkdownBlock& block : blocks) {
    for (const InlineMarkup& markup : block.content.markup()) held += markup.html.size();
  }
  EXPECT_LT(held, 50 * 32);
  EXPECT_EQ(blocks[7].content.html(),
            (QStringList{QStringLiteral("<b>粗</b> ") + line + QStringLiteral(" &lt;x&gt; &amp; "),
                         QStringLiteral(" 后<br/>续")}));
  const InlineContent plain = parseMarkdownBlocks(QStringLiteral("只是文字 & <符号>")).at(0).content;
  EXPECT_TRUE(plain.isPlainRun());
  EXPECT_EQ(plain.html(), QStringList{QStringLiteral("只是文字 &amp; &lt;符号&gt;")});
}

// The texts of a reply's blocks are kept as long as it is shown: read from UTF-8, where a Chinese character takes
// three bytes, they keep no room for three characters each.
TEST(MarkdownBlocksLayoutTest, TheTextsOfBlocksKeepNoRoomTheirReadingReserved) {
  const QString text(300, u'约');
  const auto blocks = parseMarkdownBlocks(QStringLiteral("# %1\n\n%1\n\n- %1\n\n| %1 |\n| --- |\n| %1 |\n").arg(text));
  ASSERT_EQ(blocks.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(blocks[i].content.plain, text);
    EXPECT_LT(blocks[i].content.plain.capacity(), text.size() + 16) << i;
  }
  for (const QList<InlineContent>& row : blocks[3].rows()) {
    EXPECT_LT(row.at(0).plain.capacity(), text.size() + 16);
  }
}

TEST(MarkdownBlocksRichTextTest, ImagesOnlyFromTheWebAndOnlyOnceAskedFor) {
  const QString address = QStringLiteral("https://e.cn/a.png?q=合同 \"全文\"&x=1");
  const QString markdown = QStringLiteral("见 ![图](<%1>) 后").arg(address);
  const auto placeholder = parseMarkdownBlocks(markdown);
  const QString html = placeholder.at(0).content.html().join(QString());
  EXPECT_FALSE(html.contains(QStringLiteral("<img"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("href=\"%1\"").arg(markdownImagePlaceholderLink(address).toHtmlEscaped())))
      << html.toStdString();
  EXPECT_EQ(placeholder.at(0).content.plain, QStringLiteral("见 [图片：图] %1 后").arg(address));
  EXPECT_EQ(parseMarkdownBlocks(QStringLiteral("![](http://e.cn/b)")).at(0).content.plain,
            QStringLiteral("[图片] http://e.cn/b"));

  // Once it has arrived it is drawn from memory at its size, never from its address.
  const MarkdownShownPicture picture{QStringLiteral("image://dorvanepicture/7"), QSize(40, 24)};
  const auto loaded = parseMarkdownBlocks(markdown, {.loadedImages = {{address, picture}}});
  const QString loadedHtml = loaded.at(0).content.html().join(QString());
  EXPECT_TRUE(loadedHtml.contains(QStringLiteral("<img src=\"image://dorvanepicture/7\" alt=\"图\" width=\"40\" height=\"24\"/>")))
      << loadedHtml.toStdString();
  EXPECT_FALSE(loadedHtml.contains(QStringLiteral("e.cn"))) << loadedHtml.toStdString();
  EXPECT_EQ(loaded.at(0).content.plain, QStringLiteral("见 \uFFFC 后"));

  const auto local = parseMarkdownBlocks(QStringLiteral("![本地图](file:///etc/a.png)"));
  EXPECT_FALSE(local.at(0).content.html().join(QString()).contains(QStringLiteral("<img")));
  EXPECT_EQ(local.at(0).content.plain, QStringLiteral("本地图"));
}

TEST(MarkdownBlocksSearchTest, MarksBecomeSpansAndTheActiveOneIsLocated) {
  const QString text = QStringLiteral("# 标题\n\n一个\uE002合同\uE003和\uE000合同\uE001。");
  const auto blocks = parseMarkdownBlocks(text, {.searchMarks = true});
  ASSERT_EQ(blocks.size(), 2u);
  const InlineContent& c = blocks[1].content;
  EXPECT_EQ(c.plain, QStringLiteral("一个合同和合同。"));
  EXPECT_EQ(c.activeMarkOffset, 5);
  const QString html = c.html().join(QString());
  EXPECT_TRUE(html.contains(QStringLiteral("background-color:#FFE7A3;\">合同</span>"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("background-color:#9BE7C5;color:#064E3B;font-weight:700;\">合同</span>")))
      << html.toStdString();
  EXPECT_EQ(findActiveMark(blocks), (ActiveMarkPosition{1, -1, -1, 5}));
}

TEST(MarkdownBlocksSearchTest, AMarkAcrossMarkupKeepsEveryRunMarked) {
  const auto blocks = parseMarkdownBlocks(QStringLiteral("x\uE000a **b\uE001** c"), {.searchMarks = true});
  const QString html = blocks.at(0).content.html().join(QString());
  EXPECT_EQ(html.count(QStringLiteral("#9BE7C5")), 2) << html.toStdString();
  EXPECT_EQ(blocks.at(0).content.plain, QStringLiteral("xa b c"));
}

TEST(MarkdownBlocksSearchTest, ActiveMarkInATableCell) {
  const auto blocks =
      parseMarkdownBlocks(QStringLiteral("|a|b|\n|---|---|\n|1|x\uE000y\uE001|"), {.searchMarks = true});
  EXPECT_EQ(findActiveMark(blocks), (ActiveMarkPosition{0, 1, 1, 1}));
}

TEST(MarkdownBlocksSearchTest, MarkCharactersNeverReachCodeOrFormulas) {
  const auto blocks =
      parseMarkdownBlocks(QStringLiteral("```\na\uE002b\uE003\n```\n\n$x\uE002y\uE003$"), {.searchMarks = true});
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].code(), QStringLiteral("ab\n"));
  EXPECT_EQ(blocks[1].content.math().at(0).tex, QStringLiteral("xy"));
}

TEST(MarkdownBlocksLayoutTest, QuoteBarsJoinWithinOneQuote) {
  const auto blocks = parseMarkdownBlocks(QStringLiteral("> a\n>\n> b\n\n> c"));
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].joins, QStringLiteral("0"));
  EXPECT_EQ(blocks[1].joins, QStringLiteral("1"));
  EXPECT_EQ(blocks[2].joins, QStringLiteral("0"));  // another quote
  EXPECT_EQ(blocks[0].spacingBefore, 0);
  EXPECT_GT(blocks[1].spacingBefore, 0);
}

TEST(MarkdownBlocksRichTextTest, APlaceholderLinkGivesBackItsAddressAndNoOtherLinkDoes) {
  for (const QString& address : {QStringLiteral("https://h.cn/p?d=a%20b&e=\"x\"#f"), QStringLiteral("http://h/图 片")}) {
    EXPECT_EQ(markdownImagePlaceholderAddress(markdownImagePlaceholderLink(address)), address);
  }
  EXPECT_EQ(markdownImagePlaceholderAddress(QStringLiteral("https://h.cn/a.png")), QString());
  EXPECT_EQ(markdownImagePlaceholderAddress(QStringLiteral("mailto:dorvane-image:x")), QString());
}

TEST(MarkdownBlocksLayoutTest, NestingDeeperThanTheLimitIsDrawnAtTheLimitWithTheTextWhole) {
  QString markdown;
  for (int i = 0; i < 400; ++i) markdown += QStringLiteral("> ");
  markdown += QStringLiteral("- 深处的条款\n");
  for (int i = 0; i < 400; ++i) markdown += QStringLiteral("> ");
  markdown += QStringLiteral("  续");
  const auto blocks = parseMarkdownBlocks(markdown);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].nesting, QString(kMaxDrawnNesting - 1, u'q') + u'l');  // the item's own indent is kept
  EXPECT_EQ(blocks[0].joins, QString(kMaxDrawnNesting, u'0'));
  EXPECT_EQ(blocks[0].content.plain, QStringLiteral("深处的条款\n续"));

  // At the limit nothing is left out.
  QString atLimit;
  for (int i = 0; i < kMaxDrawnNesting; ++i) atLimit += QStringLiteral("> ");
  EXPECT_EQ(parseMarkdownBlocks(atLimit + QStringLiteral("x")).at(0).nesting, QString(kMaxDrawnNesting, u'q'));
}

// The least time of a few parses of the text, so that a moment when the machine is busy elsewhere counts less.
std::chrono::nanoseconds parseTime(const QString& markdown) {
  std::chrono::nanoseconds least = std::chrono::nanoseconds::max();
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const MarkdownBlockList blocks = parseMarkdownBlocks(markdown);
    least = std::min(least, std::chrono::steady_clock::now() - start);
    EXPECT_FALSE(blocks.empty());
  }
  return least;
}

TEST(MarkdownBlocksLayoutTest, AListNestedThousandsDeepIsReadInTimeItsLengthGives) {
  // Every "- " opens a list inside the item before it: each level is a block of its own, nested in all the
  // levels before it. Reading four times as many levels takes about four times as long, not sixteen.
  const auto levels = [](int depth) { return QStringLiteral("- ").repeated(depth) + QStringLiteral("最深处的条款\n"); };
  const auto small = parseTime(levels(1500));
  const auto large = parseTime(levels(6000));
  EXPECT_LT(large, 8 * small) << "1,500 levels: " << small.count() / 1000 << " µs, 6,000 levels: "
                               << large.count() / 1000 << " µs";
  const MarkdownBlockList blocks = parseMarkdownBlocks(levels(30));
  ASSERT_EQ(blocks.size(), 30u);
  EXPECT_EQ(blocks[29].content.plain, QStringLiteral("最深处的条款"));
  // Each level continues the lists of the one before it, and none above the deepest kept ones is drawn.
  EXPECT_EQ(blocks[29].joins, QString(kMaxDrawnNesting - 1, u'1') + u'0');
}

TEST(MarkdownBlocksLayoutTest, ALongParagraphIsDrawnInPiecesWithItsMarkupCarriedOver) {
  // Bold across the first cut, a surrogate pair right at the second, then plain text.
  const QString head(kMaxPieceLength - 10, u'甲');
  QString bold(20, u'乙');
  QString middle(kMaxPieceLength - 11, u'丙');
  const QString pair = QString::fromUtf8("𠀀");  // one character, two UTF-16 units
  const QString tail(100, u'丁');
  const QString markdown = QStringLiteral("> ") + head + QStringLiteral("**") + bold + QStringLiteral("**") + middle + pair + tail;
  const auto blocks = parseMarkdownBlocks(markdown);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_FALSE(blocks[0].continuation);
  EXPECT_TRUE(blocks[1].continuation);
  EXPECT_TRUE(blocks[2].continuation);
  EXPECT_EQ(blocks[0].content.plain.size(), kMaxPieceLength);
  EXPECT_EQ(blocks[1].content.plain.size(), kMaxPieceLength - 1);  // the pair went to the next piece whole
  EXPECT_EQ(blocks[0].content.plain + blocks[1].content.plain + blocks[2].content.plain,
            head + bold + middle + pair + tail);
  EXPECT_TRUE(blocks[0].content.html().join(QString()).endsWith(QStringLiteral("</b>")));
  EXPECT_TRUE(blocks[1].content.html().join(QString()).startsWith(QStringLiteral("<b>")));
  for (const MarkdownBlock& b : blocks) EXPECT_EQ(b.nesting, QStringLiteral("q"));
  EXPECT_EQ(blocks[1].spacingBefore, 0);
  EXPECT_EQ(blocks[1].joins, QStringLiteral("1"));  // the quote's bar runs on
  EXPECT_EQ(markdownShownText(markdown), head + bold + middle + pair + tail);

  // Exactly one piece long: not cut.
  EXPECT_EQ(parseMarkdownBlocks(QString(kMaxPieceLength, u'x')).size(), 1u);
}

TEST(MarkdownBlocksLayoutTest, APieceIsCutWhereALineMayEnd) {
  const QString words = QStringLiteral("the lessee shall pay");  // spaces after 3, 10 and 16
  const QString cjk = QStringLiteral("合同条款ABCD合同条款");    // CJK next to 0-4 and 8-12
  const QString pair = QStringLiteral("ab") + QString::fromUtf8("𠀀") + QStringLiteral("cd");  // the pair at 2-3
  const QString longWord(400, u'x');
  const QString wordThenLong = QStringLiteral("ab ") + longWord;
  const QString punctuation = QStringLiteral("条款，（甲方）");
  const QString sentences = QStringLiteral("The lessee shall pay. The rent is due");  // the stop at 20, "The" at 22
  const QString cjkSentences = QStringLiteral("甲方称“已付。”乙方否认此事");           // the quote closes at 7
  const QString decimal = QStringLiteral("see clause 3.2 of it");                    // no sentence ends
  struct Case {
    const char* what;
    const QString& text;
    qsizetype from;
    qsizetype limit;
    qsizetype cut;
  } cases[] = {
      {"after the last space before the limit", words, 0, 13, 11},
      {"at the limit when it follows a space", words, 0, 11, 11},
      {"inside a word without a space before it in reach", words, 3, 4, 4},
      {"never before from", words, 5, 8, 8},
      {"at a CJK character's side", cjk, 0, 7, 4},
      {"between two CJK characters", cjk, 0, 3, 3},
      {"before a CJK character after latin", cjk, 5, 8, 8},
      {"not inside a latin word between CJK characters", cjk, 0, 6, 4},
      {"a surrogate pair kept whole", pair, 0, 3, 2},
      {"a pair at from's side goes whole to the next piece", pair, 2, 3, 2},
      {"no break within a line's reach: at the limit", wordThenLong, 0, 300, 300},
      {"a space within reach", wordThenLong, 0, 100, 3},
      {"no line starts with a comma", punctuation, 0, 2, 1},
      {"no line ends with an opening bracket", punctuation, 0, 4, 3},
      {"the limit at the text's end", words, 0, words.size(), words.size()},
      {"after a sentence's full stop and its space", sentences, 0, 30, 22},
      {"after a full-width stop and the quote it closes", cjkSentences, 0, 12, 8},
      {"not at a decimal point", decimal, 0, 16, 15},
      {"a sentence's end before from is not in reach", sentences, 22, 30, 26},
  };
  for (const Case& c : cases) EXPECT_EQ(markdownPieceCut(c.text, c.from, c.limit), c.cut) << c.what;
}

TEST(MarkdownBlocksLayoutTest, ALongParagraphOfWordsAndOneOfAnUnbrokenWordAreCutAsALineMayEnd) {
  QString words;
  while (words.size() < 2 * kMaxPieceLength) words += QStringLiteral("clause ");
  words = words.trimmed();
  const auto pieces = parseMarkdownBlocks(words);
  ASSERT_EQ(pieces.size(), 3u);
  QString joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i + 1 < pieces.size()) {
      EXPECT_TRUE(pieces[i].content.plain.endsWith(QStringLiteral("clause ")));
    }
    joined += pieces[i].content.plain;
  }
  EXPECT_EQ(joined, words);

  // Nowhere a line could end: cut at the limit, as before.
  const QString unbroken(kMaxPieceLength + 5, u'x');
  const auto cut = parseMarkdownBlocks(unbroken);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].content.plain.size(), kMaxPieceLength);
}

TEST(MarkdownBlocksLayoutTest, ALongCodeBlockComesInPiecesOfLines) {
  QString code;
  for (int i = 0; i < 2 * kMaxCodePieceLines + 50; ++i) code += QStringLiteral("line %1\n").arg(i);
  for (const bool closed : {true, false}) {
    const auto blocks = parseMarkdownBlocks(QStringLiteral("前\n\n```cpp\n") + code + (closed ? QStringLiteral("```\n\n后") : QString()));
    ASSERT_EQ(blocks.size(), closed ? 5u : 4u);
    QString joined;
    for (size_t i = 1; i <= 3; ++i) {
      const MarkdownBlock& piece = blocks[i];
      EXPECT_EQ(piece.kind, Kind::CodeBlock);
      EXPECT_EQ(piece.language(), QStringLiteral("cpp"));
      EXPECT_EQ(piece.continuation, i > 1);
      EXPECT_EQ(piece.continued, i < 3);
      EXPECT_EQ(piece.closed, closed);  // every piece says whether the block is closed
      EXPECT_EQ(piece.spacingBefore, i > 1 ? 0 : 10);
      EXPECT_EQ(piece.code().count(u'\n'), i < 3 ? kMaxCodePieceLines : 50);
      joined += piece.code();
    }
    EXPECT_EQ(joined, code);
  }
  // Exactly one piece long: one block.
  QString onePiece;
  for (int i = 0; i < kMaxCodePieceLines; ++i) onePiece += QStringLiteral("x\n");
  EXPECT_EQ(parseMarkdownBlocks(QStringLiteral("```\n") + onePiece + QStringLiteral("```")).size(), 1u);
}

// Only code blocks, formulas on their own line and tables hold a body; the text blocks that make up most of a long
// reply hold none, and a copy of the blocks (a kept parser's, a view's) shares the bodies instead of copying them.
TEST(MarkdownBlocksLayoutTest, OnlyCodeFormulasAndTablesHoldABodyAndCopiesShareIt) {
  const auto blocks = parseMarkdownBlocks(QStringLiteral(
      "# 标题\n\n段落\n\n- 条目\n- [x] 任务\n\n> 引用\n\n```sh\nls\n```\n\n$$x^2$$\n\n---\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n"));
  const QList<Kind> kinds{Kind::Heading,   Kind::Paragraph,   Kind::ListItem, Kind::TaskItem, Kind::Paragraph,
                          Kind::CodeBlock, Kind::DisplayMath, Kind::Rule,     Kind::Table};
  ASSERT_EQ(blocks.size(), static_cast<size_t>(kinds.size()));
  const MarkdownBlockList copy = blocks;
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(blocks[i].kind, kinds[static_cast<qsizetype>(i)]);
    const bool bodied = blocks[i].kind == Kind::CodeBlock || blocks[i].kind == Kind::DisplayMath || blocks[i].kind == Kind::Table;
    EXPECT_EQ(blocks[i].body.held(), bodied);
    EXPECT_EQ(copy[i].body.sharedWith(blocks[i].body), bodied);
    EXPECT_EQ(copy[i], blocks[i]);
  }
  EXPECT_EQ(blocks[5].code(), QStringLiteral("ls\n"));
  EXPECT_EQ(blocks[5].language(), QStringLiteral("sh"));
  EXPECT_EQ(blocks[6].code(), QStringLiteral("x^2"));
  EXPECT_EQ(blocks[8].rows().size(), 2);
  // A block without a body reads an empty one; equal bodies made apart compare equal.
  EXPECT_TRUE(blocks[1].code().isEmpty());
  EXPECT_TRUE(blocks[1].rows().isEmpty());
  const MarkdownBlock apart = parseMarkdownBlocks(QStringLiteral("```sh\nls\n```"))[0];
  EXPECT_FALSE(apart.body.sharedWith(blocks[5].body));
  EXPECT_TRUE(apart.body == blocks[5].body);
  EXPECT_FALSE(apart.body == blocks[6].body);
}

// Most inline runs of a long reply are plain text: they hold no markup, formulas, code spans or chips at all, and
// the runs that do hold them share them with their copies.
TEST(MarkdownBlocksLayoutTest, OnlyRunsWithMarkupHoldExtrasAndCopiesShareThem) {
  const QString longPlain = QString(kMaxPieceLength, u'文') + QString(kMaxPieceLength, u'字');
  const struct {
    QString markdown;
    bool extras;
  } cases[] = {
      {QStringLiteral("只是文字 & <符号>"), false},
      {longPlain, false},
      {QStringLiteral("# 标题"), false},
      {QStringLiteral("- 条目"), false},
      {QStringLiteral("| a | b |\n| --- | --- |\n| 1 | 2 |"), false},
      {QStringLiteral("一**粗**二"), true},
      {QStringLiteral("公式 $x^2$"), true},
      {QStringLiteral("代码 `ls`"), true},
      {QStringLiteral("一行\n二行"), true},
      {QStringLiteral("| a | `b` |\n| --- | --- |\n| $x$ | 2 |"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown.left(40).toStdString());
    const MarkdownBlockList blocks = parseMarkdownBlocks(c.markdown);
    ASSERT_FALSE(blocks.empty());
    const MarkdownBlockList copy = blocks;
    QList<std::pair<const InlineContent*, const InlineContent*>> runs;  // each run and its copy
    for (size_t i = 0; i < blocks.size(); ++i) {
      runs << std::pair{&blocks[i].content, &copy[i].content};
      for (qsizetype r = 0; r < blocks[i].rows().size(); ++r) {
        for (qsizetype k = 0; k < blocks[i].rows()[r].size(); ++k) {
          runs << std::pair{&blocks[i].rows()[r][k], &copy[i].rows()[r][k]};
        }
      }
    }
    bool anyHeld = false;
    for (const auto& [run, copied] : runs) {
      EXPECT_EQ(run->extras.held(), !run->extras->isEmpty()) << run->plain.toStdString();
      EXPECT_EQ(copied->extras.sharedWith(run->extras), run->extras.held());
      EXPECT_EQ(*copied, *run);
      anyHeld = anyHeld || run->extras.held();
    }
    EXPECT_EQ(anyHeld, c.extras);
  }
  // What the extras hold reads the same through a copy; a run without them reads empty lists.
  const MarkdownBlockList blocks = parseMarkdownBlocks(QStringLiteral("`a` $x$ **b**\n\n纯文字"));
  const InlineContent copy = blocks[0].content;
  EXPECT_EQ(copy.codeSpans(), (QList<int>{0, 1}));
  EXPECT_EQ(copy.math(), (QList<InlineMath>{{QStringLiteral("x")}}));
  EXPECT_EQ(copy.html().join(u'|'), blocks[0].content.html().join(u'|'));
  EXPECT_TRUE(blocks[1].content.markup().isEmpty());
  EXPECT_TRUE(blocks[1].content.math().isEmpty());
  EXPECT_TRUE(blocks[1].content.chips().isEmpty());
  EXPECT_TRUE(blocks[1].content.codeSpans().isEmpty());
  // Equal runs made apart compare equal, whether or not they hold extras.
  EXPECT_EQ(parseMarkdownBlocks(QStringLiteral("`a` $x$ **b**"))[0].content, blocks[0].content);
  EXPECT_EQ(parseMarkdownBlocks(QStringLiteral("纯文字"))[0].content, blocks[1].content);
  EXPECT_NE(parseMarkdownBlocks(QStringLiteral("`纯`文字"))[0].content, blocks[1].content);
}

// Blocks in the same containers share their nesting and joins rather than each holding a copy.
TEST(MarkdownBlocksLayoutTest, BlocksInTheSameContainersShareTheirNesting) {
  const auto blocks = parseMarkdownBlocks(QStringLiteral("- 甲\n- 乙\n- 丙\n\n> 一\n>\n> 二\n>\n> 三\n"));
  ASSERT_EQ(blocks.size(), 6u);
  for (size_t i : {1u, 2u, 4u, 5u}) {
    SCOPED_TRACE(i);
    const MarkdownBlock& previous = blocks[i - 1];
    const MarkdownBlock& block = blocks[i];
    EXPECT_EQ(block.nesting, i < 3 ? QStringLiteral("l") : QStringLiteral("q"));
    EXPECT_EQ(block.nesting.constData(), previous.nesting.constData());
    EXPECT_EQ(block.joins, i < 3 ? QStringLiteral("0") : QStringLiteral("1"));
    if (i != 4) {
      EXPECT_EQ(block.joins.constData(), previous.joins.constData());
    }
  }
  // The quote's first paragraph starts its bar; the ones after run on.
  EXPECT_EQ(blocks[3].joins, QStringLiteral("0"));
  EXPECT_NE(blocks[3].nesting.constData(), blocks[2].nesting.constData());
}

// A table of `bodyRows` rows under a header of two columns, the second right-aligned; a row's cells say its number.
QString numberedTable(int bodyRows) {
  QString text = QStringLiteral("| 序号 | 金额 |\n| --- | --: |\n");
  for (int i = 1; i <= bodyRows; ++i) text += QStringLiteral("| %1 | **%1** 元 |\n").arg(i);
  return text;
}

TEST(MarkdownBlocksLayoutTest, ALongTableComesInPiecesOfRowsThatTogetherAreTheTable) {
  const int k = kMaxTablePieceRows;
  struct PieceCase {
    int bodyRows;
    QList<int> pieceRows;  // rows of each piece, the header row counted in the first
  };
  const PieceCase cases[] = {
      {0, {1}},
      {k - 1, {k}},
      {k, {k + 1}},
      {k + 1, {k + 1, 1}},
      {2 * k, {k + 1, k}},
      {3 * k + 7, {k + 1, k, k, 7}},
  };
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(c.bodyRows);
    const auto blocks = parseMarkdownBlocks(QStringLiteral("前\n\n") + numberedTable(c.bodyRows) + QStringLiteral("\n后"));
    ASSERT_EQ(blocks.size(), static_cast<size_t>(c.pieceRows.size()) + 2);
    QList<QList<InlineContent>> joined;
    for (qsizetype i = 0; i < c.pieceRows.size(); ++i) {
      const MarkdownBlock& piece = blocks[static_cast<size_t>(i) + 1];
      EXPECT_EQ(piece.kind, Kind::Table);
      EXPECT_EQ(piece.rows().size(), c.pieceRows[i]);
      EXPECT_EQ(piece.headerRows(), i == 0 ? 1 : 0);  // the header is drawn once, at the top
      EXPECT_EQ(piece.alignments(), (QList<int>{-1, 1}));
      EXPECT_EQ(piece.continuation, i > 0);
      EXPECT_EQ(piece.continued, i + 1 < c.pieceRows.size());
      EXPECT_EQ(piece.spacingBefore, i > 0 ? 0 : 10);
      // Held at their size: a long reply has thousands of small tables, and none keeps spare room.
      EXPECT_EQ(piece.rows().capacity(), piece.rows().size());
      for (const QList<InlineContent>& row : piece.rows()) EXPECT_EQ(row.capacity(), row.size());
      joined += piece.rows();
    }
    EXPECT_EQ(blocks.back().spacingBefore, 10);
    // In order, no row lost or doubled, the markup of every cell kept.
    ASSERT_EQ(joined.size(), c.bodyRows + 1);
    EXPECT_EQ(joined[0][0].plain, QStringLiteral("序号"));
    for (int r = 1; r <= c.bodyRows; ++r) {
      ASSERT_EQ(joined[r].size(), 2);
      EXPECT_EQ(joined[r][0].plain, QString::number(r));
      EXPECT_EQ(joined[r][1].plain, QStringLiteral("%1 元").arg(r));
      EXPECT_TRUE(joined[r][1].html().first().contains(QStringLiteral("<b>%1</b>").arg(r)));
    }
  }
  // Rows of fewer or more cells than the header are held at their size too.
  const auto ragged = parseMarkdownBlocks(QStringLiteral("| a | b | c |\n| --- | --- | --- |\n| 1 |\n| 1 | 2 | 3 | 4 | 5 |\n"));
  ASSERT_EQ(ragged.size(), 1u);
  ASSERT_EQ(ragged[0].rows().size(), 3);
  for (const QList<InlineContent>& row : ragged[0].rows()) {
    EXPECT_EQ(row.capacity(), row.size());
    EXPECT_EQ(row.size(), 3);
  }
}

TEST(MarkdownBlocksSearchTest, TheActiveMarkInALongTableIsFoundInItsPiece) {
  QString text = numberedTable(2 * kMaxTablePieceRows);
  text.replace(QStringLiteral("| 77 |"), QStringLiteral("| 7\uE0007\uE001 |"));
  MarkdownBlockOptions options;
  options.searchMarks = true;
  const auto blocks = parseMarkdownBlocks(text, options);
  ASSERT_EQ(blocks.size(), 2u);
  // Row 77 is the 27th row of the second piece (the first holds the header and rows 1 to 50).
  EXPECT_EQ(findActiveMark(blocks), (ActiveMarkPosition{1, 77 - kMaxTablePieceRows - 1, 0, 1}));
}

TEST(MarkdownBlocksLayoutTest, OnlyAFenceRunningToTheEndIsOpen) {
  // The fence in the quote ends with the quote: it is no longer waiting for its closing line.
  const auto blocks = parseMarkdownBlocks(QStringLiteral("> ```\n> code\n\nafter"));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_TRUE(blocks[0].closed);
  EXPECT_FALSE(parseMarkdownBlocks(QStringLiteral("> ```\n> code")).at(0).closed);
}

struct FenceCase {
  const char* markdown;
  bool open;
};

TEST(EndsInOpenFenceTest, Cases) {
  const FenceCase cases[] = {
      {"```", true},
      {"```py\nx", true},
      {"```py\nx\n```", false},
      {"```py\nx\n```  ", false},
      {"````\n```\n", true},  // a shorter run does not close
      {"~~~\n```\n", true},   // nor another character
      {"```\na\n```\n```\nb", true},
      {"> ```\n> x", true},
      {"- ```\n  x\n  ```", false},
      {"`code` and ``x``", false},
      {"```\r\nx\r\n```\r\n", false},
  };
  for (const FenceCase& c : cases) EXPECT_EQ(endsInOpenFence(QString::fromUtf8(c.markdown)), c.open) << c.markdown;
}

}  // namespace
}  // namespace dorvane
