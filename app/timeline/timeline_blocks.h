#pragma once

// The timeline's rows: a user message with the assistant output that answers it is one round, assistant output
// with no user message before it is a round of its own, and everything else stands alone. Hidden entries are
// skipped and never close a round.
#include <optional>
#include <vector>

#include <QString>

#include "conversation/chat_entry_list.h"

namespace dorvane {

struct TimelineBlock {
  enum class Kind { standalone, assistantRound, userAssistantRound };

  Kind kind = Kind::standalone;
  ChatEntryPtr user;                  // userAssistantRound only
  std::vector<ChatEntryPtr> entries;  // standalone: its one entry; rounds: the assistant-side entries

  // What stays the same while a round grows: the id of its first entry (the user message of a user round, so a
  // user message that stood alone keeps its row when its answer arrives).
  const QString& id() const { return user ? user->id : entries.front()->id; }
  // "chat-entry-" + id for a standalone entry, "user-assistant-round:" + user id + ":" + last id, or
  // "assistant-round:" + first id + ":" + last id.
  QString key() const;
  // The user entry (when any) followed by the assistant-side entries.
  std::vector<ChatEntryPtr> allEntries() const;
  bool operator==(const TimelineBlock&) const = default;
};

QString toString(TimelineBlock::Kind kind);

// Placeholders, replies, result cards, tool groups and thinking.
bool isAssistantSideEntry(const ChatEntry& entry);
// A placeholder always; a reply, thinking entry or tool group while its streaming flag is set.
bool isStreamingEntry(const ChatEntry& entry);

// The blocks of entries[from..], grouped as if the list began at `from`; `firstIndices`, when given, receives the
// list index of each block's first entry. A block begins where nothing is pending, so grouping from the first
// entry of one of the whole list's blocks gives the whole list's blocks from that one on.
std::vector<TimelineBlock> buildTimelineBlocks(const ChatEntryList& entries, int from = 0,
                                               std::vector<int>* firstIndices = nullptr);

// The first round index an entry of the round carries.
std::optional<qint64> roundIndexOf(const std::vector<ChatEntryPtr>& entries);
// Some finished reply of the round has non-blank content.
bool hasRoundReplyText(const std::vector<ChatEntryPtr>& entries);
// The round action bar stands under a round that is not being replayed, has a round index, no streaming entry
// and reply text.
bool showsRoundActionBar(const std::vector<ChatEntryPtr>& entries, bool replaying);
// Entry `index` of a round follows an entry of that round that is not a result card.
bool joinsPreviousInRound(const std::vector<ChatEntryPtr>& entries, int index);

// The trimmed contents of the finished, non-blank replies, joined by "\n".
QString collectRoundReplyText(const std::vector<ChatEntryPtr>& entries);
// The first non-blank conversation id of the round, trimmed.
std::optional<QString> roundConversationId(const std::vector<ChatEntryPtr>& entries);

}  // namespace dorvane
