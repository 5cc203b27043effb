/*
 * Serves a flat list of feedback records to QML, one row per record and one role per shown text.
 * The raw items are stored and their texts are worked out on each data() call, so no derived text
 * has to be kept in step with them. The rows change only through replace and append, which
 * announce the change to attached views.
 */
#include "account/feedback/feedback_records_model.h"

#include "account/orders/account_display_text.h"

namespace dorvane {

int FeedbackRecordsModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant FeedbackRecordsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= items_.size()) return {};
  const FeedbackItem& item = items_.at(index.row());
  switch (role) {
    case ContentRole: return item.content;
    case TimeTextRole: return timeText(item.createTime);
    case ImageCountRole: return static_cast<int>(item.materials.size());
    case ImageTextRole: return imageText(item);
    case ContactTextRole: return contactText(item);
    default: return {};
  }
}

QHash<int, QByteArray> FeedbackRecordsModel::roleNames() const {
  return {{ContentRole, "content"},
          {TimeTextRole, "timeText"},
          {ImageCountRole, "imageCount"},
          {ImageTextRole, "imageText"},
          {ContactTextRole, "contactText"}};
}

void FeedbackRecordsModel::replace(QList<FeedbackItem> items) {
  // A reset makes views drop every index and read the rows anew, whatever the old and new lengths
  // are.
  beginResetModel();
  items_ = std::move(items);
  endResetModel();
}

void FeedbackRecordsModel::append(QList<FeedbackItem> items) {
  // An empty page must leave here: the last row below would be first - 1, which is no valid range
  // to insert.
  if (items.isEmpty()) return;
  const int first = static_cast<int>(items_.size());
  // The range is inclusive: a page of ten after ten rows is announced as 10 to 19.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(items.size()) - 1);
  items_.append(std::move(items));
  endInsertRows();
}

QString FeedbackRecordsModel::timeText(const QString& createTime) {
  return formatBackendDateTime(createTime);
}

QString FeedbackRecordsModel::imageText(const FeedbackItem& item) {
  if (item.materials.isEmpty()) return {};
  return QStringLiteral("含 %1 张图片").arg(item.materials.size());
}

QString FeedbackRecordsModel::contactText(const FeedbackItem& item) {
  if (item.contact.isEmpty()) return {};
  return QStringLiteral("联系方式：") + item.contact;
}

}  // namespace dorvane
