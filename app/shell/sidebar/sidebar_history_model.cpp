/*
 * Serves conversation rows to QML as role values read straight from rows_, with the status as an
 * int and an empty QVariant for an invalid or past-the-end index.
 */
#include "shell/sidebar/sidebar_history_model.h"

#include "common/row_list_delta.h"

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
  ModelRowListDeltaSink sink(*this);
  // Rows are matched by session id, not by their whole content, so a conversation with a new title
  // or time is still the same row.
  applyRowListDelta(rows_, rows, [](const SidebarHistoryRow& row) { return row.sessionId; }, sink);
  // A new list of the same length emits no countChanged, even when its rows differ.
  if (count() != before) emit countChanged();
}

}  // namespace dorvane
