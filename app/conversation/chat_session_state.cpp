/*
 * Gives run statuses and lifecycles their text names and builds the state a session starts from.
 */
#include "conversation/chat_session_state.h"

namespace dorvane {

QString toString(RunStatus status) {
  switch (status) {
    case RunStatus::idle: return QStringLiteral("idle");
    case RunStatus::sending: return QStringLiteral("sending");
    case RunStatus::streaming: return QStringLiteral("streaming");
    case RunStatus::awaitingApproval: return QStringLiteral("awaitingApproval");
    case RunStatus::awaitingUserResponse: return QStringLiteral("awaitingUserResponse");
    case RunStatus::stopping: return QStringLiteral("stopping");
    case RunStatus::failed: return QStringLiteral("failed");
  }
  // Reached only by a value outside the enumerators, which gives a null string; a new status needs
  // its own case above.
  return {};
}

QString toString(SessionLifecycle lifecycle) {
  switch (lifecycle) {
    case SessionLifecycle::draft: return QStringLiteral("draft");
    case SessionLifecycle::creating: return QStringLiteral("creating");
    case SessionLifecycle::active: return QStringLiteral("active");
    case SessionLifecycle::loading: return QStringLiteral("loading");
  }
  return {};
}

// The rest keeps its defaults: idle, no entries and a lastReadIndex of -1, so unreadCount starts
// at 0 - (-1 + 1) = 0.
ChatSessionState ChatSessionState::initial(QString sessionRef, bool isDraft) {
  ChatSessionState state;
  state.sessionId = std::move(sessionRef);
  state.lifecycle = isDraft ? SessionLifecycle::draft : SessionLifecycle::active;
  return state;
}

}  // namespace dorvane
