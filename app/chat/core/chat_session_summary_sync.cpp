#include "chat/core/chat_session_summary_sync.h"

#include "chat/core/chat_holders.h"
#include "chat/core/chat_session_summaries.h"
#include "conversation/chat_texts.h"

namespace dorvane {
namespace {

ChatSidebarStatus sidebarStatusOf(const ChatSessionState& state) {
  switch (state.runState.status) {
    case RunStatus::sending: return ChatSidebarStatus::sending;
    case RunStatus::streaming: return ChatSidebarStatus::streaming;
    case RunStatus::awaitingApproval: return ChatSidebarStatus::awaitingApproval;
    case RunStatus::awaitingUserResponse: return ChatSidebarStatus::awaitingUserResponse;
    case RunStatus::stopping: return ChatSidebarStatus::stopping;
    case RunStatus::failed: return ChatSidebarStatus::failed;
    case RunStatus::idle: break;
  }
  return state.entries.isEmpty() ? ChatSidebarStatus::idle : ChatSidebarStatus::completed;
}

}  // namespace

std::optional<ChatSessionSummary> ChatSessionSummarySync::summaryOf(const ChatSessionState& state,
                                                                    const std::optional<QString>& workspaceDir) {
  const QString sessionId = state.sessionId.trimmed();
  if (sessionId.isEmpty() || isDraftChatSessionKey(sessionId)) return std::nullopt;
  ChatSessionSummary summary;
  summary.sessionId = sessionId;
  summary.status = sidebarStatusOf(state);
  if (workspaceDir && !workspaceDir->trimmed().isEmpty()) summary.workspaceDir = workspaceDir->trimmed();
  if (!state.entries.isEmpty()) summary.lastActivityAt = state.entries.last()->timestamp;
  summary.unreadCount = state.unreadCount();
  summary.lastError = state.runState.error;
  return summary;
}

void ChatSessionSummarySync::syncChatSessionSummary(const ChatSessionState& state,
                                                    const std::optional<QString>& workspaceDir) {
  std::optional<ChatSessionSummary> summary = summaryOf(state, workspaceDir);
  if (!summary) return;
  const QString sessionId = summary->sessionId;
  summaries_.upsert(std::move(*summary));

  // Touch a set only when the session's membership changes: this runs for every streamed delta.
  auto place = [&sessionId](const QSet<QString>& set, bool member) {
    if (set.contains(sessionId) == member) return set;
    QSet<QString> changed = set;
    if (member) {
      changed.insert(sessionId);
    } else {
      changed.remove(sessionId);
    }
    return changed;
  };
  const bool busy = state.runState.isBusy();
  holders_.setStreamingSessions(place(holders_.streamingSessions(), busy));
  holders_.setCompletedSessions(place(holders_.completedSessions(), !busy && state.runState.status == RunStatus::idle));
}

void ChatSessionSummarySync::removeChatSessionSummary(const QString& sessionId) { summaries_.remove(sessionId); }

}  // namespace dorvane
