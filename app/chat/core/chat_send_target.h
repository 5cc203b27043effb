#pragma once

// The screen's side of a send: whether it is still shown, the session a send is tracked under, and its
// controller's configuration, send and retry.
#include <QString>

#include <qcoro/qcorotask.h>

#include "chat/composer/chat_input_payload.h"
#include "conversation/chat_session_state.h"

namespace dorvane {

class ChatSendTarget {
 public:
  virtual ~ChatSendTarget() = default;

  virtual bool isShown() const = 0;
  virtual QString sessionIdForTracking() const = 0;
  virtual void setControllerConfig(ChatSessionConfig config) = 0;
  // True when the controller took the message (or the retry).
  virtual QCoro::Task<bool> sendMessage(ChatInputPayload payload) = 0;
  virtual QCoro::Task<bool> retryLastRun(ChatSessionConfig config) = 0;
};

}  // namespace dorvane
