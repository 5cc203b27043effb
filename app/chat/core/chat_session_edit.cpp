/*
 * Builds the next session state on a private copy, replacing entries and lists by changed copies
 * rather than editing them in place. Its steps can be chained, since each reads what the previous
 * one left in next_, and the result is read through next(). Most steps that touch the timeline
 * start from the list without its placeholder and store that list back, so the placeholder
 * disappears once they make a change. Ids come from a counter in the session memory, which is
 * written directly.
 */
#include "chat/core/chat_session_edit.h"

#include "conversation/chat_entry_merger.h"
#include "conversation/chat_texts.h"
#include "engine_client/engine_client.h"

namespace dorvane {

// Lists rebuilt with equal content still count as different here, so a step with nothing to change
// should leave the existing objects in place.
bool isSameSessionState(const ChatSessionState& a, const ChatSessionState& b) {
  return a.sessionId == b.sessionId && a.lifecycle == b.lifecycle && a.runState == b.runState &&
         a.entries.isSameAs(b.entries) && a.activity == b.activity && a.currentRound == b.currentRound &&
         a.lastReadIndex == b.lastReadIndex && a.pendingInteraction == b.pendingInteraction;
}

// The state is copied but the memory is held by reference: it must outlive the edit, and ids
// already taken stay used even if next_ is dropped.
ChatSessionEdit::ChatSessionEdit(const ChatSessionState& state, ChatSessionMemory& memory, QDateTime now)
    : next_(state), memory_(memory), now_(std::move(now)) {}

QString ChatSessionEdit::nextId(const char* prefix) {
  // All prefixes share one counter, raised before use: from 0, a reply and then a notice get
  // "reply-1" and "system-2".
  return QLatin1String(prefix) + u'-' + QString::number(++memory_.entryCounter);
}

ChatEntryFields ChatSessionEdit::fieldsFromContext(const char* prefix, const BorvikSessionContext& context) {
  ChatEntryFields fields;
  fields.id = nextId(prefix);
  fields.timestamp = now_;
  // Read from next_, so a change of round has to be made before the entry's fields are built.
  fields.roundIndex = next_.currentRound;
  fields.conversationId = context.conversationId;
  fields.turnCount = context.turnCount;
  fields.traceId = context.traceId;
  return fields;
}

ChatEntryList ChatSessionEdit::entriesWithoutPlaceholder() const {
  const ChatEntryList& entries = next_.entries;
  if (!entries.isEmpty() && entries.last()->kind() == ChatEntry::Kind::streamingPlaceholder) return entries.withoutLast();
  return entries;
}

namespace {

// The group with the long inputs of its calls that have a result cut as a history gives them; null when none is.
// A call with a result is in the engine's transcript, which gives its whole input when its card is opened; holding
// a written file of tens of megabytes for every finished run would keep them all.
std::shared_ptr<const ToolCallGroupEntry> withLongInputsCut(const ToolCallGroupEntry& group, bool streaming) {
  ToolCallList calls = group.calls;
  bool cut = false;
  for (int i = 0; i < calls.size(); ++i) {
    // A call without a result keeps its whole input, as the transcript can't be relied on for it.
    if (!calls[i].resultContent) continue;
    ToolCallItem call = calls[i];
    if (!cutLongInput(call, EngineClient::kHistoryInputPreviewBytes)) continue;
    calls.replace(i, std::move(call));
    cut = true;
  }
  // Null tells finishRun that no cut copy is needed, so it can keep the group or just stop its
  // streaming.
  if (!cut) return nullptr;
  return group.copyWith(std::move(calls), streaming);
}

}  // namespace

void ChatSessionEdit::finishRun(std::optional<QString> error, RunStatus status) {
  const std::optional<ActiveRun>& run = next_.runState.activeRun;
  // Copied out because the assignment to runState below destroys the active run that `run` refers
  // to.
  const std::optional<QString> conversationId = run ? run->conversationId : std::nullopt;
  auto stopStreaming = [&conversationId](const ChatEntryPtr& entry) -> ChatEntryPtr {
    // With a known conversation, entries of another one or with no id are left alone; without one,
    // every entry is handled.
    if (conversationId && entry->conversationId != conversationId) return entry;
    if (const auto* reply = entry->as<AssistantReplyEntry>(); reply && reply->isStreaming) return reply->finished();
    if (const auto* thinking = entry->as<ThinkingEntry>(); thinking && thinking->isStreaming) return thinking->finished();
    if (const auto* group = entry->as<ToolCallGroupEntry>()) {
      // Tried before the streaming check, because a group that has already stopped may still hold
      // long inputs. The cut copy is also marked as not streaming, so one copy does both.
      if (auto cut = withLongInputsCut(*group, false)) return cut;
      if (group->isStreaming) return group->copyWith(std::nullopt, false);
    }
    return entry;
  };
  next_.entries = entriesWithoutPlaceholder().mapped(stopStreaming);
  next_.activity = StreamingActivity::idle;
  next_.pendingInteraction = nullptr;
  next_.runState = RunState{status, std::nullopt, std::move(error)};
}

void ChatSessionEdit::appendSystemNotice(SystemMessageType type, const QString& text,
                                         const std::optional<QString>& conversationId,
                                         const std::optional<QString>& traceId,
                                         const std::optional<qint64>& turnCount) {
  ChatEntryFields fields;
  fields.id = nextId("system");
  fields.timestamp = now_;
  fields.roundIndex = next_.currentRound;
  fields.conversationId = conversationId;
  fields.traceId = traceId;
  fields.turnCount = turnCount;
  next_.entries = entriesWithoutPlaceholder().appended(std::make_shared<const SystemMessageEntry>(std::move(fields), type, text));
}

void ChatSessionEdit::appendCancellationReply(const std::optional<QString>& conversationId,
                                              const std::optional<QString>& traceId,
                                              const std::optional<qint64>& turnCount) {
  const ChatEntryList entries = entriesWithoutPlaceholder();
  // Walks back past entries of other conversations; the first one that matches or has no id
  // decides. A cancellation reply followed by a notice of the same conversation therefore doesn't
  // prevent another reply.
  for (int i = entries.size() - 1; i >= 0; --i) {
    const ChatEntryPtr& entry = entries[i];
    if (conversationId && entry->conversationId && entry->conversationId != conversationId) continue;
    const auto* reply = entry->as<AssistantReplyEntry>();
    // Returns before an id is taken or next_ is changed, so a placeholder stays too.
    if (reply && isCancellationDisplayText(reply->content)) return;
    break;
  }
  ChatEntryFields fields;
  fields.id = nextId("reply");
  fields.timestamp = now_;
  fields.roundIndex = next_.currentRound;
  fields.conversationId = conversationId;
  fields.traceId = traceId;
  fields.turnCount = turnCount;
  next_.entries = ChatEntryMerger::append(
      entries, std::make_shared<const AssistantReplyEntry>(std::move(fields), QString::fromUtf8(kCancellationText), false));
}

void ChatSessionEdit::setToolCallBackToRunning(const QString& callId) {
  const ChatEntryList entries = entriesWithoutPlaceholder();
  const int index = indexOfGroupWithCall(entries, callId);
  if (index < 0) return;
  // Neither the group nor the call's position needs a check: the search returned this index only
  // for a group holding the call.
  const auto* group = entries[index]->as<ToolCallGroupEntry>();
  const int at = group->indexOfCall(callId);
  if (group->calls[at].isFinal()) return;
  ToolCallItem call = group->calls[at];
  call.status = ToolCallStatus::streaming;
  ToolCallList calls = group->calls;
  calls.replace(at, std::move(call));
  // Worked out before the list is moved into copyWith; arguments have no fixed order of
  // evaluation, so asking inside that call could read an emptied list.
  const bool running = calls.anyRunning();
  next_.entries = entries.withEntry(index, group->copyWith(std::move(calls), running));
  next_.activity = StreamingActivity::callingTool;
}

int ChatSessionEdit::indexOfGroupWithCall(const ChatEntryList& entries, const QString& callId) {
  // Searches from the end, so the newest group wins if a call id occurs twice.
  for (int i = entries.size() - 1; i >= 0; --i) {
    if (const auto* group = entries[i]->as<ToolCallGroupEntry>(); group && group->indexOfCall(callId) >= 0) return i;
  }
  return -1;
}

}  // namespace dorvane
