/*
 * Turns a session's summary into its row mark by early returns whose order matters: busy comes
 * first, so a run in flight hides three unread replies.
 */
#include "chat/core/session_row_status.h"

#include "chat/core/chat_session_summary.h"

namespace dorvane {

ChatSessionRowStatus sessionRowStatus(const ChatSessionSummary* summary) {
  if (!summary) return ChatSessionRowStatus::none;
  if (summary->isBusy()) return ChatSessionRowStatus::streaming;
  if (summary->unreadCount > 0) {
    return summary->status == ChatSidebarStatus::failed ? ChatSessionRowStatus::error : ChatSessionRowStatus::unread;
  }
  return ChatSessionRowStatus::none;
}

}  // namespace dorvane
