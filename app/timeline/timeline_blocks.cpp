/*
 * Groups the flat entry list into the timeline's rows and answers questions about the entries of
 * one round. buildTimelineBlocks walks the list once, holding back a user message and a run of
 * assistant-side entries until a later entry or the end of the list closes them. The round
 * functions scan a round's entries in order, and showsRoundActionBar combines three of these
 * checks. Nothing is kept between calls.
 */
#include "timeline/timeline_blocks.h"

#include <algorithm>

#include "timeline/chat_layout_metrics.h"

namespace dorvane {

// Holds the id of the last entry, so unlike id() it changes while a round grows: A, t, r gives
// "user-assistant-round:A:r", and one more entry x makes it end in ":x". `entries` must not be
// empty, and a user round needs its `user`.
QString TimelineBlock::key() const {
  switch (kind) {
    case Kind::standalone: return QStringLiteral("chat-entry-") + entries.front()->id;
    case Kind::userAssistantRound:
      return QStringLiteral("user-assistant-round:") + user->id + u':' + entries.back()->id;
    case Kind::assistantRound:
      return QStringLiteral("assistant-round:") + entries.front()->id + u':' + entries.back()->id;
  }
  return {};
}

std::vector<ChatEntryPtr> TimelineBlock::allEntries() const {
  std::vector<ChatEntryPtr> all;
  all.reserve(entries.size() + 1);
  if (user) all.push_back(user);
  all.insert(all.end(), entries.begin(), entries.end());
  return all;
}

QString toString(TimelineBlock::Kind kind) {
  switch (kind) {
    case TimelineBlock::Kind::standalone: return QStringLiteral("standalone");
    case TimelineBlock::Kind::assistantRound: return QStringLiteral("assistantRound");
    case TimelineBlock::Kind::userAssistantRound: return QStringLiteral("userAssistantRound");
  }
  return {};
}

// Tests by exclusion, so a kind added to ChatEntry later counts as assistant output unless it is
// named here.
bool isAssistantSideEntry(const ChatEntry& entry) {
  const ChatEntry::Kind kind = entry.kind();
  return kind != ChatEntry::Kind::userMessage && kind != ChatEntry::Kind::systemMessage;
}

bool isStreamingEntry(const ChatEntry& entry) {
  if (entry.as<StreamingPlaceholderEntry>()) return true;
  if (const auto* reply = entry.as<AssistantReplyEntry>()) return reply->isStreaming;
  if (const auto* thinking = entry.as<ThinkingEntry>()) return thinking->isStreaming;
  if (const auto* group = entry.as<ToolCallGroupEntry>()) return group->isStreaming;
  return false;
}

std::vector<TimelineBlock> buildTimelineBlocks(const ChatEntryList& entries, int from, std::vector<int>* firstIndices) {
  std::vector<TimelineBlock> blocks;
  // The user message still waiting for its answer; at most one is held, because the next user
  // message flushes it.
  ChatEntryPtr pendingUser;
  int pendingUserIndex = -1;
  std::vector<ChatEntryPtr> pending;
  // Means something only while `pending` has entries.
  int pendingIndex = -1;
  // Both vectors grow together, so firstIndices[k] belongs to blocks[k]. The indices are appended
  // without clearing, so the caller passes an empty vector.
  const auto add = [&](TimelineBlock block, int first) {
    blocks.push_back(std::move(block));
    if (firstIndices) firstIndices->push_back(first);
  };
  // Closes whatever is held: a user message and output become one round placed at the user's
  // index. Otherwise at most one of the two is present and it becomes a row by itself; with
  // nothing held this does nothing.
  const auto flush = [&] {
    if (pendingUser && !pending.empty()) {
      add({TimelineBlock::Kind::userAssistantRound, std::move(pendingUser), std::move(pending)}, pendingUserIndex);
    } else {
      if (pendingUser) add({TimelineBlock::Kind::standalone, nullptr, {std::move(pendingUser)}}, pendingUserIndex);
      if (!pending.empty()) add({TimelineBlock::Kind::assistantRound, nullptr, std::move(pending)}, pendingIndex);
    }
    // A moved-from vector has no guaranteed contents, and the next assistant entry tests
    // pending.empty(), so both are reset explicitly.
    pendingUser = nullptr;
    pending = {};
  };
  // A negative `from` means the start of the list, and one at or past the end gives no blocks.
  for (int i = std::max(from, 0); i < entries.size(); ++i) {
    const ChatEntryPtr& entry = entries[i];
    // Comes before any flush, so a hidden entry leaves the open round open; `i` still counts it,
    // which keeps the indices positions in the full list.
    if (!isChatTimelineEntryVisible(*entry)) continue;
    if (isAssistantSideEntry(*entry)) {
      if (pending.empty()) pendingIndex = i;
      pending.push_back(entry);
      continue;
    }
    flush();
    // A user message waits, since only what follows decides between a standalone row and a round;
    // other entries that get here are rows at once.
    if (entry->as<UserMessageEntry>()) {
      pendingUser = entry;
      pendingUserIndex = i;
    } else {
      add({TimelineBlock::Kind::standalone, nullptr, {entry}}, i);
    }
  }
  // The end of the list closes the last round, which may still be growing.
  flush();
  return blocks;
}

std::optional<qint64> roundIndexOf(const std::vector<ChatEntryPtr>& entries) {
  for (const ChatEntryPtr& entry : entries) {
    if (entry->roundIndex) return entry->roundIndex;
  }
  return std::nullopt;
}

bool hasRoundReplyText(const std::vector<ChatEntryPtr>& entries) {
  for (const ChatEntryPtr& entry : entries) {
    const auto* reply = entry->as<AssistantReplyEntry>();
    // A view: the reply may be megabytes, and a row is derived again at every change of the conversation.
    if (reply && !reply->isStreaming && !QStringView(reply->content).trimmed().isEmpty()) return true;
  }
  return false;
}

bool showsRoundActionBar(const std::vector<ChatEntryPtr>& entries, bool replaying) {
  // The cheap tests come first; reply text is looked at only once nothing in the round is
  // streaming.
  if (replaying || !roundIndexOf(entries)) return false;
  for (const ChatEntryPtr& entry : entries) {
    if (isStreamingEntry(*entry)) return false;
  }
  return hasRoundReplyText(entries);
}

bool joinsPreviousInRound(const std::vector<ChatEntryPtr>& entries, int index) {
  // The range is checked first, so entries[index - 1] is read only for 1 up to size - 1.
  return index > 0 && index < static_cast<int>(entries.size()) && !entries[index - 1]->as<ResultCardEntry>();
}

// Skips the same replies as hasRoundReplyText, so the result is non-empty exactly when that
// returns true.
QString collectRoundReplyText(const std::vector<ChatEntryPtr>& entries) {
  QStringList pieces;
  for (const ChatEntryPtr& entry : entries) {
    const auto* reply = entry->as<AssistantReplyEntry>();
    if (!reply || reply->isStreaming) continue;
    const QString trimmed = reply->content.trimmed();
    if (!trimmed.isEmpty()) pieces << trimmed;
  }
  return pieces.join(u'\n');
}

// Blank ids are passed over like absent ones, so a returned id is never empty.
std::optional<QString> roundConversationId(const std::vector<ChatEntryPtr>& entries) {
  for (const ChatEntryPtr& entry : entries) {
    if (!entry->conversationId) continue;
    const QString trimmed = entry->conversationId->trimmed();
    if (!trimmed.isEmpty()) return trimmed;
  }
  return std::nullopt;
}

}  // namespace dorvane
