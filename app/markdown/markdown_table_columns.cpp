/*
 * Works out the column widths of tables, including long tables split into several blocks whose
 * pieces must share one set of widths. widths() measures the piece asked for at once and the other
 * pieces as far as the turn's share of cells allows; a table left unfinished waits in waiting_.
 * nextTurn() runs from the event loop, renews the share, goes on measuring, and emits
 * widthsChanged when a waiting table is complete. Results are kept per piece in pieces_ and per
 * rich text in measured_, and both hold for the current font only.
 */
#include "markdown/markdown_table_columns.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QFontMetricsF>
#include <QTextDocument>

#include "markdown/markdown_blocks_model.h"

namespace dorvane {
namespace {

// A cell whose rich text is its plain text escaped: one run in the cell's own font, measured without a document.
bool tableCellIsPlainRun(const InlineContent& cell) {
  // A line break is excluded because the plain measurement takes the text as a single line.
  return cell.isPlainRun() && !cell.plain.contains(u'\n');
}

}  // namespace

// The first and last block of the table that `index` belongs to, both included. A table that is
// not split gives the same index twice.
std::pair<size_t, size_t> MarkdownTableColumns::piecesOf(const MarkdownBlockList& blocks, size_t index) {
  size_t first = index;
  while (first > 0 && blocks[first].continuation && blocks[first - 1].kind == MarkdownBlock::Kind::Table) --first;
  size_t last = index;
  while (blocks[last].continued && last + 1 < blocks.size() && blocks[last + 1].kind == MarkdownBlock::Kind::Table) {
    ++last;
  }
  return {first, last};
}

void MarkdownTableColumns::setScrollOf(size_t firstPiece, qreal x) {
  // qFuzzyCompare is of no use when one value is zero, so both are moved up by one.
  if (qFuzzyCompare(scrollOf(firstPiece) + 1, x + 1)) return;
  scroll_.insert(firstPiece, x);
  emit scrollChanged(static_cast<int>(firstPiece));
}

void MarkdownTableColumns::setFont(const QFont& font) {
  if (font == font_) return;
  font_ = font;
  headerFont_ = font;
  headerFont_.setWeight(QFont::DemiBold);
  // Every kept width was measured in the old font.
  pieces_.clear();
  measured_[0].clear();
  measured_[1].clear();
}

double MarkdownTableColumns::naturalWidth(const MarkdownBlocksModel& model, const InlineContent& cell, bool header) {
  const QFont& font = header ? headerFont_ : font_;
  if (tableCellIsPlainRun(cell)) return QFontMetricsF(font).horizontalAdvance(cell.plain);
  const QString html = model.richText(cell, font.pixelSize());
  // Header and body cells have separate stores, since the same html is wider in the heavier header
  // font.
  QHash<QString, double>& measured = measured_[header ? 1 : 0];
  const auto known = measured.constFind(html);
  if (known != measured.constEnd()) return *known;
  // As a rich text item lays it out: no margin, the item's font as the document's.
  QTextDocument document;
  document.setDocumentMargin(0);
  document.setDefaultFont(font);
  document.setHtml(html);
  const double width = document.idealWidth();
  measured.insert(html, width);
  return width;
}

// Whether the kept widths still fit the block. The piece holds a copy of the rows that shares
// their storage, so an equal address and size mean the same rows without comparing cells, and the
// storage can't be reused for others while the copy lives.
bool MarkdownTableColumns::measured(const MarkdownBlocksModel& model, size_t index) const {
  const auto found = pieces_.find(index);
  if (found == pieces_.end()) return false;
  const MarkdownBlock& block = model.blocks()[index];
  const Piece& piece = found->second;
  return piece.rows.constData() == block.rows().constData() && piece.rows.size() == block.rows().size() &&
         piece.headerRows == block.headerRows() && !piece.natural.empty();
}

const std::vector<double>& MarkdownTableColumns::piece(const MarkdownBlocksModel& model, size_t index) {
  const MarkdownBlock& block = model.blocks()[index];
  // Asked before pieces_[index] below, which makes an empty entry when there is none.
  const bool same = measured(model, index);
  // Pieces past the end of a text that got shorter are gone with their blocks (they hold their rows).
  const size_t blockCount = model.blocks().size();
  if (blockCount < blockCount_) std::erase_if(pieces_, [&](const auto& kept) { return kept.first >= blockCount; });
  blockCount_ = blockCount;
  Piece& piece = pieces_[index];
  if (same) return piece.natural;
  qsizetype cells = 0;
  for (const QList<InlineContent>& row : block.rows()) cells += row.size();
  countCells(cells);
  piece.rows = block.rows();
  piece.headerRows = block.headerRows();
  // At least one column, so a measured piece never has an empty list, which measured() takes as
  // not yet measured.
  piece.natural.assign(static_cast<size_t>(std::max<qsizetype>(1, block.alignments().size())), 0.0);
  for (qsizetype r = 0; r < block.rows().size(); ++r) {
    const QList<InlineContent>& row = block.rows()[r];
    // Cells beyond the table's columns are not measured.
    for (qsizetype c = 0; c < row.size() && c < static_cast<qsizetype>(piece.natural.size()); ++c) {
      double& widest = piece.natural[static_cast<size_t>(c)];
      widest = std::max(widest, naturalWidth(model, row[c], r < block.headerRows()));
    }
  }
  return piece.natural;
}

void MarkdownTableColumns::countCells(qsizetype cells) {
  // Each addition is capped at the share, so a huge piece can't overflow the int.
  cellsThisTurn_ += static_cast<int>(std::min<qsizetype>(cells, kCellsPerTurn));
  // The share is the turn's: it is given again when the event loop comes round.
  if (turnQueued_) return;
  turnQueued_ = true;
  QMetaObject::invokeMethod(this, &MarkdownTableColumns::nextTurn, Qt::QueuedConnection);
}

bool MarkdownTableColumns::measurePieces(const MarkdownBlocksModel& model, size_t first, size_t last) {
  bool all = true;
  for (size_t i = first; i <= last; ++i) {
    if (measured(model, i)) continue;
    // The share is checked between pieces, not within one, so the piece that uses it up is still
    // measured to its end.
    if (cellsThisTurn_ >= kCellsPerTurn) {
      all = false;
      continue;
    }
    piece(model, i);
  }
  return all;
}

void MarkdownTableColumns::nextTurn() {
  turnQueued_ = false;
  cellsThisTurn_ = 0;
  if (model_ == nullptr || waiting_.empty()) return;
  const MarkdownBlockList& blocks = model_->blocks();
  // The list is taken out first: tables still unfinished are put back into waiting_ during the
  // loop, and a view answering widthsChanged may call widths(), which adds to it as well.
  std::vector<size_t> waiting = std::exchange(waiting_, {});
  for (size_t first : waiting) {
    // A table the text no longer has there is measured again when a view asks for it.
    if (first >= blocks.size() || blocks[first].kind != MarkdownBlock::Kind::Table) continue;
    const auto [from, to] = piecesOf(blocks, first);
    // The index now lies inside another table's run of pieces, so it no longer names a table.
    if (from != first) continue;
    if (measurePieces(*model_, from, to)) {
      emit widthsChanged(static_cast<int>(first));
    } else {
      waiting_.push_back(first);
    }
  }
  // Measuring may already have queued a turn through countCells(); the flag keeps it to one.
  if (!waiting_.empty() && !turnQueued_) {
    turnQueued_ = true;
    QMetaObject::invokeMethod(this, &MarkdownTableColumns::nextTurn, Qt::QueuedConnection);
  }
}

std::vector<int> MarkdownTableColumns::widths(const MarkdownBlocksModel& model, size_t index, const QFont& font) {
  const MarkdownBlockList& blocks = model.blocks();
  if (index >= blocks.size() || blocks[index].kind != MarkdownBlock::Kind::Table) return {};
  // The font comes first, as a change of it empties the pieces that are measured next.
  setFont(font);
  model_ = &model;
  const auto [first, last] = piecesOf(blocks, index);
  // Measured whatever is left of the share, so there are always widths to return for the piece
  // asked for.
  piece(model, index);
  if (!measurePieces(model, first, last) && std::find(waiting_.begin(), waiting_.end(), first) == waiting_.end()) {
    waiting_.push_back(first);
  }
  std::vector<double> natural;
  for (size_t i = first; i <= last; ++i) {
    // Until the remaining pieces are measured the widths come from the known ones; they can grow
    // by the time widthsChanged is emitted.
    if (!measured(model, i)) continue;
    const std::vector<double>& widest = pieces_.at(i).natural;
    if (natural.size() < widest.size()) natural.resize(widest.size(), 0.0);
    for (size_t c = 0; c < widest.size(); ++c) natural[c] = std::max(natural[c], widest[c]);
  }
  std::vector<int> out;
  out.reserve(natural.size());
  // The limit applies after the padding is added: a natural width of 40.2 is rounded up to 41,
  // gets the padding, and is then cut to the widest column allowed.
  for (double w : natural) out.push_back(std::min(static_cast<int>(std::ceil(w)) + kCellPadding, kMaxColumnWidth));
  return out;
}

}  // namespace dorvane
