/*
 * Limits a list model's rows to the items that overlap a vertical window, plus one pinned item.
 * rows_ holds the shown item numbers in ascending order, without duplicates; tops_ holds the
 * running sums of heights_ and is one entry longer. Changes to the window, the pin or the items
 * lead to updateWindow(), which moves the rows first and announces layout changes afterwards.
 * itemChanged() only marks its change, for the next updateWindow() to announce.
 */
#include "common/windowed_rows_model.h"

#include <algorithm>

namespace dorvane {

WindowedRowsModel::WindowedRowsModel(QObject* parent) : QAbstractListModel(parent) {}

void WindowedRowsModel::setWindowTop(qreal top) { setWindow({top, windowBottom_}); }

void WindowedRowsModel::setWindowBottom(qreal bottom) { setWindow({windowTop_, bottom}); }

void WindowedRowsModel::setWindow(QPointF window) {
  const bool top = window.x() != windowTop_;
  const bool bottom = window.y() != windowBottom_;
  if (!top && !bottom) return;
  // Both edges are stored before any signal, so a handler never sees one new edge with one old.
  windowTop_ = window.x();
  windowBottom_ = window.y();
  if (top) emit windowTopChanged();
  if (bottom) emit windowBottomChanged();
  emit windowChanged();
  updateWindow();
}

// Recomputes only the stale tail. Heights 10, 20, 30 give tops 0, 10, 30, 60; after item 1
// changes, topsValid_ is 2, so 0 and 10 stand and the sums resume at item 1. topsValid_ must stay
// at least 1, since the loop starts from the last valid entry.
const std::vector<qreal>& WindowedRowsModel::tops() const {
  if (topsValid_ < tops_.size()) {
    for (size_t i = topsValid_ - 1; i < heights_.size(); ++i) tops_[i + 1] = tops_[i] + heights_[i];
    topsValid_ = tops_.size();
  }
  return tops_;
}

// The item's own top depends only on the items before it, so it stays valid.
void WindowedRowsModel::invalidateTopsFrom(int item) {
  topsValid_ = std::min(topsValid_, static_cast<size_t>(item) + 1);
}

qreal WindowedRowsModel::contentHeight() const { return tops().back(); }

// A negative item gives the first top; one past the end gives the content height.
qreal WindowedRowsModel::topOf(int item) const {
  const std::vector<qreal>& at = tops();
  return at[std::clamp<size_t>(item < 0 ? 0 : static_cast<size_t>(item), 0, at.size() - 1)];
}

qreal WindowedRowsModel::heightOf(int item) const {
  return item >= 0 && item < itemCount() ? heights_[static_cast<size_t>(item)] : 0;
}

bool WindowedRowsModel::measured(int item) const {
  return item >= 0 && item < itemCount() && measured_[static_cast<size_t>(item)];
}

// The binary search relies on rows_ being ascending. An item without a row gives -1.
int WindowedRowsModel::rowOfItem(int item) const {
  const auto at = std::lower_bound(rows_.begin(), rows_.end(), item);
  return at != rows_.end() && *at == item ? static_cast<int>(at - rows_.begin()) : -1;
}

int WindowedRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

void WindowedRowsModel::setItemHeight(int item, qreal height) {
  if (item < 0 || item >= itemCount() || height <= 0) return;
  setHeight(item, height, true);
  updateWindow();
}

void WindowedRowsModel::setHeight(int item, qreal height, bool isMeasured) {
  const auto at = static_cast<size_t>(item);
  measured_[at] = isMeasured;
  if (heights_[at] == height) return;
  heights_[at] = height;
  heightsChangedFrom(item);
}

void WindowedRowsModel::heightsChangedFrom(int item) {
  invalidateTopsFrom(item);
  heightPending_ = true;
  // Only rows below the item move.
  if (!rows_.empty() && rows_.back() > item) revisionPending_ = true;
}

void WindowedRowsModel::setPinnedItem(int item) {
  if (item == pinned_) return;
  pinned_ = item;
  emit pinnedItemChanged();
  updateWindow();
}

void WindowedRowsModel::replaceItems(std::vector<qreal> estimates) {
  // The old rows go first, so no delegate is kept for an item number that now stands for something
  // else.
  clearRows();
  heights_ = std::move(estimates);
  measured_.assign(heights_.size(), false);
  tops_.resize(heights_.size() + 1);
  topsValid_ = 1;
  revisionPending_ = true;
  heightPending_ = true;
  updateWindow();
}

void WindowedRowsModel::resizeItems(int count, const std::vector<qreal>& addedEstimates) {
  const int before = itemCount();
  if (count == before) return;
  if (count < before) {
    // Rows past the new end leave while their heights are still stored, so code reacting to the
    // removal can still read them.
    std::vector<int> kept(rows_.begin(), std::lower_bound(rows_.begin(), rows_.end(), count));
    moveRowsTo(kept);
    first_ = std::min(first_, count);
    end_ = std::min(end_, count);
    heights_.resize(static_cast<size_t>(count));
    measured_.resize(static_cast<size_t>(count));
    topsValid_ = std::min(topsValid_, static_cast<size_t>(count) + 1);
  } else {
    for (int i = before; i < count; ++i) {
      const size_t added = static_cast<size_t>(i - before);
      // Added items without an estimate start at height 0.
      heights_.push_back(added < addedEstimates.size() ? addedEstimates[added] : 0);
    }
    measured_.resize(static_cast<size_t>(count), false);
    // tops_[before] (the old end) is where the first added item begins: still valid.
  }
  tops_.resize(static_cast<size_t>(count) + 1);
  heightPending_ = true;
  updateWindow();
}

void WindowedRowsModel::itemChanged(int item, qreal estimate) {
  if (item < 0 || item >= itemCount()) return;
  // A measured item that is shown keeps its height; any other takes the estimate and counts as
  // unmeasured again.
  if (measured(item) && rowOfItem(item) >= 0) return;
  setHeight(item, estimate, false);
}

// Joins neighbouring rows into one signal: rows 2, 3, 5 give 2-3 and 5. Items without a row are
// skipped.
void WindowedRowsModel::emitItemsChanged(const std::vector<int>& items, const QList<int>& roles) {
  int firstRow = -1;
  int lastRow = -1;
  for (int item : items) {
    const int row = rowOfItem(item);
    if (row < 0) continue;
    if (lastRow >= 0 && row != lastRow + 1) {
      emit dataChanged(index(firstRow), index(lastRow), roles);
      firstRow = -1;
    }
    if (firstRow < 0) firstRow = row;
    lastRow = row;
  }
  if (firstRow >= 0) emit dataChanged(index(firstRow), index(lastRow), roles);
}

void WindowedRowsModel::updateWindow() {
  // Inserting rows can make delegates that report their heights at once and so come back here. The
  // outer call then loops again, instead of nesting one row change inside another.
  if (moving_) {
    windowPending_ = true;
    return;
  }
  moving_ = true;
  do {
    windowPending_ = false;
    // With tops 0, 10, 30, 60 and a window from 10 to 30, first is 1 and end is 2: items that only
    // touch an edge stay out.
    const std::vector<qreal>& at = tops();
    const int count = itemCount();
    // The first item that ends below the window's top, and the first that begins at or below its bottom.
    const int first = std::min(
        count, static_cast<int>(std::upper_bound(at.begin() + 1, at.end(), windowTop_) - (at.begin() + 1)));
    const int end = std::max(
        first, static_cast<int>(std::lower_bound(at.begin(), at.begin() + count, windowBottom_) - at.begin()));
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(end - first) + 1);
    // The pinned item is added before or after the range, which keeps the rows ascending, and not
    // at all when the range already holds it.
    if (pinned_ >= 0 && pinned_ < first) rows.push_back(pinned_);
    for (int i = first; i < end; ++i) rows.push_back(i);
    if (pinned_ >= end && pinned_ < count) rows.push_back(pinned_);
    first_ = first;
    end_ = end;
    moveRowsTo(rows);
  } while (windowPending_);
  moving_ = false;
  // Delegates made above read their tops when made; those that stayed learn here that theirs may have moved.
  if (revisionPending_) {
    // Cleared before the signal, so a change made by a handler is marked anew.
    revisionPending_ = false;
    ++layoutRevision_;
    emit layoutRevisionChanged();
  }
  if (heightPending_) {
    heightPending_ = false;
    emit contentHeightChanged();
  }
}

