/*
 * Keeps the result rows of a paged list and tells the view exactly which rows come or go, so that
 * it needn't rebuild.
 */
#include "cards/detail/paged_items_model.h"

namespace dorvane {

int PagedItemsModel::rowCount(const QModelIndex& parent) const {
  // List rows have no children, so a valid parent gives 0.
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant PagedItemsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= items_.size() || role != kItemRole) return {};
  return items_.at(index.row());
}

QHash<int, QByteArray> PagedItemsModel::roleNames() const { return {{kItemRole, "item"}}; }

void PagedItemsModel::append(const QVariantList& items) {
  // An empty page would give an invalid row range and a needless count signal.
  if (items.isEmpty()) return;
  const int first = static_cast<int>(items_.size());
  // The last row is inclusive: 20 rows plus 10 new ones announce 20 to 29.
  beginInsertRows({}, first, first + static_cast<int>(items.size()) - 1);
  items_.append(items);
  endInsertRows();
  emit countChanged();
}

void PagedItemsModel::clear() {
  if (items_.isEmpty()) return;
  beginRemoveRows({}, 0, static_cast<int>(items_.size()) - 1);
  items_.clear();
  endRemoveRows();
  emit countChanged();
}

QVariantMap PagedItemsModel::at(int row) const {
  if (row < 0 || row >= items_.size()) return {};
  return items_.at(row).toMap();
}

}  // namespace dorvane
