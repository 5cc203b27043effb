#pragma once

// The column widths of the tables of one markdown text. Every piece of a long table (kMaxTablePieceRows) draws its
// columns as wide as the whole table's, so that the pieces line up as one grid: a column is as wide as its widest
// cell's text on one line plus the cell's padding, at most kMaxColumnWidth (a longer text wraps). Each piece's
// measures are kept until its rows change, so a table that grows measures only its last piece again. A long
// table's pieces are measured a slice of cells a turn of the event loop: the piece asked for at once, the others
// as the turn's share allows and the rest in later turns, its columns told again (widthsChanged) once all are. The
// pieces also share where the table is scrolled sideways.
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QFont>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "markdown/markdown_block.h"

namespace dorvane {

class MarkdownBlocksModel;

class MarkdownTableColumns : public QObject {
  Q_OBJECT

 public:
  // A cell's text sits 12 pixels in from each side; the rest is the room of its borders.
  static constexpr int kCellPadding = 30;
  static constexpr int kMaxColumnWidth = 320;
  // Cells measured in one turn of the event loop besides the piece asked for: a cell takes a few microseconds,
  // so a turn takes under 10 ms, and a table of 20,000 rows is measured within a second of turns between frames.
  static constexpr int kCellsPerTurn = 2000;

  using QObject::QObject;

  // The first and the last block of the table that the table block `index` is a piece of.
  static std::pair<size_t, size_t> piecesOf(const MarkdownBlockList& blocks, size_t index);

  // The width of each column of the table that block `index` of `model` is a piece of, in logical pixels, for
  // cells in `font` (header cells in its demibold), as far as its pieces are measured. Empty when that block is no
  // table.
  std::vector<int> widths(const MarkdownBlocksModel& model, size_t index, const QFont& font);

  // A cell's text as shown, on one line: its width in logical pixels (the shown rich text's ideal width, as a
  // text item of that font measures it).
  double naturalWidth(const MarkdownBlocksModel& model, const InlineContent& cell, bool header);

  // How far the table whose first piece is block `firstPiece` is scrolled sideways.
  qreal scrollOf(size_t firstPiece) const { return scroll_.value(firstPiece, 0.0); }
  void setScrollOf(size_t firstPiece, qreal x);

 signals:
  void scrollChanged(int firstPiece);
  // The pieces of the table whose first piece is block `firstPiece` are all measured now: ask for its widths again.
  void widthsChanged(int firstPiece);

 private:
  struct Piece {
    QList<QList<InlineContent>> rows;  // what was measured (shared with the block, so a changed block is new)
    int headerRows = 0;
    std::vector<double> natural;       // the widest cell of each column
  };

  const std::vector<double>& piece(const MarkdownBlocksModel& model, size_t index);
  bool measured(const MarkdownBlocksModel& model, size_t index) const;
  // Measures the pieces first..last not measured yet while the turn's share lasts; whether all of them are.
  bool measurePieces(const MarkdownBlocksModel& model, size_t first, size_t last);
  void countCells(qsizetype cells);
  // A new turn: its share of cells for the tables still waiting.
  void nextTurn();
  void setFont(const QFont& font);

  QFont font_;
  QFont headerFont_;
  // By block index, only the pieces measured: a long reply is mostly other blocks.
  std::unordered_map<size_t, Piece> pieces_;
  size_t blockCount_ = 0;  // the text's blocks when a piece was last measured
  QHash<QString, double> measured_[2]; // rich text → width, body and header cells
  QHash<size_t, qreal> scroll_;
  const MarkdownBlocksModel* model_ = nullptr;  // the document's, which outlives this
  int cellsThisTurn_ = 0;
  bool turnQueued_ = false;
  std::vector<size_t> waiting_;  // first pieces of the tables with pieces left to measure
};

}  // namespace dorvane
