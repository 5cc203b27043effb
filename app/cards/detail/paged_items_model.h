#pragma once

// The rows of a paged result list: one row an item, each item the QML form of one result (a map). A later page
// appends rows; a new first page removes the old rows and inserts the new ones, so the list view keeps its
// delegates' state and is never reset.
#include <QAbstractListModel>
#include <QVariantList>
#include <QVariantMap>
#include <qqmlintegration.h>

namespace dorvane {

class PagedItemsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

 public:
  enum Role { kItemRole = Qt::UserRole + 1 };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void append(const QVariantList& items);
  void clear();
  const QVariantList& items() const { return items_; }
  Q_INVOKABLE QVariantMap at(int row) const;

 signals:
  void countChanged();

 private:
  QVariantList items_;
};

}  // namespace dorvane
