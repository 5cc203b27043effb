#pragma once

// The sidebar's history rows as QML lists them: one row a conversation, in the engine's order. A new list is
// applied as a delta: rows that stay keep their delegates (and hover), changed rows get dataChanged.
#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "chat/core/session_row_status.h"

namespace dorvane {

struct SidebarHistoryRow {
  QString sessionId;
  QString label;       // the trimmed title, or "未命名对话"
  QString timeText;    // how long ago the session was updated; empty without a time
  ChatSessionRowStatus status = ChatSessionRowStatus::none;
  bool selected = false;

  bool operator==(const SidebarHistoryRow&) const = default;
};

class SidebarHistoryModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the sidebar")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { SessionIdRole = Qt::UserRole + 1, LabelRole, TimeTextRole, StatusRole, SelectedRole };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return static_cast<int>(rows_.size()); }
  const QList<SidebarHistoryRow>& rows() const { return rows_; }
  void setRows(QList<SidebarHistoryRow> rows);

 signals:
  void countChanged();

 private:
  template <class>
  friend class ModelRowListDeltaSink;
  QList<SidebarHistoryRow> rows_;
};

}  // namespace dorvane
