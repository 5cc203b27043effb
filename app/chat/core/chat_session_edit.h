#pragma once

// One change of a chat session's state, built step by step from the state it starts at: the steps that the
// controller's commands and the stream events share (ids, the placeholder, finishing a run, notices, the
// cancellation reply, a tool call set running again). Ids are counted in the session's memory; every entry
// made by one edit gets the edit's time.
#include <optional>

#include <QDateTime>
#include <QSet>
#include <QString>

#include "conversation/chat_session_state.h"
#include "engine_client/session_context.h"

namespace dorvane {

// What a session remembers besides its published state.
struct ChatSessionMemory {
  int runCounter = 0;
  qint64 entryCounter = 0;
  // Calls shown as result cards: their later results and progress texts leave the timeline alone.
  QSet<QString> resultCardCallIds;
};

// True when the two states show the same: entry lists and the pending interaction compared by identity.
bool isSameSessionState(const ChatSessionState& a, const ChatSessionState& b);

class ChatSessionEdit {
 public:
  ChatSessionEdit(const ChatSessionState& state, ChatSessionMemory& memory, QDateTime now);

  ChatSessionState& next() { return next_; }
  const ChatSessionState& next() const { return next_; }
  ChatSessionMemory& memory() { return memory_; }
  const QDateTime& now() const { return now_; }

  // "<prefix>-<n>", counted over the whole session.
  QString nextId(const char* prefix);
  // A new entry's fields: a fresh id, the edit's time, the session's round and the context's identifiers.
  ChatEntryFields fieldsFromContext(const char* prefix, const BorvikSessionContext& context);
  // The entries without the streaming placeholder, which is always the last entry when there is one.
  ChatEntryList entriesWithoutPlaceholder() const;

  // Ends the active run with `status`: its entries stop streaming, the placeholder and the pending interaction go.
  void finishRun(std::optional<QString> error, RunStatus status);
  void appendSystemNotice(SystemMessageType type, const QString& text,
                          const std::optional<QString>& conversationId = std::nullopt,
                          const std::optional<QString>& traceId = std::nullopt,
                          const std::optional<qint64>& turnCount = std::nullopt);
  // The "用户已取消" reply, unless the conversation's last reply already is one.
  void appendCancellationReply(const std::optional<QString>& conversationId, const std::optional<QString>& traceId,
                               const std::optional<qint64>& turnCount);
  // An unfinished call that was waiting on the user streams again.
  void setToolCallBackToRunning(const QString& callId);

  // Index of the last tool group holding the call, or -1.
  static int indexOfGroupWithCall(const ChatEntryList& entries, const QString& callId);

 private:
  ChatSessionState next_;
  ChatSessionMemory& memory_;
  QDateTime now_;
};

}  // namespace dorvane
