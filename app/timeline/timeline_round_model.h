#pragma once

// The entries of one timeline row (a round, or one standalone entry), with what their views derive from their
// neighbours and texts. The row keeps this model while its round grows, so the entries' delegates stay.
#include <QQmlEngine>

#include "conversation/chat_entries_model.h"

namespace dorvane {

class Clock;

class TimelineRoundModel : public ChatEntriesModel {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  enum ExtraRole {
    JoinsPreviousRole = PartsRole + 100,  // follows an assistant-side entry of the round that is not a card
    StartsRoundRole,                      // the first assistant-side entry: the assistant header stands above it
    DisplayModeRole,                      // a reply: "hidden", "cancelled" or "markdown"
    DisplayTextRole,                      // a reply's text as shown
    TimeTextRole,                         // a user message's time
    CopyTextRole,                         // a user message's copy text
    ActivityTextRole,                     // a placeholder's text
    NoteTextRole,                         // a system note's text
    NoteColorRole,                        // a system note's colour
  };

  explicit TimelineRoundModel(Clock& clock, QObject* parent = nullptr);

  // Moves the rows (as ChatEntriesModel does); when entries came or went, the neighbour roles of every row are
  // refreshed (a delta that only changes an entry touches nothing else).
  void setRoundEntries(ChatEntryList entries);

  // What "复制内容" copies: the round's finished replies, trimmed, a line between two. Made when asked: a long
  // reply's text would otherwise be held a second time for as long as its row lives.
  Q_INVOKABLE QString replyText() const;

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  Clock& clock_;
};

}  // namespace dorvane
