#pragma once

// Applies a new list of rows to a list model's rows as a delta: rows that stay keep their delegates (and their
// hover), changed rows get dataChanged, rows that left are removed and new ones inserted; never a reset. The
// model hands its own begin/end calls in through a RowListDeltaSink.
#include <QList>
#include <QModelIndex>

namespace dorvane {

class RowListDeltaSink {
 public:
  virtual ~RowListDeltaSink() = default;
  virtual void beginInsert(int row) = 0;
  virtual void endInsert() = 0;
  virtual void beginRemove(int first, int last) = 0;
  virtual void endRemove() = 0;
  virtual void changed(int row) = 0;
};

// The sink of a QAbstractListModel; the model befriends it (template <class> friend class ModelRowListDeltaSink).
template <class Model>
class ModelRowListDeltaSink final : public RowListDeltaSink {
 public:
  explicit ModelRowListDeltaSink(Model& model) : model_(model) {}
  void beginInsert(int row) override { model_.beginInsertRows(QModelIndex(), row, row); }
  void endInsert() override { model_.endInsertRows(); }
  void beginRemove(int first, int last) override { model_.beginRemoveRows(QModelIndex(), first, last); }
  void endRemove() override { model_.endRemoveRows(); }
  void changed(int row) override { emit model_.dataChanged(model_.index(row), model_.index(row)); }

 private:
  Model& model_;
};

// `keyOf(row)` names a row across lists (two rows of one list never share a key).
template <class Row, class KeyOf>
void applyRowListDelta(QList<Row>& current, const QList<Row>& next, KeyOf keyOf, RowListDeltaSink& sink) {
  // Rows removed from the old list go first, then the new order is reached by inserting the rows that are new;
  // a row that moved is taken out and put back.
  qsizetype i = 0;
  for (qsizetype target = 0; target < next.size(); ++target) {
    const auto key = keyOf(next.at(target));
    qsizetype found = -1;
    for (qsizetype j = i; j < current.size(); ++j) {
      if (keyOf(current.at(j)) == key) {
        found = j;
        break;
      }
    }
    if (found >= 0) {
      if (found > i) {
        sink.beginRemove(static_cast<int>(i), static_cast<int>(found - 1));
        current.erase(current.begin() + i, current.begin() + found);
        sink.endRemove();
      }
      if (!(current.at(i) == next.at(target))) {
        current[i] = next.at(target);
        sink.changed(static_cast<int>(i));
      }
    } else {
      sink.beginInsert(static_cast<int>(i));
      current.insert(i, next.at(target));
      sink.endInsert();
    }
    ++i;
  }
  if (i < current.size()) {
    sink.beginRemove(static_cast<int>(i), static_cast<int>(current.size() - 1));
    current.erase(current.begin() + i, current.end());
    sink.endRemove();
  }
}

}  // namespace dorvane
