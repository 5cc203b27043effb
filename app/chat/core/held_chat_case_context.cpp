/*
 * Answers which case a chat belongs to and which folder its session has, reading the case and chat
 * holders and, where present, the history lists afresh on each call, so it keeps no copy that
 * could go stale.
 */
#include "chat/core/held_chat_case_context.h"

#include "chat/core/chat_history_lists.h"
#include "chat/core/chat_holders.h"
#include "conversation/chat_texts.h"

namespace dorvane {

std::optional<QString> HeldChatCaseContext::selectedCaseId() const { return cases_.selectedCaseId(); }

std::optional<CaseInfo> HeldChatCaseContext::selectedCase() const { return cases_.selectedCase(); }

std::optional<CaseInfo> HeldChatCaseContext::currentSessionCase() const {
  const QString key = chat_.sessionKey().trimmed();
  // A draft follows the current selection, so its case changes whenever the user selects another.
  if (isDraftChatSessionKey(key)) return selectedCase();
  return cases_.caseHoldingSession(key);
}

std::optional<QString> HeldChatCaseContext::caseSessionFolder(const QString& sessionId) const {
  if (!lists_) return std::nullopt;
  const ChatHistoryList& sessions = lists_->caseChatSessions();
  if (!sessions.hasValue()) return std::nullopt;
  for (const ChatHistorySession& session : sessions.value()) {
    // A blank folder counts as none and the search goes on; a usable one is returned untrimmed.
    if (session.sessionId == sessionId && session.workspaceDir && !session.workspaceDir->trimmed().isEmpty()) {
      return session.workspaceDir;
    }
  }
  return std::nullopt;
}

void HeldChatCaseContext::markSessionListStale() {
  if (lists_) lists_->invalidate();
}

}  // namespace dorvane
