/*
 * Checks which dollar signs end up as formula delimiters by running whole texts through
 * parseMarkdownBlocks and looking at the blocks that come out. The parameterised cases compare a
 * compact line per block made by describe(), so one string shows both the visible characters and
 * the formulas found among them. A separate test puts search marks around the dollar signs, and a
 * second table of cases covers dollar signs inside link addresses, where the target, the shown
 * text and the formula after it have to survive together.
 */
#include <gtest/gtest.h>

#include "markdown/markdown_block_parser.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using Kind = MarkdownBlock::Kind;

// Each block as a line: a text's shown characters with the formulas it holds, a display formula's TeX, a code
// block's code, a table's cells.
QStringList describe(const QString& markdown) {
  QStringList out;
  // The visible text and the formulas are reported side by side: "costs $5 and $10; math $a+b$."
  // followed by " {a+b}", several formulas joined by "|", and " {}" when the dollar signs stayed
  // ordinary characters.
  const auto text = [](const InlineContent& content) {
    QStringList formulas;
    for (const InlineMath& math : content.math()) formulas << math.tex;
    return content.plain.trimmed() + QStringLiteral(" {") + formulas.join(u'|') + u'}';
  };
  for (const MarkdownBlock& block : parseMarkdownBlocks(markdown)) {
    switch (block.kind) {
      // A display formula and a code block are read through block.code(), so their prefix is what
      // tells them apart in the expected lines.
      case Kind::DisplayMath: out << QStringLiteral("math ") + block.code(); break;
      case Kind::CodeBlock: out << QStringLiteral("code ") + block.code().trimmed(); break;
      case Kind::Table:
        // Cells come out row by row, the header row first, which is the order the TableCells case
        // lists them in.
        for (const auto& row : block.rows()) {
          for (const InlineContent& cell : row) out << QStringLiteral("cell ") + text(cell);
        }
        break;
      default: out << text(block.content); break;
    }
  }
  return out;
}

// One input and the lines describe() must give for it, one entry per block or table cell.
struct DollarCase {
  const char* name;
  const char* markdown;
  QStringList blocks;
};

class MathDollarsTest : public ::testing::TestWithParam<DollarCase> {};

TEST_P(MathDollarsTest, OnlyFormulasTakeTheirDollarSigns) {
  EXPECT_EQ(describe(QString::fromUtf8(GetParam().markdown)), GetParam().blocks);
}

