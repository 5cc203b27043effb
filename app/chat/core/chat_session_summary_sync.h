#pragma once

// What a chat screen does with every state its controller publishes: the session's summary is rebuilt and
// upserted, and the running and finished session sets follow the run. Drafts have no summary.
#include <optional>

#include <QString>

#include "conversation/chat_session_state.h"
#include "chat/core/chat_session_summary.h"

namespace dorvane {

class ChatHolders;
class ChatSessionSummariesNotifier;

class ChatSessionSummarySync {
 public:
  ChatSessionSummarySync(ChatSessionSummariesNotifier& summaries, ChatHolders& holders)
      : summaries_(summaries), holders_(holders) {}

  // None for a draft or blank session id.
  static std::optional<ChatSessionSummary> summaryOf(const ChatSessionState& state,
                                                     const std::optional<QString>& workspaceDir);

  void syncChatSessionSummary(const ChatSessionState& state, const std::optional<QString>& workspaceDir);
  void removeChatSessionSummary(const QString& sessionId);

 private:
  ChatSessionSummariesNotifier& summaries_;
  ChatHolders& holders_;
};

}  // namespace dorvane
