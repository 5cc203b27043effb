#include "markdown/markdown_table_model.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "markdown/markdown_document.h"
#include "markdown/markdown_table_column_window.h"
#include "testing/heap_in_use.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

constexpr char kFontFamily[] = "Noto Sans CJK SC";

QFont tableFont() {
  QFont font(QString::fromLatin1(kFontFamily));
  font.setPixelSize(14);
  return font;
}

// A table of `rows` body rows: the first column numbered, the second a short text.
QString tableOf(int rows, const QString& head = QStringLiteral("| 序号 | 条款 |\n| --- | :-: |\n")) {
  QString text = head;
  for (int i = 1; i <= rows; ++i) text += QStringLiteral("| %1 | 付款 |\n").arg(i);
  return text;
}

std::vector<int> widthsOf(MarkdownDocument& document, size_t block) {
  return document.tableColumns().widths(*document.blocks(), block, tableFont());
}

// What the cell of a rich text item as the table drew it before measures: its shown text on one line.
double textItemWidth(QQmlEngine& engine, const QString& html, bool header) {
  QQmlComponent component(&engine);
  component.setData(QStringLiteral("import QtQuick\nText { textFormat: Text.RichText; font.family: \"%1\"; "
                                   "font.pixelSize: 14; font.weight: %2 }")
                        .arg(QString::fromLatin1(kFontFamily), header ? QStringLiteral("Font.DemiBold")
                                                                      : QStringLiteral("Font.Normal"))
                        .toUtf8(),
                    QUrl());
  std::unique_ptr<QObject> text(component.create());
  EXPECT_NE(text, nullptr) << component.errorString().toStdString();
  if (!text) return 0;
  text->setProperty("text", html);
  return text->property("implicitWidth").toDouble();
}

TEST(MarkdownTableColumnsTest, AColumnIsAsWideAsItsWidestCellAsATextItemMeasuresIt) {
  const char* const cells[] = {
      "付款",
      "明确**期限**与违约金",
      "`第 3.2 条` 与 *斜体*",
      "[裁判文书网](https://wenshu.court.gov.cn)",
      "A &amp; B < C",
      "",
      "第一行<br>第二行更长一些",
      "很长的一段文字，超过一列所能容纳的宽度时在三百二十像素处折行显示，不再变宽。",
      "$x^2$ 公式",
  };
  QQmlEngine engine;
  for (const char* cell : cells) {
    SCOPED_TRACE(cell);
    MarkdownDocument document;
    document.setMathEnabled(false);
    document.setText(QStringLiteral("| 头 | 表头**粗** |\n| --- | --- |\n| %1 | x |").arg(QString::fromUtf8(cell)));
    const auto rows = document.blocks()->data(document.blocks()->index(0), MarkdownBlocksModel::RowsRole).toList();
    ASSERT_EQ(rows.size(), 2);
    const auto width = [&](int row, int column) {
      const double natural = textItemWidth(engine, rows[row].toStringList()[column], row == 0);
      return std::min(static_cast<int>(std::ceil(natural)) + 30, 320);
    };
    EXPECT_EQ(widthsOf(document, 0), (std::vector<int>{std::max(width(0, 0), width(1, 0)), std::max(width(0, 1), width(1, 1))}));
  }
}

TEST(MarkdownTableColumnsTest, ThePiecesOfALongTableShareTheWidestCellOfAnyPiece) {
  MarkdownDocument document;
  QString text = tableOf(3 * kMaxTablePieceRows);
  text.replace(QStringLiteral("| 140 | 付款 |"), QStringLiteral("| 140 | 付款期限与违约金的约定 |"));
  document.setText(text + QStringLiteral("\n后文\n\n| 另表 |\n| --- |\n| 甲 |"));
  ASSERT_EQ(document.blocks()->rowCount(), 5);
  const std::vector<int> first = widthsOf(document, 0);
  ASSERT_EQ(first.size(), 2u);
  for (size_t piece : {1u, 2u}) EXPECT_EQ(widthsOf(document, piece), first);
  EXPECT_GT(first[1], widthsOf(document, 4).at(0));  // another table keeps its own
  EXPECT_TRUE(widthsOf(document, 3).empty());        // no table

  // A row streamed into the last piece that is wider still widens the columns of every piece.
  document.setText(text + QStringLiteral("| 151 | 付款期限与违约金的约定及其调整方式 |\n"));
  const std::vector<int> grown = widthsOf(document, 0);
  EXPECT_GT(grown[1], first[1]);
  EXPECT_EQ(widthsOf(document, 2), grown);
}