// In PricesBesideAFormula the $ of "$5" is refused because the next dollar sign follows a space,
// the $ of "$10" for the same reason, and "$a+b$" closes before a full stop. In
// ClosingBeforeADigit the second $ has a 5 after it, so the first stays text and the search goes
// on to "$y$". DisplayFormulaHoldingADollar expects the inner $ with a backslash in the TeX. The
// names become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, MathDollarsTest,
    ::testing::Values(
        DollarCase{"PricesBesideAFormula", "costs $5 and $10; math $a+b$.", {"costs $5 and $10; math $a+b$. {a+b}"}},
        DollarCase{"ChinesePrices", "单价 $5，总价 $10。", {"单价 $5，总价 $10。 {}"}},
        DollarCase{"Range", "价格 $5–$10 之间", {"价格 $5–$10 之间 {}"}},
        DollarCase{"RangeWithHyphenAndFormulaAfter", "$5-$10, then $x^2$", {"$5-$10, then $x^2$ {x^2}"}},
        DollarCase{"ClosingBeforeADigit", "$x$5 and $y$", {"$x$5 and $y$ {y}"}},
        DollarCase{"SpaceAfterTheOpening", "$ x$ 与 $y$", {"$ x$ 与 $y$ {y}"}},
        DollarCase{"SpaceBeforeTheClosing", "$x $ 与 $y$", {"$x $ 与 $y$ {y}"}},
        DollarCase{"IdeographicSpaceBeforeTheClosing", "$x\u3000$ 与 $y$", {"$x\u3000$ 与 $y$ {y}"}},
        DollarCase{"LoneDollarAtTheEnd", "付款 $", {"付款 $ {}"}},
        DollarCase{"Escaped", "\\$5 and \\$10 cost $x$", {"$5 and $10 cost $x$ {x}"}},
        DollarCase{"EscapedInsideAFormula", "$a\\$b$", {"$a\\$b$ {a\\$b}"}},
        DollarCase{"InlineFormulas", "面积 $\\pi r^2$ 与 $E=mc^2$", {"面积 $\\pi r^2$ 与 $E=mc^2$ {\\pi r^2|E=mc^2}"}},
        DollarCase{"DisplayFormula", "$$x^2$$", {"math x^2"}},
        DollarCase{"DisplayFormulaWithSpaces", "$$ a + b $$", {"math a + b"}},
        DollarCase{"DisplayFormulaHoldingADollar", "$$a $ b$$ 与 $x$", {"math a \\$ b", "与 $x$ {x}"}},
        DollarCase{"DisplayAfterPrices", "从 $5 起\n\n$$E=mc^2$$", {"从 $5 起 {}", "math E=mc^2"}},
        DollarCase{"UnpairedDoubleLeavesLaterFormulas", "$$5 and $x$", {"$$5 and $x$ {x}"}},
        DollarCase{"CodeSpanKeepsItsDollars", "`$5 and $10` costs $5", {"$5 and $10 costs $5 {}"}},
        DollarCase{"CodeBlockKeepsItsDollars", "```\necho $5 and $10\n```", {"code echo $5 and $10"}},
        DollarCase{"LinkText", "[costs $5 and $10](https://e.cn)", {"costs $5 and $10 {}"}},
        DollarCase{"TableCells", "| a | b |\n|---|---|\n| $5 | $x$ |",
                   {"cell a {}", "cell b {}", "cell $5 {}", "cell $x$ {x}"}},
        DollarCase{"ParagraphsDoNotPair", "$5 here\n\nthere $", {"$5 here {}", "there $ {}"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A search for the dollar sign marks every one of them; the marks leave the prices text and the formula one.
TEST(MathDollarsTest, SearchMarksAroundDollarSignsChangeNothing) {
  const MarkdownBlockList blocks =
      parseMarkdownBlocks(QStringLiteral("costs \uE002$\uE0035 and \uE002$\uE00310; math \uE000$\uE001a+b\uE002$\uE003."),
                          {.searchMarks = true});
  // A fatal check, since the lines below index blocks[0].
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].content.plain, QStringLiteral("costs $5 and $10; math $a+b$."));
  EXPECT_EQ(blocks[0].content.math(), (QList<InlineMath>{{QStringLiteral("a+b")}}));
}

// The markdown, the address its link must carry, and the text shown with the formula's dollar
// signs still in it.
struct AddressCase {
  const char* name;
  const char* markdown;
  const char* target;
  const char* plain;
};

class MathDollarAddressTest : public ::testing::TestWithParam<AddressCase> {};

// A dollar sign inside an address stays part of it: the link goes where the text says, and a formula after it is
// still one.
TEST_P(MathDollarAddressTest, KeepsItsDollarSigns) {
  const MarkdownBlockList blocks = parseMarkdownBlocks(QString::fromUtf8(GetParam().markdown));
  ASSERT_EQ(blocks.size(), 1u);
  // The target is not part of the plain text, so it is looked for as an href in the html, whose
  // pieces are joined first.
  const QString html = blocks[0].content.html().join(QString());
  EXPECT_TRUE(html.contains(QStringLiteral("href=\"%1\"").arg(QString::fromUtf8(GetParam().target)))) << html.toStdString();
  EXPECT_EQ(blocks[0].content.plain, QString::fromUtf8(GetParam().plain));
  EXPECT_EQ(blocks[0].content.math(), (QList<InlineMath>{{QStringLiteral("x")}}));
}

// Every text ends in "$x$", the one formula expected. Were the $ of an address taken for an
// opening one, it could pair with that formula's first $ and change both the target and the
// formula.
INSTANTIATE_TEST_SUITE_P(
    Addresses, MathDollarAddressTest,
    ::testing::Values(AddressCase{"Angle", "见 <https://e.cn/$6> 与 $x$", "https://e.cn/$6", "见 https://e.cn/$6 与 $x$"},
                      AddressCase{"Link", "见 [价目](https://e.cn/$7) 与 $x$", "https://e.cn/$7", "见 价目 与 $x$"},
                      AddressCase{"LinkWithPricesInItsText", "见 [$5 与 $6](https://e.cn/$7) 与 $x$", "https://e.cn/$7",
                                  "见 $5 与 $6 与 $x$"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvane
