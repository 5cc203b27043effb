/*
 * Keeps one list of CaseGroupRow and offers its fields to QML as named roles; QML can use the
 * model but not create it. Rows come in through setRows, and count follows the stored list.
 */
#pragma once

// The case section's rows as QML lists them (see case_group_rows.h), applied as deltas.
#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include "shell/sidebar/case_group_rows.h"

namespace dorvane {

class CaseGroupModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the case section")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    // Starts above Qt::UserRole so the roles can't collide with Qt's own.
    KindRole = Qt::UserRole + 1,
    CaseIdRole,
    LabelRole,
    ExpandedRole,
    SelectedRole,
    SessionIdRole,
    TimeTextRole,
    StatusRole
  };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return static_cast<int>(rows_.size()); }
  const QList<CaseGroupRow>& rows() const { return rows_; }
  void setRows(const QList<CaseGroupRow>& rows);

 signals:
  void countChanged();

 private:
  // Lets the sink reach rows_ and the protected begin/end row notifications.
  template <class>
  friend class ModelRowListDeltaSink;

  QList<CaseGroupRow> rows_;
};

}  // namespace dorvane