// A table at the end of a long text keeps measures for its own piece, not a place for every block before it.
TEST(MarkdownTableColumnsTest, WhatATableKeepsOfItsMeasuresIsItsOwn) {
  MarkdownDocument warm;  // the font's engine and caches are made once, before what is counted
  warm.setText(tableOf(2));
  widthsOf(warm, 0);

  MarkdownDocument document;
  constexpr int kParagraphs = 4000;
  document.setText(QStringLiteral("段\n\n").repeated(kParagraphs) + tableOf(2));
  ASSERT_FALSE(document.parsing());
  ASSERT_EQ(document.blocks()->rowCount(), kParagraphs + 1);
  const size_t before = borvik::testing::HeapInUse();
  EXPECT_EQ(widthsOf(document, kParagraphs), widthsOf(warm, 0));
  EXPECT_LT(borvik::testing::HeapInUse() - before, kParagraphs * sizeof(void*));
}

// A table of thousands of rows is not measured all at once when a view shows one of its pieces: that piece and a
// turn's share of the others are, the rest in later turns, and the views of its pieces widen their columns when
// the widest cell, far from them, is measured.
TEST(MarkdownTableColumnsTest, ALongTableIsMeasuredAShareATurnAndItsPiecesWidenAfter) {
  constexpr int kPieces = 60;
  MarkdownDocument document;
  QString text = tableOf(kPieces * kMaxTablePieceRows);
  text.replace(QStringLiteral("| 2900 | 付款 |"), QStringLiteral("| 2900 | 付款期限与违约金的约定 |"));
  document.setText(text);
  ASSERT_EQ(document.blocks()->rowCount(), kPieces);
  static_assert(kPieces * kMaxTablePieceRows * 2 > 2 * MarkdownTableColumns::kCellsPerTurn);
  MarkdownTableModel shown;
  shown.setFontFamily(QString::fromLatin1(kFontFamily));
  shown.setDocument(&document);
  QSignalSpy widened(&shown, &MarkdownTableModel::columnsChanged);
  shown.setBlock(kPieces - 1);
  ASSERT_EQ(shown.columnCount(), 2);
  const int before = shown.columnWidth(1);
  widened.clear();

  ASSERT_TRUE(testing::waitUntil([&] { return widened.size() > 0; }));
  EXPECT_GT(shown.columnWidth(1), before);
  EXPECT_EQ(widthsOf(document, 0), widthsOf(document, kPieces - 1));
  EXPECT_EQ(shown.columnWidth(1), widthsOf(document, 0)[1]);
}

TEST(MarkdownTableColumnWindowTest, MovingTheRunMakesAndDropsOnlyTheColumnsAtItsEnds) {
  MarkdownTableColumnWindow window;
  QAbstractItemModelTester tester(&window, QAbstractItemModelTester::FailureReportingMode::Fatal);
  std::vector<int> left{0};
  for (int c = 0; c < 100; ++c) left.push_back(left.back() + 50 + c);
  window.setColumns(left, {});
  struct Move {
    int first, last;
    int inserted, removed;  // rows
  };
  const Move moves[] = {{0, 9, 10, 0}, {1, 10, 1, 1}, {4, 12, 2, 3}, {2, 14, 4, 0}, {50, 55, 6, 13}, {50, 50, 0, 5},
                        {0, -1, 0, 1}};
  for (const Move& m : moves) {
    SCOPED_TRACE(::testing::Message() << m.first << ".." << m.last);
    QSignalSpy inserted(&window, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&window, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&window, &QAbstractItemModel::modelReset);
    window.setRun(m.first, m.last);
    int in = 0, out = 0;
    for (const auto& args : inserted) in += args[2].toInt() - args[1].toInt() + 1;
    for (const auto& args : removed) out += args[2].toInt() - args[1].toInt() + 1;
    EXPECT_EQ(in, m.inserted);
    EXPECT_EQ(out, m.removed);
    EXPECT_EQ(reset.size(), 0);
    ASSERT_EQ(window.rowCount(), std::max(0, m.last - m.first + 1));
    for (int row = 0; row < window.rowCount(); ++row) {
      const int column = m.first + row;
      EXPECT_EQ(window.data(window.index(row), MarkdownTableColumnWindow::ColumnRole).toInt(), column);
      EXPECT_EQ(window.data(window.index(row), MarkdownTableColumnWindow::LeftRole).toInt(), left[column]);
      EXPECT_EQ(window.data(window.index(row), MarkdownTableColumnWindow::ColumnWidthRole).toInt(), 50 + column);
    }
  }
}

