/*
 * Turns one table block of a markdown document into list rows, column places and a run of visible
 * columns. A change of document, block or text goes through refresh(), which first brings the held
 * rows in line with the block and then asks the document's shared column measures for widths. New
 * widths become left edges, and from these and the view's position comes the run of columns handed
 * to the column window. Font changes enter at the widths step, view moves at the last one.
 * Sideways scroll is not held here: it is read from and written to the shared measures under the
 * table's first piece.
 */
#include "markdown/markdown_table_model.h"

#include <algorithm>

#include <QFont>

namespace dorvane {

MarkdownTableModel::MarkdownTableModel(QObject* parent) : QAbstractListModel(parent) {}

void MarkdownTableModel::setDocument(MarkdownDocument* document) {
  if (document == document_) return;
  if (document_ != nullptr) {
    disconnect(document_->blocks(), nullptr, this, nullptr);
    disconnect(&document_->tableColumns(), nullptr, this, nullptr);
  }
  document_ = document;
  if (document_ != nullptr) {
    // By block, not by row: the blocks model has rows only for the blocks near the shown part.
    connect(document_->blocks(), &MarkdownBlocksModel::blocksChanged, this, &MarkdownTableModel::onBlocksChanged);
    // The signal reaches the model of every table in the document, so each compares the first
    // piece told with its own.
    connect(&document_->tableColumns(), &MarkdownTableColumns::scrollChanged, this, [this](int first) {
      if (first == firstPiece()) emit scrollXChanged();
    });
    // The rest of a long table's pieces were measured after this one's widths were first given.
    connect(&document_->tableColumns(), &MarkdownTableColumns::widthsChanged, this, [this](int first) {
      if (first == firstPiece()) updateColumns();
    });
  }
  // The old document's rows are compared with the new one's like any other change, so rows with
  // equal texts stay as they are.
  refresh(true);
  emit documentChanged();
}

void MarkdownTableModel::setBlock(int block) {
  if (block == block_) return;
  block_ = block;
  refresh(true);
  emit blockChanged();
}

void MarkdownTableModel::setFontFamily(const QString& family) {
  if (family == fontFamily_) return;
  fontFamily_ = family;
  updateColumns();
  emit fontChanged();
}

void MarkdownTableModel::setPixelSize(qreal size) {
  if (qFuzzyCompare(size, pixelSize_)) return;
  pixelSize_ = size;
  updateColumns();
  emit fontChanged();
}

void MarkdownTableModel::setViewX(qreal x) {
  if (x == viewX_) return;
  viewX_ = x;
  updateWindow();
  emit viewChanged();
}

void MarkdownTableModel::setViewWidth(qreal width) {
  if (width == viewWidth_) return;
  viewWidth_ = width;
  updateWindow();
  emit viewChanged();
}

void MarkdownTableModel::setHoldingRows(bool holding) {
  if (holding == holdingRows_) return;
  holdingRows_ = holding;
  // What was held back comes now.
  if (!holding) updateRows(false);
  emit holdingRowsChanged();
}

int MarkdownTableModel::firstPiece() const {
  if (document_ == nullptr || block_ < 0) return -1;
  const MarkdownBlockList& blocks = document_->blocks()->blocks();
  if (static_cast<size_t>(block_) >= blocks.size() || blocks[static_cast<size_t>(block_)].kind != MarkdownBlock::Kind::Table) {
    return -1;
  }
  return static_cast<int>(MarkdownTableColumns::piecesOf(blocks, static_cast<size_t>(block_)).first);
}

qreal MarkdownTableModel::scrollX() const {
  const int first = firstPiece();
  return first < 0 ? 0.0 : document_->tableColumns().scrollOf(static_cast<size_t>(first));
}

void MarkdownTableModel::setScrollX(qreal x) {
  const int first = firstPiece();
  if (first >= 0) document_->tableColumns().setScrollOf(static_cast<size_t>(first), x);
}

int MarkdownTableModel::columnLeft(int column) const {
  if (left_.empty()) return 0;
  // left_ has one entry more than there are columns, so columnCount() is a valid index. With
  // widths 50 and 60 it holds 0, 50, 110: column 2 gives 110, and so does any higher one.
  return left_[static_cast<size_t>(std::clamp(column, 0, columnCount()))];
}

int MarkdownTableModel::columnWidth(int column) const {
  return column >= 0 && column < columnCount() ? widths_[static_cast<size_t>(column)] : 0;
}

void MarkdownTableModel::onBlocksChanged(int first) {
  // A change to another table or another piece of this one can still change the widths of its columns.
  refresh(block_ >= first);
}

void MarkdownTableModel::refresh(bool texts) {
  updateRows(texts);
  updateColumns();
}

void MarkdownTableModel::updateRows(bool texts) {
  const MarkdownBlock* block = nullptr;
  if (document_ != nullptr && block_ >= 0 && static_cast<size_t>(block_) < document_->blocks()->blocks().size()) {
    block = &document_->blocks()->blocks()[static_cast<size_t>(block_)];
    if (block->kind != MarkdownBlock::Kind::Table) block = nullptr;
  }
  if (block == nullptr) {
    if (cells_.isEmpty()) return;
    beginResetModel();
    source_.clear();
    cells_.clear();
    versions_.clear();
    headerRows_ = 0;
    endResetModel();
    return;
  }
  // source_ shares the block's list, so an equal data pointer means the very same rows. The last
  // test fails while rows are held back (5 cells for 7 source rows), which lets
  // setHoldingRows(false) get past this return.
  if (!texts && block->rows().constData() == source_.constData() && block->rows().size() == source_.size() &&
      block->headerRows() == headerRows_ && cells_.size() == source_.size()) {
    return;
  }
  QList<QStringList> cells = document_->blocks()->tableCells(block_);
  // Held back: only the rows held so far change (a view being built takes the rows it started with).
  if (holdingRows_ && !cells_.isEmpty() && cells.size() > cells_.size()) cells.resize(cells_.size());
  // Compared before headerRows_ is overwritten below; a changed header count makes every common
  // row count as changed, since its HeaderRole may differ.
  const bool headerChanged = block->headerRows() != headerRows_;
  source_ = block->rows();
  headerRows_ = block->headerRows();
  alignments_ = block->alignments();

  // The rows held are compared with the new ones: only a row that changed is told, new rows are inserted.
  const qsizetype common = std::min(cells.size(), cells_.size());
  for (qsizetype i = 0; i < common; ++i) {
    if (cells[i] == cells_[i] && !headerChanged) continue;
    cells_[i] = std::move(cells[i]);
    // Raised before dataChanged, so that a view reading the version in response sees the new one.
    ++versions_[i];
    emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
  }
  if (cells.size() > cells_.size()) {
    // Both ends are inclusive: 5 rows held and 7 now gives rows 5 to 6.
    beginInsertRows({}, static_cast<int>(cells_.size()), static_cast<int>(cells.size()) - 1);
    for (qsizetype i = common; i < cells.size(); ++i) {
      cells_ << std::move(cells[i]);
      versions_ << 0;
    }
    endInsertRows();
  } else if (cells.size() < cells_.size()) {
    beginRemoveRows({}, static_cast<int>(cells.size()), static_cast<int>(cells_.size()) - 1);
    cells_.resize(cells.size());
    versions_.resize(cells.size());
    endRemoveRows();
  }
}

void MarkdownTableModel::updateColumns() {
  std::vector<int> widths;
  // Without a font family there are no widths, hence no columns, though the rows are kept.
  if (document_ != nullptr && block_ >= 0 && !fontFamily_.isEmpty()) {
    QFont font(fontFamily_);
    font.setPixelSize(static_cast<int>(pixelSize_));
    widths = document_->tableColumns().widths(*document_->blocks(), static_cast<size_t>(block_), font);
  }
  const bool changed = widths != widths_;
  if (changed) {
    widths_ = std::move(widths);
    left_.assign(1, 0);
    for (int w : widths_) left_.push_back(left_.back() + w);
  }
  // Passed on even when the widths are the same, as the alignments may have changed; the edges
  // must be in the window before updateWindow() picks a run from them.
  window_.setColumns(left_, alignments_);
  updateWindow();
  if (changed) emit columnsChanged();
}

void MarkdownTableModel::updateWindow() {
  if (widths_.empty()) {
    window_.setRun(0, -1);
    return;
  }
  // The columns that reach into the visible part widened by kColumnReach on either side; at least one.
  const auto columnAt = [this](qreal x) {
    // Finds the first left edge beyond x; the column before it contains x. The table's right edge
    // is left out of the search. With edges 0, 100, 250 and right edge 400, x = 100 gives column
    // 1, x = 900 column 2, and x = -200 would give -1 but is clamped to 0.
    const auto after = std::upper_bound(left_.begin(), left_.end() - 1, static_cast<int>(x));
    return std::clamp(static_cast<int>(after - left_.begin()) - 1, 0, columnCount() - 1);
  };
  const int first = columnAt(viewX_ - kColumnReach);
  const int last = std::max(first, columnAt(viewX_ + std::max<qreal>(0, viewWidth_) + kColumnReach));
  window_.setRun(first, last);
}

QString MarkdownTableModel::cellText(int row, int column) const {
  if (row < 0 || row >= cells_.size()) return {};
  // value() gives an empty string for a column beyond the row's cells, so short rows need no
  // check.
  return cells_[row].value(column);
}

int MarkdownTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(cells_.size());
}

QVariant MarkdownTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  switch (role) {
    // Cell texts have no role: a view sees the version change and calls cellText() again.
    case VersionRole: return versions_[index.row()];
    case HeaderRole: return index.row() < headerRows_;
    default: return {};
  }
}

QHash<int, QByteArray> MarkdownTableModel::roleNames() const {
  return {{VersionRole, "version"}, {HeaderRole, "header"}};
}

}  // namespace dorvane
