/*
 * Presents the run of columns [first_, last_] as list rows, row 0 being column first_. setRun()
 * moves the run with the fewest row changes, and setColumns() replaces the edges and alignments
 * under it, shortening the run when columns are gone. An empty run is held as 0 and -1.
 */
#include "markdown/markdown_table_column_window.h"

#include <algorithm>

namespace dorvane {

void MarkdownTableColumnWindow::setColumns(std::vector<int> left, QList<int> alignments) {
  if (left == left_ && alignments == alignments_) return;
  left_ = std::move(left);
  alignments_ = std::move(alignments);
  // The edges are one more than the columns: four edges bound three columns.
  const int columns = std::max(0, static_cast<int>(left_.size()) - 1);
  // With three columns left, a run of [4, 6] becomes [2, 2]; with none left it becomes empty.
  if (last_ >= columns) setRun(std::max(0, std::min(first_, columns - 1)), columns - 1);
  // The rows stay but their places may have moved, so all of them are reported.
  if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
}

void MarkdownTableColumnWindow::setRun(int first, int last) {
  if (last < first) first = 0, last = -1;
  if (first == first_ && last == last_) return;
  // Runs without a common column share no cells, so the old rows all go before the new ones come.
  const bool overlaps = last_ >= first_ && last >= first && first <= last_ && last >= first_;
  if (!overlaps) {
    if (last_ >= first_) {
      beginRemoveRows({}, 0, last_ - first_);
      first_ = 0, last_ = -1;
      endRemoveRows();
    }
    if (last >= first) {
      beginInsertRows({}, 0, last - first);
      first_ = first, last_ = last;
      endInsertRows();
    }
    return;
  }
  // Drop what is outside the new run, then add what is new at either end.
  if (first > first_) {
    // From [2, 5] to [3, 6], row 0 goes and first_ becomes 3, then row 3 is added for column 6.
    // Row numbers in the later steps count from the updated first_, so the steps depend on this
    // order, and the bounds change between each begin and end call as the model protocol asks.
    beginRemoveRows({}, 0, first - first_ - 1);
    first_ = first;
    endRemoveRows();
  }
  if (last < last_) {
    beginRemoveRows({}, last - first_ + 1, last_ - first_);
    last_ = last;
    endRemoveRows();
  }
  if (first < first_) {
    beginInsertRows({}, 0, first_ - first - 1);
    first_ = first;
    endInsertRows();
  }
  if (last > last_) {
    beginInsertRows({}, last_ - first_ + 1, last - first_);
    last_ = last;
    endInsertRows();
  }
}

int MarkdownTableColumnWindow::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || last_ < first_ ? 0 : last_ - first_ + 1;
}

QVariant MarkdownTableColumnWindow::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int column = first_ + index.row();
  const auto at = static_cast<size_t>(column);
  switch (role) {
    case ColumnRole: return column;
    case LeftRole: return at < left_.size() ? left_[at] : 0;
    case ColumnWidthRole: return at + 1 < left_.size() ? left_[at + 1] - left_[at] : 0;
    // A column without an alignment entry reads as -1.
    case AlignmentRole: return alignments_.value(column, -1);
    default: return {};
  }
}

QHash<int, QByteArray> MarkdownTableColumnWindow::roleNames() const {
  return {{ColumnRole, "column"}, {LeftRole, "columnX"}, {ColumnWidthRole, "columnWidth"}, {AlignmentRole, "alignment"}};
}

}  // namespace dorvane
