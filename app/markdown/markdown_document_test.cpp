#include "markdown/markdown_document.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include "markdown/markdown_block_parser.h"
#include "markdown/markdown_parse_cache.h"
#include "testing/heap_in_use.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// A reply long enough to be read on a worker thread: paragraphs, a table and a fence.
QString longReply(int paragraphs, const QString& tag = QStringLiteral("段落")) {
  QString text = QStringLiteral("# 合同审查意见\n\n| 条款 | 风险 |\n| --- | --- |\n| 付款 | 高 |\n\n");
  for (int i = 0; i < paragraphs; ++i) {
    text += QStringLiteral("第 %1 %2：付款期限应当明确约定，**逾期**按日计算违约金。\n\n").arg(i).arg(tag);
  }
  return text + QStringLiteral("```\n末尾的代码\n```\n");
}

void waitUntilParsed(MarkdownDocument& document) {
  QSignalSpy done(&document, &MarkdownDocument::parsingChanged);
  // A megabyte takes seconds in a sanitizer build on a loaded machine.
  while (document.parsing()) ASSERT_TRUE(done.wait(120000));
}

void expectBlocksOf(MarkdownDocument& document, const QString& text, bool searchMarks = false) {
  const MarkdownBlockList want = parseMarkdownBlocks(text, {.searchMarks = searchMarks});
  ASSERT_EQ(document.blocks()->blocks().size(), want.size());
  EXPECT_TRUE(document.blocks()->blocks() == want);
}

class MarkdownDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { MarkdownParseCache::shared().clear(); }
  void TearDown() override { MarkdownParseCache::shared().clear(); }
};

// The same text given again in another buffer (a conversation read again from its history) is held in its place,
// by the view and its parser: the first buffer, megabytes perhaps, can go.
TEST_F(MarkdownDocumentTest, TheSameTextGivenAgainIsHeldOnceInItsNewBuffer) {
  MarkdownDocument document;
  const QString first = QStringLiteral("第一段\n\n第二段");
  document.setText(first);
  QSignalSpy changed(&document, &MarkdownDocument::textChanged);
  const QString again = QString(first.constData(), first.size());  // equal, another buffer
  ASSERT_NE(again.constData(), first.constData());
  document.setText(again);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(document.text().constData(), again.constData());
  EXPECT_EQ(document.parser().text().constData(), again.constData());
}

TEST_F(MarkdownDocumentTest, ALongTextOfANewViewIsReadOffTheGuiThreadAndItsBlocksComeWhenReady) {
  MarkdownDocument document;
  document.setMathEnabled(false);
  const QString text = longReply(3000);
  ASSERT_GT(text.size(), MarkdownBackgroundParse::kMinLength);

  QSignalSpy shown(&document, &MarkdownDocument::shownTextChanged);
  document.setText(text);
  EXPECT_TRUE(document.parsing());
  EXPECT_EQ(document.blocks()->blockCount(), 0);
  waitUntilParsed(document);
  expectBlocksOf(document, text);
  EXPECT_EQ(shown.count(), 1);  // the views register their texts again

  // A delta after it is read at once: only what follows the settled text.
  const QString more = text + QStringLiteral("\n追加的一句");
  document.setText(more);
  EXPECT_FALSE(document.parsing());
  expectBlocksOf(document, more);
  // So is a long text replacing the one shown (search marks put into it): no view without blocks meanwhile.
  const QString marked = QString(more).replace(QStringLiteral("逾期"), QStringLiteral("\uE000逾期\uE001"));
  document.setSearchMarks(true);
  document.setText(marked);
  EXPECT_FALSE(document.parsing());
  expectBlocksOf(document, marked, true);
}

// The blocks the document holds: the model's, and those its parser keeps besides.
size_t blocksHeld(MarkdownDocument& document) {
  return document.blocks()->blocks().size() + document.parser().blocks().size();
}

