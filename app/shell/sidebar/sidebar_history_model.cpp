#include "shell/sidebar/sidebar_history_model.h"

namespace dorvane {

int SidebarHistoryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant SidebarHistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const SidebarHistoryRow& row = rows_.at(index.row());
  switch (role) {
    case SessionIdRole: return row.sessionId;
    case LabelRole: return row.label;
    case TimeTextRole: return row.timeText;
    case StatusRole: return static_cast<int>(row.status);
    case SelectedRole: return row.selected;
    default: return {};
  }
}

QHash<int, QByteArray> SidebarHistoryModel::roleNames() const {
  return {{SessionIdRole, "sessionId"}, {LabelRole, "label"}, {TimeTextRole, "timeText"},
          {StatusRole, "status"},       {SelectedRole, "selected"}};
}

void SidebarHistoryModel::setRows(QList<SidebarHistoryRow> rows) {
  const int before = count();
  // Rows removed from the old list go first (from the end, so indices stay valid), then the new order is
  // reached by inserting the rows that are new; a row that moved is taken out and put back.
  int i = 0;
  for (int target = 0; target < rows.size(); ++target) {
    const QString& id = rows.at(target).sessionId;
    int found = -1;
    for (int j = i; j < rows_.size(); ++j) {
      if (rows_.at(j).sessionId == id) {
        found = j;
        break;
      }
    }
    if (found >= 0) {
      if (found > i) {
        beginRemoveRows(QModelIndex(), i, found - 1);
        rows_.erase(rows_.begin() + i, rows_.begin() + found);
        endRemoveRows();
      }
      if (!(rows_.at(i) == rows.at(target))) {
        rows_[i] = rows.at(target);
        emit dataChanged(index(i), index(i));
      }
    } else {
      beginInsertRows(QModelIndex(), i, i);
      rows_.insert(i, rows.at(target));
      endInsertRows();
    }
    ++i;
  }
  if (i < rows_.size()) {
    beginRemoveRows(QModelIndex(), i, static_cast<int>(rows_.size()) - 1);
    rows_.erase(rows_.begin() + i, rows_.end());
    endRemoveRows();
  }
  if (count() != before) emit countChanged();
}

}  // namespace dorvane
