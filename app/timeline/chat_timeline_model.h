#pragma once

// The timeline's list: one row per block (a round or a standalone entry), each row holding its entries in a
// TimelineRoundModel of its own. A new entry list is grouped again from the last row that begins in the part it
// shares with the previous list (a delta regroups the last round, not the conversation) and diffed against the
// rows from there by block id: a streaming delta reaches only the nested model of the row it belongs to (one
// dataChanged there), and a round that grows keeps its row, its nested model and so its entries' delegates. The
// round's key, kind and action-bar values are row roles, changed only when they change.
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QQmlEngine>

#include "conversation/chat_entry_list.h"
#include "conversation/chat_result_cards.h"
#include "timeline/timeline_blocks.h"

namespace dorvane {

class Clock;
class TimelineRoundModel;

class ChatTimelineModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  // While a history replay runs no action bar is shown.
  Q_PROPERTY(bool replaying READ replaying WRITE setReplaying NOTIFY replayingChanged)
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
  // The session's result cards that open a detail view.
  Q_PROPERTY(int interactiveResultCardCount READ interactiveResultCardCount NOTIFY interactiveResultCardCountChanged)

 public:
  enum Role {
    BlockIdRole = Qt::UserRole + 1,
    BlockKindRole,       // "standalone", "assistantRound", "userAssistantRound"
    BlockKeyRole,        // the round key, or "chat-entry-" + id
    EntriesRole,         // the row's TimelineRoundModel
    ShowsActionBarRole,  // the round action bar stands under the row
    ConversationIdRole,  // the round's conversation id; empty when none
  };

  explicit ChatTimelineModel(QObject* parent = nullptr);
  ChatTimelineModel(Clock& clock, QObject* parent);
  ~ChatTimelineModel() override;

  bool replaying() const { return replaying_; }
  void setReplaying(bool replaying);
  int interactiveResultCardCount() const { return interactiveCards_; }

  // The owner (the chat screen) gives each new list; the same list object changes nothing.
  void setEntries(const ChatEntryList& entries);
  const ChatEntryList& entries() const { return entries_; }
  const TimelineBlock& blockAt(int row) const { return rows_.at(row).block; }
  TimelineRoundModel* roundModelAt(int row) const { return rows_.at(row).model; }
  // The row that holds the entry, or -1 (hidden entries are in no row).
  Q_INVOKABLE int rowOfEntry(const QString& entryId) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void replayingChanged();
  void countChanged();
  void interactiveResultCardCountChanged();

 private:
  struct Row {
    TimelineBlock block;
    int firstIndex = 0;  // where the block's first entry sits in entries_
    TimelineRoundModel* model = nullptr;
    bool showsActionBar = false;
    QString conversationId;
  };

  // Moves the rows from `firstRow` on to `blocks`, whose first entries sit at `firstIndices`.
  void moveRowsTo(int firstRow, std::vector<TimelineBlock> blocks, const std::vector<int>& firstIndices);
  Row makeRow(TimelineBlock block, int firstIndex);
  void updateRow(int row, TimelineBlock block, int firstIndex);
  void deriveRow(Row& row) const;
  void countInteractiveCards();

  Clock& clock_;
  ChatEntryList entries_;
  std::vector<Row> rows_;
  bool replaying_ = false;
  ChatResultCards cards_;
  int interactiveCards_ = 0;
};

}  // namespace dorvane
