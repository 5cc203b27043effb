#pragma once

// The rows of the "我的反馈" list: a record's content and its line of details (time, image count, contact).
// Pages are appended as rows are inserted; a first page replaces the rows.
#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include "account/feedback/feedback_item.h"

namespace dorvane {

class FeedbackRecordsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by MyFeedbackController")

 public:
  enum Role { ContentRole = Qt::UserRole + 1, TimeTextRole, ImageCountRole, ImageTextRole, ContactTextRole };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void replace(QList<FeedbackItem> items);
  void append(QList<FeedbackItem> items);
  const QList<FeedbackItem>& items() const { return items_; }

  // "-" for an empty create time; an ISO 8601 time in local time as "yyyy-MM-dd HH:mm:ss"; other text unchanged.
  static QString timeText(const QString& createTime);
  // "含 <n> 张图片", or "" without materials.
  static QString imageText(const FeedbackItem& item);
  // "联系方式：<contact>", or "" without a contact.
  static QString contactText(const FeedbackItem& item);

 private:
  QList<FeedbackItem> items_;
};

}  // namespace dorvane