TEST(MarkdownTableModelTest, OnlyTheColumnsNearTheShownPartAreInTheWindow) {
  MarkdownDocument document;
  QString head = QStringLiteral("|"), rule = QStringLiteral("|"), row = QStringLiteral("|");
  for (int c = 0; c < 3000; ++c) {
    head += QStringLiteral(" 列%1 |").arg(c + 1);
    rule += QStringLiteral(" --- |");
    row += QStringLiteral(" 值%1 |").arg(c + 1);
  }
  document.setText(head + u'\n' + rule + u'\n' + row + u'\n');
  MarkdownTableModel model;
  model.setFontFamily(QString::fromLatin1(kFontFamily));
  model.setPixelSize(14);
  model.setDocument(&document);
  model.setBlock(0);
  ASSERT_EQ(model.columnCount(), 3000);
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.columnLeft(3000), model.width());
  // The columns follow each other without a gap.
  int left = 0;
  for (int c = 0; c < 3000; ++c) {
    ASSERT_EQ(model.columnLeft(c), left);
    left += model.columnWidth(c);
  }
  EXPECT_EQ(left, model.width());

  const int middle = model.width() / 2;
  model.setViewWidth(680);
  MarkdownTableColumnWindow* window = model.columns();
  for (const int x : {middle, 0, model.width() - 680, middle - 333}) {
    SCOPED_TRACE(x);
    model.setViewX(x);
    const int from = x - MarkdownTableModel::kColumnReach;
    const int to = x + 680 + MarkdownTableModel::kColumnReach;
    ASSERT_GT(window->rowCount(), 0);
    EXPECT_LT(window->rowCount(), 30);
    EXPECT_TRUE(model.columnLeft(window->first()) <= from || window->first() == 0);
    EXPECT_GT(model.columnLeft(window->first() + 1), from);
    EXPECT_TRUE(model.columnLeft(window->last() + 1) >= to || window->last() == 2999);
    EXPECT_LT(model.columnLeft(window->last()), to);
  }
}

TEST(MarkdownTableModelTest, AStreamedRowIsOneNewRowAndAGrowingCellOneChangedRow) {
  MarkdownDocument document;
  const QString head = QStringLiteral("前文\n\n");
  QString text = head + tableOf(kMaxTablePieceRows + 3);
  document.setText(text + QStringLiteral("| 99 | 明"));
  ASSERT_EQ(document.blocks()->rowCount(), 3);
  MarkdownTableModel last;
  last.setFontFamily(QString::fromLatin1(kFontFamily));
  last.setDocument(&document);
  last.setBlock(2);
  MarkdownTableModel first;
  first.setFontFamily(QString::fromLatin1(kFontFamily));
  first.setDocument(&document);
  first.setBlock(1);
  QAbstractItemModelTester tester(&last, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(last.rowCount(), 4);
  EXPECT_EQ(first.rowCount(), kMaxTablePieceRows + 1);
  EXPECT_TRUE(first.data(first.index(0), MarkdownTableModel::HeaderRole).toBool());
  EXPECT_FALSE(last.data(last.index(0), MarkdownTableModel::HeaderRole).toBool());

  QSignalSpy changed(&last, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&last, &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(&last, &QAbstractItemModel::modelReset);
  QSignalSpy firstChanged(&first, &QAbstractItemModel::dataChanged);
  document.setText(text + QStringLiteral("| 99 | 明确"));
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 3);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 3);
  EXPECT_TRUE(last.cellText(3, 1).contains(QStringLiteral("明确")));
  EXPECT_EQ(last.data(last.index(3), MarkdownTableModel::VersionRole).toInt(), 1);

  changed.clear();
  document.setText(text + QStringLiteral("| 99 | 明确 |\n| 100 | 调"));
  EXPECT_EQ(changed.size(), 0);
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 4);
  EXPECT_EQ(inserted[0][2].toInt(), 4);
  EXPECT_EQ(reset.size(), 0);
  EXPECT_EQ(firstChanged.size(), 0);  // the piece before keeps its rows
}

