#pragma once

// How a run of the agent ended, as the chat screen reports it: measured from the first state change that sees
// it busy to the first that sees it no longer busy, with the values captured at the start.
#include <chrono>
#include <optional>

#include <QString>

#include <nlohmann/json.hpp>

#include "conversation/chat_session_state.h"

namespace dorvane {

class Clock;

// "超时", "网络异常", "模型错误" or "服务端错误", from the failure text.
QString messageFailReason(const QString& failureText);

// Facts of a finished run read from its entries.
struct RunOutcome {
  std::optional<QString> conversationId;
  bool interrupted = false;
  int outputLength = 0;  // UTF-16 units of the replies of that conversation (of all replies without one)
};
RunOutcome runOutcomeOf(const ChatEntryList& entries);

class ChatRunTracker {
 public:
  struct Captured {
    QString modelName;
    QString expertId;
    QString caseId;
  };

  explicit ChatRunTracker(Clock& clock) : clock_(clock) {}

  // On every state change. `current`: the values to capture when a run is first seen busy. Answers the
  // properties of "vellomir_session_message_result" when a measured run has just ended.
  std::optional<nlohmann::ordered_json> onStateChanged(const ChatSessionState& state, const Captured& current);

 private:
  Clock& clock_;
  std::optional<std::chrono::milliseconds> start_;
  Captured captured_;
};

}  // namespace dorvane
