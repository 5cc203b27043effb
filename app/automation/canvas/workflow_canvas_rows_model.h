#pragma once

// Rows for the canvas's repeaters (node cards, edge hit targets), keyed by an id so that a delegate stays with its
// node or edge when the list changes: a new list is applied as removals, insertions and dataChanged of the rows
// whose values differ, never as a reset unless the surviving rows changed order.
#include <QAbstractListModel>
#include <QByteArrayList>
#include <QList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

class WorkflowCanvasRowsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

 public:
  // `roles`: the role names; the first is the key.
  explicit WorkflowCanvasRowsModel(QByteArrayList roles, QObject* parent = nullptr);

  // Each row holds one value per role, in the order of the role names.
  void setRows(QList<QVariantList> rows);
  const QList<QVariantList>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  // The row's values by role name, for tests and QML.
  Q_INVOKABLE QVariantMap get(int row) const;
  // The row of a key, -1 when there is none.
  Q_INVOKABLE int indexOfKey(const QString& key) const;

 signals:
  void countChanged();

 private:
  QByteArrayList roles_;
  QList<QVariantList> rows_;
};

}  // namespace dorvane
