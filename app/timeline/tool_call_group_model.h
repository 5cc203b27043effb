#pragma once

// The calls of one tool-call group as the group's view draws them. A group can hold a thousand calls, so only the
// calls near the visible part of the timeline have rows, and so delegates: the view gives the window (in its own
// coordinates), and the model keeps every call's height (measured once its delegate has been drawn, estimated as a
// shut item before) to place the rows and to size the group.
//
// A new version of the group changes only what changed: a call whose record is a new one is one dataChanged when
// it has a row, a call added below the window changes only the group's height. A different group (another entry,
// or calls that are no longer the ones before) starts the rows again.
#include <vector>

#include <QAbstractListModel>
#include <QVariant>
#include <qqmlintegration.h>

#include "chat/chat_entry.h"

namespace dorvane {

class ToolCallGroupModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  // The group entry, as the entries model's "entryRef" role gives it.
  Q_PROPERTY(QVariant group READ group WRITE setGroup NOTIFY groupChanged)
  // The part of the group to build delegates for, from its top; calls that reach into it have rows.
  Q_PROPERTY(qreal windowTop READ windowTop WRITE setWindowTop NOTIFY windowTopChanged)
  Q_PROPERTY(qreal windowBottom READ windowBottom WRITE setWindowBottom NOTIFY windowBottomChanged)
  Q_PROPERTY(int callCount READ callCount NOTIFY callCountChanged)
  // The calls' heights together.
  Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY contentHeightChanged)
  // Goes up whenever a call's top may have moved (see topOf).
  Q_PROPERTY(int layoutRevision READ layoutRevision NOTIFY layoutRevisionChanged)

 public:
  enum Role {
    CallRole = Qt::UserRole + 1,  // the call as toVariantMap gives it
    CallIndexRole,                // the call's position in the group
    CallIdRole,                   // its engine call id
  };
  // A shut item: its 24 px header and the 10 px under it.
  static constexpr qreal kEstimatedCallHeight = 34;

  explicit ToolCallGroupModel(QObject* parent = nullptr);

  QVariant group() const;
  void setGroup(const QVariant& group);
  void setGroupEntry(ChatEntryPtr entry);
  qreal windowTop() const { return windowTop_; }
  void setWindowTop(qreal top);
  qreal windowBottom() const { return windowBottom_; }
  void setWindowBottom(qreal bottom);
  int callCount() const { return calls_.size(); }
  qreal contentHeight() const;
  int layoutRevision() const { return layoutRevision_; }

  // Where a call's item stands in the group, from its top.
  Q_INVOKABLE qreal topOf(int callIndex) const;
  // A drawn item tells its height; a height of 0 (not laid out yet) is ignored.
  Q_INVOKABLE void setCallHeight(int callIndex, qreal height);

  // The calls that have rows: [firstCall, endCall).
  int firstCall() const { return first_; }
  int endCall() const { return end_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void groupChanged();
  void windowTopChanged();
  void windowBottomChanged();
  void callCountChanged();
  void contentHeightChanged();
  void layoutRevisionChanged();

 private:
  void takeCalls(const ToolCallList& calls, bool sameGroup);
  void clearRows();
  // Moves the rows to the calls the window reaches now; a change asked for while rows move comes after them.
  void updateWindow();
  void moveWindowTo(int first, int end);
  const std::vector<qreal>& tops() const;

  ChatEntryPtr entry_;
  ToolCallList calls_;
  std::vector<qreal> heights_;
  mutable std::vector<qreal> tops_;  // tops_[i]: where call i begins; one more than the calls: the end
  mutable bool topsValid_ = false;
  qreal windowTop_ = 0;
  qreal windowBottom_ = 0;
  int first_ = 0;
  int end_ = 0;
  int layoutRevision_ = 0;
  bool moving_ = false;
  bool windowPending_ = false;
};

}  // namespace dorvane
