/*
 * Holds the rows as lists of values whose first value is the key, and turns each new list into the
 * smallest row changes it can express by key. setRows() first removes rows whose keys are gone,
 * then either resets the model, when the survivors' order differs, or walks the new list,
 * inserting and updating in place. The readers map a role to a column by its distance from
 * Qt::UserRole, so the order of roles_ fixes the meaning of each value.
 */
#include "automation/canvas/workflow_canvas_rows_model.h"

#include <QSet>

namespace dorvane {

namespace {

QString canvasRowKey(const QVariantList& row) { return row.isEmpty() ? QString() : row.front().toString(); }

}  // namespace

WorkflowCanvasRowsModel::WorkflowCanvasRowsModel(QByteArrayList roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

void WorkflowCanvasRowsModel::setRows(QList<QVariantList> rows) {
  const qsizetype countBefore = rows_.size();
  QSet<QString> newKeys;
  for (const QVariantList& row : rows) newKeys.insert(canvasRowKey(row));
  // Runs from the end so that a removal does not shift the rows still to be checked.
  for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
    if (newKeys.contains(canvasRowKey(rows_[i]))) continue;
    beginRemoveRows({}, int(i), int(i));
    rows_.removeAt(i);
    endRemoveRows();
  }

  // The surviving rows must keep their order for the new ones to be inserted between them.
  QSet<QString> survivorKeys;
  for (const QVariantList& row : rows_) survivorKeys.insert(canvasRowKey(row));
  QStringList survivorsNow;
  for (const QVariantList& row : rows_) survivorsNow.append(canvasRowKey(row));
  QStringList survivorsAfter;
  for (const QVariantList& row : rows)
    if (survivorKeys.contains(canvasRowKey(row))) survivorsAfter.append(canvasRowKey(row));
  // Going from a, b, c to c, a, b keeps all three keys in another order, so the model resets. A
  // surviving key that occurs a different number of times also makes the lists differ and ends
  // here.
  if (survivorsNow != survivorsAfter) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  } else {
    for (qsizetype i = 0; i < rows.size(); ++i) {
      // Rows before i already match the new list and the survivors are in order, so a different
      // key at i means a new row, and inserting it restores the match.
      if (i < rows_.size() && canvasRowKey(rows_[i]) == canvasRowKey(rows[i])) {
        if (rows_[i] == rows[i]) continue;
        QList<int> changed;
        for (qsizetype r = 0; r < roles_.size(); ++r)
          if (rows_[i].value(r) != rows[i].value(r)) changed.append(Qt::UserRole + int(r));
        rows_[i] = rows[i];
        emit dataChanged(index(int(i)), index(int(i)), changed);
        continue;
      }
      beginInsertRows({}, int(i), int(i));
      rows_.insert(i, rows[i]);
      endInsertRows();
    }
  }
  // Comes after the row signals, and not at all when as many rows were inserted as removed.
  if (rows_.size() != countBefore) emit countChanged();
}

int WorkflowCanvasRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant WorkflowCanvasRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  // A role outside the list, such as Qt::DisplayRole, gives an index out of range, for which
  // value() returns an invalid QVariant.
  return rows_[index.row()].value(role - Qt::UserRole);
}

QHash<int, QByteArray> WorkflowCanvasRowsModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (qsizetype r = 0; r < roles_.size(); ++r) names.insert(Qt::UserRole + int(r), roles_[r]);
  return names;
}

QVariantMap WorkflowCanvasRowsModel::get(int row) const {
  QVariantMap map;
  if (row < 0 || row >= rows_.size()) return map;
  for (qsizetype r = 0; r < roles_.size(); ++r) map.insert(QString::fromLatin1(roles_[r]), rows_[row].value(r));
  return map;
}

int WorkflowCanvasRowsModel::indexOfKey(const QString& key) const {
  for (qsizetype i = 0; i < rows_.size(); ++i)
    if (canvasRowKey(rows_[i]) == key) return int(i);
  return -1;
}

}  // namespace dorvane