TEST_F(MarkdownDocumentTest, ALongTextsBlocksAreHeldOnceByItsViewAndNotAgainByItsParser) {
  MarkdownDocument document;
  document.setMathEnabled(false);
  const QString text = longReply(3000);
  document.setText(text);
  waitUntilParsed(document);  // read on the worker thread
  expectBlocksOf(document, text);
  EXPECT_EQ(blocksHeld(document), document.blocks()->blocks().size());

  // Read here as it streams on, a fence of several pieces opening and then closing: its settled pieces change
  // (closed) and their rows are told.
  QString open = text + QStringLiteral("```\n");
  for (int i = 0; i < 450; ++i) open += QStringLiteral("代码第 %1 行\n").arg(i);
  const size_t fence = parseMarkdownBlocks(text).size();
  for (const QString& streamed : {open, open + QStringLiteral("```\n"), open + QStringLiteral("```\n\n后记")}) {
    SCOPED_TRACE(streamed.right(8).toStdString());
    QSignalSpy rows(document.blocks(), &QAbstractItemModel::dataChanged);
    const bool closing = !endsInOpenFence(streamed) && endsInOpenFence(document.text());
    document.setText(streamed);
    EXPECT_FALSE(document.parsing());
    expectBlocksOf(document, streamed);
    EXPECT_EQ(blocksHeld(document), document.blocks()->blocks().size());
    if (closing) {
      std::vector<bool> told(document.blocks()->blocks().size());
      for (const QList<QVariant>& change : rows) {
        for (int row = change[0].toModelIndex().row(); row <= change[1].toModelIndex().row(); ++row) told[row] = true;
      }
      for (size_t piece = fence; piece < fence + 3; ++piece) EXPECT_TRUE(told[piece]) << piece;
    }
  }
}

TEST_F(MarkdownDocumentTest, AViewGoneWhileItsBlocksWereBeingGivenToItLeavesThemAllToTheNextView) {
  const QString text = longReply(12000);
  {
    MarkdownDocument first;
    first.setMathEnabled(false);
    QSignalSpy count(first.blocks(), &MarkdownBlocksModel::blockCountChanged);
    first.setText(text);
    while (first.blocks()->blockCount() == 0) ASSERT_TRUE(count.wait(120000));
    ASSERT_TRUE(first.parsing());  // some given, not all
  }
  MarkdownDocument again;
  again.setMathEnabled(false);
  again.setText(text);
  EXPECT_FALSE(again.parsing());
  expectBlocksOf(again, text);
}

TEST_F(MarkdownDocumentTest, AViewMadeAgainForALongTextOrItsContinuationStartsWithItsBlocks) {
  const QString text = longReply(3000);
  {
    MarkdownDocument first;
    first.setMathEnabled(false);
    first.setText(QStringLiteral("开头\n\n"));
    first.setText(text);  // streamed: read here, a slice a turn
    waitUntilParsed(first);
  }
  for (const QString& again : {text, text + QStringLiteral("后来的一段\n\n")}) {
    MarkdownDocument document;
    document.setMathEnabled(false);
    document.setText(again);
    EXPECT_FALSE(document.parsing());
    expectBlocksOf(document, again);
  }
  // Another text is read afresh.
  MarkdownDocument other;
  other.setText(longReply(3000, QStringLiteral("另一段")));
  EXPECT_TRUE(other.parsing());
}

