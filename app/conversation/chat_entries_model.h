#pragma once

// The timeline's rows: one row per entry of a session's entry list. Each new list is diffed against the
// previous one by pointer and id: the shared prefix and suffix are skipped (a streaming delta touches only the
// end), an entry whose id stayed but whose pointer changed is one dataChanged, and entries that came or went
// are inserted or removed. A new list never resets the model.

#include <optional>

#include <QAbstractListModel>

#include "conversation/chat_entry_list.h"

namespace dorvane {

class ChatEntriesModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    EntryIdRole = Qt::UserRole + 1,
    KindRole,            // ChatEntry::Kind as its name ("assistantReply", ...)
    TimestampRole,       // QDateTime
    RoundIndexRole,      // integer, or invalid when none
    ConversationIdRole,  // text, or invalid when none
    ContentRole,         // a reply's or thinking entry's content, a user message's or notice's text
    IsStreamingRole,     // replies, thinking entries and tool groups; false for the others
    ActivityRole,        // a placeholder's StreamingActivity as its name
    SystemTypeRole,      // a notice's SystemMessageType as its name
    ToolNameRole,        // a tool group's tool name
    CallsRole,           // a tool group's calls, each a map of the ToolCallItem fields
    CardRole,            // a result card's fields as a map
    // A user message's display parts, each {"kind", "text", "path", "attachmentKind", "shownText" (the trimmed
    // text, empty for parts not shown as text), "textStart" (where it starts in ShownTextRole, -1 when not in it)}.
    PartsRole,
    // The entry itself (a ChatEntryPtr), for a view that follows an entry's parts row by row (a tool-call
    // group's calls) instead of taking them all again as a list on every change.
    EntryRole,
    ShownTextRole,       // a user message's text as shown, searched and selected (UserMessageEntry::shownText)
  };

  explicit ChatEntriesModel(QObject* parent = nullptr);

  const ChatEntryList& entries() const { return entries_; }
  // Moves the rows to `entries` (see above). The same list object changes nothing. A list given while the
  // rows move (by a view reacting to a row signal) is taken once they have.
  void setEntries(ChatEntryList entries);
  // The entry of a row, or null.
  ChatEntryPtr entryAt(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  // While a diff runs, the rows read as: the new list's first `newDone` entries, then the old list's entries
  // from `oldDone` on. Outside a diff both lists are the same.
  const ChatEntryPtr& rowEntry(int row) const;
  void moveRowsTo(ChatEntryList entries);
  void removeNext(int count);
  void insertNext(int count);
  void emitChanged(const std::vector<int>& rows);

  ChatEntryList entries_;
  ChatEntryList previous_;
  int newDone_ = 0;
  int oldDone_ = 0;
  bool diffing_ = false;
  std::optional<ChatEntryList> next_;
};

}  // namespace dorvane
