#pragma once

// The expert store's cards as the grid lists them, one row an expert in the order shown. A new build is applied
// as a delta by key: cards that stay keep their delegates (and hover), changed cards get dataChanged; never a
// reset.
#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include "account/experts/expert_card_data.h"

namespace dorvane {

class ExpertStoreGridModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the expert store")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    ExpertIdRole = Qt::UserRole + 1,
    TitleRole,            // displayTitle
    NameRole,
    HasTitleRole,
    DescriptionRole,      // expertCardDescription
    DescriptionLinesRole,
    TagsRole,             // the first 4 tags
    AvatarRole,           // {id, name, avatarUrl} for ExpertAvatar
    HasUpdateRole,
  };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return static_cast<int>(rows_.size()); }
  const QList<ExpertCardData>& rows() const { return rows_; }
  // The experts in the order shown, with their update flags; keys are made unique here.
  void setCards(QList<ExpertCardData> cards);

 signals:
  void countChanged();

 private:
  template <class>
  friend class ModelRowListDeltaSink;
  QList<ExpertCardData> rows_;
};

}  // namespace dorvane
