#pragma once

// A list model whose rows are identified by a path and brought to each new list by that path: rows that went are
// removed and new ones inserted in runs, rows that stayed but changed are told as changed; never a reset.
// `Row` gives `QString path() const` and `==`.
#include <vector>

#include <QAbstractListModel>
#include <QSet>
#include <QString>

namespace dorvane {

template <typename Row>
class PathRowsModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  const std::vector<Row>& rows() const { return rows_; }

 protected:
  const Row* rowAt(const QModelIndex& index) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<size_t>(index.row())];
  }

  // Returns whether the number of rows changed.
  bool applyRows(std::vector<Row> target) {
    const size_t countBefore = rows_.size();
    QSet<QString> targetPaths;
    targetPaths.reserve(static_cast<qsizetype>(target.size()));
    for (const Row& row : target) targetPaths.insert(row.path());

    for (int end = static_cast<int>(rows_.size()); end > 0;) {
      if (targetPaths.contains(rows_[static_cast<size_t>(end - 1)].path())) {
        --end;
        continue;
      }
      int begin = end - 1;
      while (begin > 0 && !targetPaths.contains(rows_[static_cast<size_t>(begin - 1)].path())) --begin;
      this->beginRemoveRows({}, begin, end - 1);
      rows_.erase(rows_.begin() + begin, rows_.begin() + end);
      this->endRemoveRows();
      end = begin;
    }

    QSet<QString> present;
    present.reserve(static_cast<qsizetype>(rows_.size()));
    for (const Row& row : rows_) present.insert(row.path());
    size_t i = 0;
    while (i < target.size()) {
      if (i < rows_.size() && rows_[i].path() == target[i].path()) {
        if (!(rows_[i] == target[i])) {
          rows_[i] = target[i];
          const QModelIndex changed = this->index(static_cast<int>(i));
          emit this->dataChanged(changed, changed);
        }
        ++i;
        continue;
      }
      size_t runEnd = i;
      while (runEnd < target.size() && !present.contains(target[runEnd].path())) ++runEnd;
      if (runEnd > i) {
        this->beginInsertRows({}, static_cast<int>(i), static_cast<int>(runEnd - 1));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), target.begin() + static_cast<std::ptrdiff_t>(i),
                     target.begin() + static_cast<std::ptrdiff_t>(runEnd));
        this->endInsertRows();
        i = runEnd;
        continue;
      }
      // The row at i comes later in the new list (the order changed): it leaves here and returns in its place.
      present.remove(rows_[i].path());
      this->beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
      this->endRemoveRows();
    }
    return rows_.size() != countBefore;
  }

 private:
  std::vector<Row> rows_;
};

}  // namespace dorvane
