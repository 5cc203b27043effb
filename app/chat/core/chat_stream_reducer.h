#pragma once

// How one stream event of the engine changes a chat session: the timeline entries, the tool-call records, the
// pending approval or question, the streaming activity and the run status. A function of the state, the
// session's memory (its id and run counters and its result-card calls, updated in place), the event and the
// time; what it asks of the world comes back as effects for the controller to carry out. Nothing here waits,
// logs or sends.
#include <optional>

#include <QDateTime>
#include <QString>

#include "chat/core/chat_session_edit.h"
#include "engine_client/stream_events.h"

namespace dorvane {

struct ChatStreamEffects {
  // A skill call to record as usage: the skill's name and the event's conversation id (trimmed, may be empty).
  struct SkillCall {
    QString skillName;
    QString conversationId;
  };
  // The run ended: with this error (none for a clean end) and status; `conversationId` was the run's.
  struct RunEnded {
    std::optional<QString> error;
    RunStatus status = RunStatus::idle;
    std::optional<QString> conversationId;
  };

  std::optional<SkillCall> skillCall;
  std::optional<RunEnded> runEnded;
  // The run ended on an expired token with a silent resend still allowed: refresh the token and send again,
  // or fail the run with this error when that does not work.
  std::optional<QString> refreshAndResend;
};

struct ChatStreamStep {
  ChatSessionStatePtr state;  // the very state given when the event changes nothing
  ChatStreamEffects effects;
};

struct ChatStreamInput {
  ChatSessionStatePtr state;
  QDateTime now;
  // An expired token may still be refreshed silently and the last send repeated.
  bool canResendSilently = false;
};

ChatStreamStep reduceChatStreamEvent(const ChatStreamInput& input, ChatSessionMemory& memory,
                                     const BorvikStreamEvent& event);

}  // namespace dorvane