TEST_F(MarkdownDocumentTest, WhatChangesWhileALongTextIsReadIsReadAfterIt) {
  struct Case {
    const char* name;
    std::function<void(MarkdownDocument&, const QString&)> change;
    QString finalText;
    bool searchMarks;
  };
  const QString text = longReply(3000);
  const QString other = longReply(2500, QStringLiteral("另一段"));
  const Case cases[] = {
      {"the text grows", [](MarkdownDocument& d, const QString& t) { d.setText(t + QStringLiteral("新的一段\n")); },
       text + QStringLiteral("新的一段\n"), false},
      {"another long text", [&other](MarkdownDocument& d, const QString&) { d.setText(other); }, other, false},
      {"search marks turned on",
       [](MarkdownDocument& d, const QString& t) {
         d.setSearchMarks(true);
         d.setText(QString(t).replace(QStringLiteral("逾期"), QStringLiteral("\uE000逾期\uE001")));
       },
       QString(text).replace(QStringLiteral("逾期"), QStringLiteral("\uE000逾期\uE001")), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkdownParseCache::shared().clear();
    MarkdownDocument document;
    document.setMathEnabled(false);
    document.setText(text);
    ASSERT_TRUE(document.parsing());
    c.change(document, text);
    waitUntilParsed(document);
    expectBlocksOf(document, c.finalText, c.searchMarks);
  }
}

// A text shown that grows by much at once (a stream the window fell behind) is read a slice a turn of the event
// loop, each slice to a paragraph's end, and ends with the blocks of the whole text: no turn reads megabytes.
TEST_F(MarkdownDocumentTest, ATextThatGrowsByMuchAtOnceIsReadASliceATurn) {
  MarkdownDocument document;
  document.setMathEnabled(false);
  document.setText(QStringLiteral("# 开头\n\n第一段\n\n"));
  ASSERT_FALSE(document.parsing());
  const QString grown = QStringLiteral("# 开头\n\n第一段\n\n") + longReply(4000);
  ASSERT_GT(grown.size(), 2 * 64 * 1024);
  QSignalSpy parsingChanged(&document, &MarkdownDocument::parsingChanged);
  document.setText(grown);
  EXPECT_TRUE(document.parsing());
  const size_t all = parseMarkdownBlocks(grown).size();
  const size_t first = document.blocks()->blocks().size();
  EXPECT_GT(first, 3u);
  EXPECT_LT(first, all / 2) << "one slice in the turn of the change";
  waitUntilParsed(document);
  EXPECT_GE(parsingChanged.count(), 2);
  expectBlocksOf(document, grown);
}

// Each slice is read in the shown text's own buffer, as far as the slice goes: a copy of what was read so far would
// copy megabytes a turn.
TEST_F(MarkdownDocumentTest, ATextReadASliceATurnIsReadInItsOwnBuffer) {
  MarkdownDocument document;
  document.setMathEnabled(false);
  const QString start = QStringLiteral("# 开头\n\n第一段\n\n");
  document.setText(start);
  const QString grown = start + longReply(4000);
  document.setText(grown);
  ASSERT_TRUE(document.parsing());
  int turns = 0;
  for (; turns < 200 && document.parsing(); ++turns) {
    EXPECT_EQ(document.parser().text().constData(), grown.constData());
    EXPECT_LT(document.parser().text().size(), grown.size());
    QCoreApplication::processEvents();
  }
  EXPECT_GT(turns, 1);
  EXPECT_FALSE(document.parsing());
  EXPECT_EQ(document.parser().text().constData(), grown.constData());
  expectBlocksOf(document, grown);
}

// A streamed reply's blocks grow with room to spare, as much as they take at worst. When it stops growing, they are
// held without it: at once, or when the text that came last has been read (a stream the window fell behind).
TEST_F(MarkdownDocumentTest, ATextThatStopsGrowingHoldsItsBlocksWithoutRoomToSpare) {
  struct Case {
    const char* name;
    int lastPiece;  // paragraphs that come at once as the stream ends
  };
  for (const Case c : {Case{"stopped after it was read", 1}, Case{"stopped while its last piece was read", 4000}}) {
    MarkdownDocument document;
    document.setMathEnabled(false);
    document.setGrowing(true);
    QString text = QStringLiteral("# 合同审查意见\n\n");
    for (int i = 0; i < 300; ++i) {
      text += QStringLiteral("第 %1 段：付款期限应当明确约定。\n\n").arg(i);
      document.setText(text);
    }
    text += longReply(c.lastPiece);
    document.setText(text);
    ASSERT_EQ(document.parsing(), c.lastPiece > 1) << c.name;
    document.setGrowing(false);
    waitUntilParsed(document);
    expectBlocksOf(document, text);
    const MarkdownBlockList& blocks = document.blocks()->blocks();
    EXPECT_EQ(blocks.capacity(), blocks.size()) << c.name;
  }
}

// A slice ends at a paragraph's end, and the parser holds the last paragraph it read open: one paragraph longer than
// a slice, with text after it, is read once and the slices go on past it, to the end of the text.
TEST_F(MarkdownDocumentTest, ATextGrownByAParagraphLongerThanASliceIsReadToItsEnd) {
  MarkdownDocument document;
  document.setMathEnabled(false);
  const QString start = QStringLiteral("# 开头\n\n第一段\n\n");
  document.setText(start);
  QString line;
  for (int i = 0; i < 200 * 1024 / 8; ++i) line += QStringLiteral("合同条款ABCD");
  const QString grown = start + line + QStringLiteral("\n\n结尾");
  document.setText(grown);
  for (int turn = 0; turn < 50 && document.parsing(); ++turn) QCoreApplication::processEvents();
  EXPECT_FALSE(document.parsing());
  expectBlocksOf(document, grown);
}

TEST_F(MarkdownDocumentTest, ADocumentGoneWhileItsTextIsReadLeavesNothingBehind) {
  for (int i = 0; i < 8; ++i) {
    auto document = std::make_unique<MarkdownDocument>();
    document->setText(longReply(4000));
    ASSERT_TRUE(document->parsing());
    document.reset();
  }
  // The worker's results arrive for documents that are gone: nothing may touch them.
  MarkdownDocument last;
  last.setMathEnabled(false);
  const QString text = longReply(3000);
  last.setText(text);
  waitUntilParsed(last);
  expectBlocksOf(last, text);
}

TEST_F(MarkdownDocumentTest, TheBlocksReadOnAWorkerThreadReachTheViewInSlicesWithEventsBetween) {
  MarkdownDocument document;
  document.setMathEnabled(false);
  const QString text = longReply(30000);
  QList<int> counts;
  int timersBetween = 0;
  QObject::connect(document.blocks(), &MarkdownBlocksModel::blockCountChanged, &document, [&] {
    counts << document.blocks()->blockCount();
    // Posted by the first slice: runs before the last one when the slices leave the event loop turns between.
    if (counts.size() == 1) QTimer::singleShot(0, &document, [&] { timersBetween = counts.size(); });
  });
  document.setText(text);
  waitUntilParsed(document);
  expectBlocksOf(document, text);
  ASSERT_GT(counts.size(), 2);
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  EXPECT_GT(timersBetween, 0);
  EXPECT_LT(timersBetween, counts.size());
}

// The blocks of a long text read on a worker thread take the room they need, in the parser and in the view's model:
// grown block by block, each list moved all its blocks at every doubling (a stall of tens of milliseconds when the
// view's list doubled) and held up to as much room again unused.
TEST_F(MarkdownDocumentTest, TheBlocksOfALongTextReadOnAWorkerThreadTakeNoSpareRoom) {
  const QString text = longReply(30000);
  MarkdownBackgroundParse parse;
  QSignalSpy finished(&parse, &MarkdownBackgroundParse::finished);
  parse.start(MarkdownIncrementalParser(), text);
  ASSERT_TRUE(finished.wait(120000));
  const MarkdownBackgroundParse::Result result = parse.take();
  EXPECT_EQ(result.parser.blocks().capacity(), result.parser.blocks().size());

  MarkdownDocument document;
  document.setMathEnabled(false);
  document.setText(text);
  waitUntilParsed(document);
  expectBlocksOf(document, text);
  EXPECT_EQ(document.blocks()->blocks().capacity(), document.blocks()->blocks().size());
}

// What a long text read on a worker thread leaves its view holding: about what its blocks take in a list of their
// size, not also the lists they were read into and moved out of, nor the points where the text could settle.
TEST_F(MarkdownDocumentTest, ALongTextReadOnAWorkerThreadLeavesItsViewHoldingItsBlocksOnly) {
  const QString text = longReply(20000);
  size_t blocksTake = 0;
  {
    const size_t before = borvik::testing::HeapInUse();
    MarkdownBlockList blocks = parseMarkdownBlocks(text);
    blocks.shrink_to_fit();
    blocksTake = borvik::testing::HeapInUse() - before;
  }
  const size_t before = borvik::testing::HeapInUse();
  MarkdownDocument document;
  document.setMathEnabled(false);
  document.setText(text);
  waitUntilParsed(document);
  expectBlocksOf(document, text);
  const size_t held = borvik::testing::HeapInUse() - before;
  EXPECT_LT(held, blocksTake * 5 / 4) << "the blocks alone take " << blocksTake;
}

}  // namespace
}  // namespace dorvane
