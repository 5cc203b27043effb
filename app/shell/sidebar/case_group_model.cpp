/*
 * Serves the case section's rows to QML and moves from one list to the next by deltas. Views read
 * through rowCount, data and roleNames, while setRows passes the stored and new lists to
 * applyRowListDelta together with key() as each row's identity. All of them work on rows_.
 */
#include "shell/sidebar/case_group_model.h"

#include "common/row_list_delta.h"

namespace dorvane {

// A valid parent is a row of this flat list, so it has no children.
int CaseGroupModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant CaseGroupModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const CaseGroupRow& row = rows_.at(index.row());
  switch (role) {
    case KindRole: return static_cast<int>(row.kind);
    case CaseIdRole: return row.caseId;
    case LabelRole: return row.label;
    case ExpandedRole: return row.expanded;
    case SelectedRole: return row.selected;
    case SessionIdRole: return row.sessionId;
    case TimeTextRole: return row.timeText;
    case StatusRole: return static_cast<int>(row.status);
    default: return {};
  }
}

QHash<int, QByteArray> CaseGroupModel::roleNames() const {
  return {{KindRole, "kind"},         {CaseIdRole, "caseId"},       {LabelRole, "label"},
          {ExpandedRole, "expanded"}, {SelectedRole, "selected"},   {SessionIdRole, "sessionId"},
          {TimeTextRole, "timeText"}, {StatusRole, "status"}};
}

void CaseGroupModel::setRows(const QList<CaseGroupRow>& rows) {
  // Taken before the delta runs, since rows_ may have another size afterwards.
  const int before = count();
  ModelRowListDeltaSink sink(*this);
  applyRowListDelta(rows_, rows, [](const CaseGroupRow& row) { return row.key(); }, sink);
  if (count() != before) emit countChanged();
}

}  // namespace dorvane