// A long reply in a timeline has rows only for the blocks near what is shown: a table far down is not the row of
// its block's number, and its cells are read by block, not by row.
// While its view is being built, a table takes no new rows (the rows it has still change): a piece at the end of a
// table that streams faster than its rows are built gets built. The rows held back come when it lets them.
TEST(MarkdownTableModelTest, RowsHeldBackWhileTheViewIsBuiltComeWhenItIs) {
  MarkdownDocument document;
  document.setText(tableOf(3) + QStringLiteral("| 4 | 付"));
  MarkdownTableModel model;
  QAbstractItemModelTester tester(&model);
  model.setHoldingRows(true);
  model.setFontFamily(QString::fromLatin1(kFontFamily));
  model.setPixelSize(14);
  model.setDocument(&document);
  model.setBlock(0);
  ASSERT_EQ(model.rowCount(), 5);  // the header and four body rows
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  document.setText(tableOf(3) + QStringLiteral("| 4 | 付款 |\n| 5 | 付款 |\n| 6 | 付款 |\n"));
  EXPECT_EQ(model.rowCount(), 5);
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_EQ(changed.count(), 1) << "the row it holds still changes";
  EXPECT_TRUE(model.cellText(4, 1).contains(QStringLiteral("付款")));
  model.setHoldingRows(false);
  EXPECT_EQ(model.rowCount(), 7);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 5);
  EXPECT_EQ(inserted[0][2].toInt(), 6);
  // Not held, a row that comes is one new row at once.
  document.setText(tableOf(7));
  EXPECT_EQ(model.rowCount(), 8);
}

TEST(MarkdownTableModelTest, ATableFarDownAWindowedTextShowsItsCells) {
  MarkdownDocument document;
  document.blocks()->setWindowed(true);
  QString text;
  for (int i = 0; i < 200; ++i) text += QStringLiteral("第 %1 段。\n\n").arg(i);
  document.setText(text + tableOf(kMaxTablePieceRows + 2));
  MarkdownBlocksModel& blocks = *document.blocks();
  ASSERT_EQ(blocks.blockCount(), 202);
  const int lastPiece = 201;
  blocks.setWindowTop(blocks.topOf(lastPiece));
  blocks.setWindowBottom(blocks.topOf(lastPiece) + 1);
  ASSERT_EQ(blocks.rowCount(), 1);
  ASSERT_EQ(blocks.rowOfItem(lastPiece), 0);
  MarkdownTableModel pieces[2];
  for (int i = 0; i < 2; ++i) {
    pieces[i].setFontFamily(QString::fromLatin1(kFontFamily));
    pieces[i].setDocument(&document);
    pieces[i].setBlock(200 + i);
  }
  ASSERT_EQ(pieces[1].rowCount(), 2);
  EXPECT_TRUE(pieces[1].cellText(1, 0).contains(QStringLiteral("52")));
  EXPECT_EQ(pieces[0].rowCount(), kMaxTablePieceRows + 1) << "a piece without a row of its own";

  // A row streamed into the last piece is one new row there.
  QSignalSpy inserted(&pieces[1], &QAbstractItemModel::rowsInserted);
  document.setText(text + tableOf(kMaxTablePieceRows + 3));
  EXPECT_EQ(inserted.size(), 1);
  EXPECT_TRUE(pieces[1].cellText(2, 0).contains(QStringLiteral("53")));
}

TEST(MarkdownTableModelTest, ThePiecesOfATableScrollTogether) {
  MarkdownDocument document;
  document.setText(tableOf(2 * kMaxTablePieceRows) + QStringLiteral("\n后文\n\n") + tableOf(3));
  ASSERT_EQ(document.blocks()->rowCount(), 4);
  MarkdownTableModel pieces[3];
  const int blocks[] = {0, 1, 3};
  for (int i = 0; i < 3; ++i) {
    pieces[i].setFontFamily(QString::fromLatin1(kFontFamily));
    pieces[i].setDocument(&document);
    pieces[i].setBlock(blocks[i]);
  }
  QSignalSpy second(&pieces[1], &MarkdownTableModel::scrollXChanged);
  QSignalSpy other(&pieces[2], &MarkdownTableModel::scrollXChanged);
  pieces[0].setScrollX(40);
  EXPECT_EQ(second.size(), 1);
  EXPECT_EQ(pieces[1].scrollX(), 40);
  EXPECT_EQ(other.size(), 0);  // another table stays where it is
  EXPECT_EQ(pieces[2].scrollX(), 0);
}

}  // namespace
}  // namespace dorvane