void WindowedRowsModel::clearRows() {
  if (rows_.empty()) return;
  beginRemoveRows({}, 0, static_cast<int>(rows_.size()) - 1);
  rows_.clear();
  first_ = end_ = 0;
  endRemoveRows();
}

// Changes rows_ in contiguous runs so that kept items keep their delegates. From 2, 3, 4, 9 to 3,
// 4, 5 it removes 9, then 2, and inserts 5 at row 2. Both lists must be ascending.
void WindowedRowsModel::moveRowsTo(const std::vector<int>& rows) {
  if (rows == rows_) return;
  // Nothing kept: everything goes, then the new rows come in one run.
  if (rows.empty() || rows_.empty() || rows.back() < rows_.front() || rows.front() > rows_.back()) {
    // clearRows() zeroes the range that updateWindow() has just set, so it is saved and put back.
    const int first = first_;
    const int end = end_;
    clearRows();
    first_ = first;
    end_ = end;
    if (rows.empty()) return;
    beginInsertRows({}, 0, static_cast<int>(rows.size()) - 1);
    rows_ = rows;
    endInsertRows();
    return;
  }
  // Rows that go, last run first so that the rows before keep their numbers.
  for (int row = static_cast<int>(rows_.size()) - 1; row >= 0;) {
    if (std::binary_search(rows.begin(), rows.end(), rows_[static_cast<size_t>(row)])) {
      --row;
      continue;
    }
    int start = row;
    while (start > 0 && !std::binary_search(rows.begin(), rows.end(), rows_[static_cast<size_t>(start) - 1])) --start;
    beginRemoveRows({}, start, row);
    rows_.erase(rows_.begin() + start, rows_.begin() + row + 1);
    endRemoveRows();
    row = start - 1;
  }
  // Rows that come, first run first: every row before a run is in place by then.
  for (size_t row = 0; row < rows.size();) {
    if (row < rows_.size() && rows_[row] == rows[row]) {
      ++row;
      continue;
    }
    size_t end = row;
    // A run stops at the next kept item: going from 3 to 2, 3, 4 inserts 2 and 4 separately.
    while (end < rows.size() && (end >= rows_.size() || rows_[end] != rows[end]) &&
           !std::binary_search(rows_.begin(), rows_.end(), rows[end])) {
      ++end;
    }
    beginInsertRows({}, static_cast<int>(row), static_cast<int>(end) - 1);
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(row), rows.begin() + static_cast<std::ptrdiff_t>(row),
                 rows.begin() + static_cast<std::ptrdiff_t>(end));
    endInsertRows();
    row = end;
  }
}

// Contents stay the same, but the storage may move, so a reference obtained from tops() must not
// be held across this call.
void WindowedRowsModel::releaseSpareRoom() {
  heights_.shrink_to_fit();
  measured_.shrink_to_fit();
  tops_.shrink_to_fit();
}

}  // namespace dorvane
