#pragma once

// The calls of one tool-call group as the group's view draws them. A group can hold a thousand calls, so only the
// calls near the visible part of the timeline have rows, and so delegates: the view gives the window (in its own
// coordinates), and the model keeps every call's height (measured once its delegate has been drawn, estimated as a
// shut item before) to place the rows and to size the group.
//
// A new version of the group changes only what changed: a call whose record is a new one is one dataChanged when
// it has a row, a call added below the window changes only the group's height. A different group (another entry,
// or calls that are no longer the ones before) starts the rows again.
#include <QVariant>
#include <qqmlintegration.h>

#include "conversation/chat_entry.h"
#include "common/windowed_rows_model.h"

namespace dorvane {

// The window, the heights and the rows are a WindowedRowsModel's; the calls are its items.
class ToolCallGroupModel : public WindowedRowsModel {
  Q_OBJECT
  QML_ELEMENT
  // The group entry, as the entries model's "entryRef" role gives it.
  Q_PROPERTY(QVariant group READ group WRITE setGroup NOTIFY groupChanged)
  Q_PROPERTY(int callCount READ callCount NOTIFY callCountChanged)

 public:
  enum Role {
    CallRole = Qt::UserRole + 1,  // what its header reads: {"id", "callId", "toolName", "toolTitle", "status",
                                  // "isError"}
    CallIndexRole,                // the call's position in the group
    CallIdRole,                   // its engine call id
    CallRefRole,                  // its shared record (ToolCallItemPtr), for the tool views: its input and result,
                                  // a Write's megabytes among them, are never copied into QML
  };
  // A shut item: its 24 px header and the 10 px under it.
  static constexpr qreal kEstimatedCallHeight = 34;

  explicit ToolCallGroupModel(QObject* parent = nullptr);

  QVariant group() const;
  void setGroup(const QVariant& group);
  void setGroupEntry(ChatEntryPtr entry);
  int callCount() const { return calls_.size(); }

  // The calls that have rows: [firstCall, endCall).
  int firstCall() const { return firstItem(); }
  int endCall() const { return endItem(); }

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void groupChanged();
  void callCountChanged();

 private:
  void takeCalls(const ToolCallList& calls, bool sameGroup);

  ChatEntryPtr entry_;
  ToolCallList calls_;
};

}  // namespace dorvane
