/*
 * Presents the entries of one round as list rows, adding roles worked out on each read to those of
 * ChatEntriesModel. Storage and row changes stay with the base model; this class derives texts, a
 * colour and grouping flags from the stored entries. The grouping flags also depend on the row
 * before, so new entries go in through setRoundEntries, which refreshes them.
 */
#include "timeline/timeline_round_model.h"

#include "common/clock.h"
#include "timeline/timeline_blocks.h"
#include "timeline/timeline_entry_texts.h"

namespace dorvane {

// The clock is held by reference, so it must outlive the model.
TimelineRoundModel::TimelineRoundModel(Clock& clock, QObject* parent) : ChatEntriesModel(parent), clock_(clock) {}

void TimelineRoundModel::setRoundEntries(ChatEntryList entries) {
  const int before = rowCount();
  bool moved = false;
  // Equal counts can hide a change: one row removed and another inserted leaves 3 rows at 3. The
  // signals catch that, while the count comparison catches a change that emits neither.
  const auto watch = [&] { moved = true; };
  const auto inserted = connect(this, &QAbstractItemModel::rowsInserted, this, watch);
  const auto removed = connect(this, &QAbstractItemModel::rowsRemoved, this, watch);
  setEntries(std::move(entries));
  // The watcher writes to a local by reference, so it must not outlive this call.
  disconnect(inserted);
  disconnect(removed);
  if ((moved || before != rowCount()) && rowCount() > 0) {
    emit dataChanged(index(0), index(rowCount() - 1), {JoinsPreviousRole, StartsRoundRole});
  }
}

QString TimelineRoundModel::replyText() const { return collectRoundReplyText(entries().toVector()); }

QVariant TimelineRoundModel::data(const QModelIndex& index, int role) const {
  // Relies on JoinsPreviousRole being the lowest role added here.
  if (role < JoinsPreviousRole) return ChatEntriesModel::data(index, role);
  const ChatEntryPtr entry = entryAt(index.row());
  if (!entry) return QVariant();
  const ChatEntryPtr previous = entryAt(index.row() - 1);
  switch (role) {
    case JoinsPreviousRole:
      return isAssistantSideEntry(*entry) && previous && isAssistantSideEntry(*previous) &&
             !previous->as<ResultCardEntry>();
    // Not the opposite of joinsPrevious: an assistant-side entry after an assistant-side
    // ResultCardEntry gets false for both. With no previous entry it starts the round.
    case StartsRoundRole: return isAssistantSideEntry(*entry) && !(previous && isAssistantSideEntry(*previous));
    case DisplayModeRole:
      if (const auto* reply = entry->as<AssistantReplyEntry>()) return toString(replyDisplayOf(reply->content).mode);
      return QVariant();
    case DisplayTextRole:
      if (const auto* reply = entry->as<AssistantReplyEntry>()) return replyDisplayOf(reply->content).text;
      return QVariant();
    case TimeTextRole:
      if (entry->as<UserMessageEntry>()) return formatUserMessageTime(entry->timestamp, clock_.now());
      return QVariant();
    case CopyTextRole:
      if (const auto* user = entry->as<UserMessageEntry>()) return collectUserMessageCopyText(*user);
      return QVariant();
    case ActivityTextRole:
      if (const auto* placeholder = entry->as<StreamingPlaceholderEntry>()) {
        return streamingActivityText(placeholder->activity);
      }
      return QVariant();
    case NoteTextRole:
      if (const auto* note = entry->as<SystemMessageEntry>()) return systemMessageDisplayText(note->type, note->text);
      return QVariant();
    case NoteColorRole:
      if (const auto* note = entry->as<SystemMessageEntry>()) return systemMessageColor(note->type);
      return QVariant();
    default: return QVariant();
  }
}

QHash<int, QByteArray> TimelineRoundModel::roleNames() const {
  QHash<int, QByteArray> names = ChatEntriesModel::roleNames();
  // Delegates bind to these names, so renaming one breaks its bindings.
  names.insert(QHash<int, QByteArray>{{JoinsPreviousRole, "joinsPrevious"},
                {StartsRoundRole, "startsRound"},
                {DisplayModeRole, "displayMode"},
                {DisplayTextRole, "displayText"},
                {TimeTextRole, "timeText"},
                {CopyTextRole, "copyText"},
                {ActivityTextRole, "activityText"},
                {NoteTextRole, "noteText"},
                {NoteColorRole, "noteColor"}});
  return names;
}

}  // namespace dorvane
