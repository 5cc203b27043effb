#include "markdown/markdown_incremental_parser.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// Texts whose blocks depend on what came before: fences with blank lines inside, loose lists that a later item
// continues, numbering, quotes with fences, setext headings, lazy lines, definitions after their links.
const char* const kTrickyTexts[] = {
    "# 标题\n\n第一段\n\n```py\nx = 1\n\ny = 2\n\nz\n```\n\nafter\n\n- a\n\n- b\n\n  cont\n\n1. x\n\n1. y\n\nend",
    "> ```\n> code\n\npara\n\n```\nopen\n\nstill code\n",
    "| a | b |\n|---|---|\n| 1 | 2 |\n\nnext\n\n| c |\n|:-:|\n| 3 |\n\n尾",
    "a | b\n- | -\n1 | 2\n3\n\npara\n| x |\n|---|\n\n  | y |\n  |---|\n  | 4 |\n\n- | z |\n  |---|\n  | 5 |\n",
    "> a\n>\n> - b\n>   - c\n\nd\n\n> e\n\n- f\n\n  g\n\nh\n\n> lazy\nline\n\n> x",
    "~~~~\n```\n\nx\n~~~~\n\ny\n\n   ```\n\nz\n   ```\n\nw\n\n````\n```\n\n````\n\nv",
    "$$\na\n\nb\n$$\n\nc $x$\n\n$$y$$\n\nd",
    "a\n===\n\nb\n---\n\nc\n\n***\n\nd\n\ne\n-\n\nf",
    "[x] and [y][]\n\npara\n\n[x]: http://a.cn\n\n[y]: http://b.cn 'T'\n\nlast [x]\n\n- [z]: in a list\n\n[z]",
    "    code\n\n    more\n\nafter\n\n\tcode2\n\ntext\n\n   three spaces\n\nx",
    "a\r\n\r\nb\r\n\r\n```\r\nc\r\n\r\nd\r\n```\r\n\r\ne\r\n",
    "*a\n\nb*\n\nc **d\n\ne** f\n\n<div>\n\nx\n\n</div>\n\ny",
    "3. a\n4. b\n\nx\n\n7. c\n\n- [x] 完成\n\n- [ ] 待办\n\n+ p\n\n* q\n\nz",
    "```\n```\n\n```js\n\n\n\nlet a\n\n```\n\n~~~\n\n~~~\n\n```\nlast",
    "# h\n\n---\n\n## h2\n\n> q1\n\n> q2\n\n***a***\n\n12) x\n\n12. y\n\n1234567890. no",
};

MarkdownBlockOptions optionsFor(bool marks) { return {.searchMarks = marks}; }

void expectEqualBlocks(const MarkdownBlockList& got, const MarkdownBlockList& want,
                       const QString& text) {
  ASSERT_EQ(got.size(), want.size()) << text.toStdString();
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(got[i] == want[i]) << "block " << i << " of: " << text.toStdString();
  }
}

// Streams `text` in pieces of `step` characters, checking every prefix against a whole parse, and that the blocks
// the parser says are unchanged are indeed the ones of the step before. A second parser reads the whole text as far
// as each prefix goes, and sees nothing after it.
void streamAndCompare(const QString& text, qsizetype step, const MarkdownBlockOptions& options) {
  MarkdownIncrementalParser parser;
  parser.setOptions(options);
  MarkdownIncrementalParser bounded;
  bounded.setOptions(options);
  MarkdownBlockList previous;
  for (qsizetype end = 0;; end = std::min(text.size(), end + step)) {
    const QString prefix = text.left(end);
    const size_t unchanged = parser.parse(prefix);
    ASSERT_LE(unchanged, previous.size());
    ASSERT_LE(unchanged, parser.blocks().size());
    for (size_t i = 0; i < unchanged; ++i) ASSERT_TRUE(parser.blocks()[i] == previous[i]) << prefix.toStdString();
    expectEqualBlocks(parser.blocks(), parseMarkdownBlocks(prefix, options), prefix);
    ASSERT_EQ(bounded.parse(text, end), unchanged);
    EXPECT_EQ(bounded.text(), prefix);
    EXPECT_EQ(bounded.text().constData(), text.constData());
    expectEqualBlocks(bounded.blocks(), parser.blocks(), prefix);
    if (::testing::Test::HasFailure()) return;
    previous = parser.blocks();
    if (end == text.size()) break;
  }
}

TEST(MarkdownIncrementalParserTest, EveryPrefixReadsAsTheWholeText) {
  for (const char* text : kTrickyTexts) {
    for (qsizetype step : {1, 3, 7}) {
      SCOPED_TRACE(::testing::Message() << "step " << step);
      streamAndCompare(QString::fromUtf8(text), step, optionsFor(false));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(MarkdownIncrementalParserTest, SearchMarksReadTheSame) {
  streamAndCompare(QStringLiteral("一\uE002合同\uE003\n\n```\n\uE000合同\uE001\n```\n\n二\uE000合同\uE001"), 1, optionsFor(true));
}

TEST(MarkdownIncrementalParserTest, AGrowingReplyIsReadFromItsLastClosedBlock) {
  MarkdownIncrementalParser parser;
  QString text;
  for (int i = 0; i < 200; ++i) {
    text += QStringLiteral("第 %1 段，**条款**内容。\n\n").arg(i);
    parser.parse(text);
  }
  text += QStringLiteral("最后一段还在");
  parser.parse(text);
  EXPECT_EQ(parser.blocks().size(), 201u);
  // Only the last paragraph and the one before it (whose end was not yet known to be final) are read again.
  EXPECT_GE(parser.settledLength(), text.size() - 60);
  expectEqualBlocks(parser.blocks(), parseMarkdownBlocks(text), text);
}

TEST(MarkdownIncrementalParserTest, AnOpenFenceIsNotSettledInside) {
  MarkdownIncrementalParser parser;
  const QString head = QStringLiteral("前文\n\n```\n");
  QString text = head;
  for (int i = 0; i < 50; ++i) {
    text += QStringLiteral("line %1\n\nNotAParagraph\n").arg(i);
    parser.parse(text);
  }
  EXPECT_LE(parser.settledLength(), head.size());
  expectEqualBlocks(parser.blocks(), parseMarkdownBlocks(text), text);
}

TEST(MarkdownIncrementalParserTest, ALongFenceIsSettledPieceByPieceAndItsClosingReachesEveryPiece) {
  QString text = QStringLiteral("前文\n\n  ```python\n");
  for (int i = 0; i < 3 * kMaxCodePieceLines + 30; ++i) {
    text += i % 7 == 3 ? QStringLiteral("\n") : QStringLiteral("   x_%1 = f(%1)\n").arg(i);
  }
  const qsizetype fenceOpen = text.size();
  text += QStringLiteral("  ```\n\n后文 **粗**\n\n```\n");
  for (int i = 0; i < kMaxCodePieceLines + 5; ++i) text += QStringLiteral("y\n");
  // Line by line through the code, character by character around the closing fences.
  MarkdownIncrementalParser parser;
  MarkdownBlockList previous;
  qsizetype settledInFence = 0;
  for (qsizetype end = 0; end <= text.size();) {
    const QString prefix = text.left(end);
    const size_t unchanged = parser.parse(prefix);
    for (size_t i = 0; i < unchanged && i < previous.size(); ++i) ASSERT_TRUE(parser.blocks()[i] == previous[i]);
    expectEqualBlocks(parser.blocks(), parseMarkdownBlocks(prefix), prefix);
    if (HasFailure()) return;
    if (end < fenceOpen) settledInFence = std::max(settledInFence, parser.settledLength());
    previous = parser.blocks();
    const bool nearClosing = end >= fenceOpen - 3 && end < fenceOpen + 40;
    const qsizetype next = text.indexOf(u'\n', end);
    end = nearClosing || next < 0 || next + 1 == end ? end + 1 : next + 1;
  }
  // Read from the last piece of the open code, not from its start.
  EXPECT_GT(settledInFence, fenceOpen - 40 * 16);
}

TEST(MarkdownIncrementalParserTest, ALongTableIsSettledPieceByPiece) {
  // A long table with markup and marks in its cells, one inside a quote, one that a line without a blank ends.
  QString table = QStringLiteral("前文\n\n| 序号 | 条款 | 金额 |\n| :-- | :-: | --: |\n");
  for (int i = 1; i <= 2 * kMaxTablePieceRows + 17; ++i) {
    table += QStringLiteral("| %1 | 第 **%1** 条\uE002款\uE003 | %2 |\n").arg(i).arg(i * 100);
  }
  const qsizetype tableEnd = table.size();
  const QString texts[] = {
      table + QStringLiteral("\n后文"),
      table + QStringLiteral("后文 | 接着\n\n> | a |\n> |---|\n> | 1 |\n\n尾"),
  };
  for (const QString& text : texts) {
    for (const bool marks : {false, true}) {
      MarkdownIncrementalParser parser;
      parser.setOptions(optionsFor(marks));
      MarkdownBlockList previous;
      qsizetype settledInTable = 0;
      // Row by row, character by character over the first rows, the last rows and what follows.
      for (qsizetype end = 0; end <= text.size();) {
        const QString prefix = text.left(end);
        const size_t unchanged = parser.parse(prefix);
        for (size_t i = 0; i < unchanged && i < previous.size(); ++i) ASSERT_TRUE(parser.blocks()[i] == previous[i]);
        expectEqualBlocks(parser.blocks(), parseMarkdownBlocks(prefix, optionsFor(marks)), prefix);
        if (HasFailure()) return;
        if (end <= tableEnd) settledInTable = std::max(settledInTable, parser.settledLength());
        previous = parser.blocks();
        const bool byCharacter = end < 120 || end >= tableEnd - 60;
        const qsizetype next = text.indexOf(u'\n', end);
        end = byCharacter || next < 0 || next + 1 == end ? end + 1 : next + 1;
      }
      // The table's rows were read from its last piece on, not from its start.
      EXPECT_GT(settledInTable, tableEnd - (kMaxTablePieceRows + 17) * 40);
    }
  }
}

TEST(MarkdownIncrementalParserTest, ATextThatDoesNotContinueIsReadAfresh) {
  MarkdownIncrementalParser parser;
  parser.parse(QStringLiteral("一\n\n二\n\n三\n\n四"));
  const QString other = QStringLiteral("一\n\n改\n\n三");
  EXPECT_EQ(parser.parse(other), 0u);
  expectEqualBlocks(parser.blocks(), parseMarkdownBlocks(other), other);
  // New options read the whole text again too.
  parser.setOptions({.linkColor = QStringLiteral("#000000")});
  EXPECT_EQ(parser.parse(other), 0u);
}

TEST(MarkdownIncrementalParserTest, TheLengthToReadIsWhatFollowsTheSettledTextOnlyForAContinuation) {
  const QString text = QStringLiteral("一\n\n二\n\n三\n\n四");
  MarkdownIncrementalParser parser;
  EXPECT_EQ(parser.lengthToRead(text), text.size());
  parser.parse(text);
  const qsizetype settled = parser.settledLength();
  ASSERT_GT(settled, 0);
  struct Case {
    const char* name;
    QString next;
    qsizetype want;
  };
  const Case cases[] = {
      {"the same text", text, text.size() - settled},
      {"a continuation", text + QStringLiteral("五六"), text.size() + 2 - settled},
      {"a change before the settled end", QStringLiteral("改") + text.mid(1), text.size()},
      {"a shorter text", text.left(2), 2},
      {"a definition after the settled end", text + QStringLiteral("\n\n[x]: http://a.cn"), text.size() + 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parser.lengthToRead(c.next), c.want);
  }
}

// A table of `columns` columns and `rows` body rows, each cell saying where it is.
QString wideTable(int columns, int rows) {
  QString text;
  for (int r = -2; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) text += r == -1 ? QStringLiteral("| --- ") : QStringLiteral("| %1.%2 ").arg(r).arg(c);
    text += QStringLiteral("|\n");
  }
  return text;
}

TEST(MarkdownIncrementalParserTest, AWideTableComesInPiecesOfFewerRowsSettledAsTheyEnd) {
  struct Case {
    int columns;
    int rows;
    QList<qsizetype> pieceRows;  // the header row counted in the first piece
  };
  const Case cases[] = {
      {10, 120, {51, 50, 20}},
      {120, 9, {5, 4, 1}},   // 500 cells a piece: 4 rows of 120
      {600, 3, {2, 1, 1}},   // one row a piece at least
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    const QString text = QStringLiteral("前文\n\n") + wideTable(c.columns, c.rows);
    const MarkdownBlockList whole = parseMarkdownBlocks(text);
    ASSERT_EQ(whole.size(), static_cast<size_t>(c.pieceRows.size()) + 1);
    for (qsizetype i = 0; i < c.pieceRows.size(); ++i) EXPECT_EQ(whole[static_cast<size_t>(i) + 1].rows().size(), c.pieceRows[i]);
    // Streamed row by row it reads as the whole, and only the last piece's rows are read again.
    MarkdownIncrementalParser parser;
    for (qsizetype end = text.indexOf(u'\n') + 1; end > 0; end = text.indexOf(u'\n', end) + 1) {
      parser.parse(text.left(end));
      expectEqualBlocks(parser.blocks(), parseMarkdownBlocks(text.left(end)), text.left(end));
      if (HasFailure()) return;
    }
    // Settled where the last piece's first row starts: after the two lines before the table, its head and the
    // body rows of the pieces before.
    qsizetype lastPieceStart = 0;
    for (qsizetype line = 0; line < 4 + c.rows - c.pieceRows.back(); ++line) lastPieceStart = text.indexOf(u'\n', lastPieceStart) + 1;
    EXPECT_EQ(parser.settledLength(), lastPieceStart);
  }
}

}  // namespace
}  // namespace dorvane
