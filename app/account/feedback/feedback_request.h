#pragma once

// What the feedback dialog opens with. The user menu gives nothing; the feedback action under a chat reply gives
// the reply text, the conversation's working folder and its session id, so that the log bundle holds that
// conversation's transcript and nothing else.
#include <functional>
#include <optional>

#include <QString>

namespace dorvane {

struct FeedbackRequest {
  QString prefillContent = QString();             // trimmed and cut to the content limit by the dialog
  QString workspaceDir = QString();               // whose engine transcript folder holds the session
  std::optional<QString> sessionId = std::nullopt;  // none: no transcript goes into the log bundle
  std::function<void(QString content)> onSubmitted = nullptr;  // after a successful submission
};

// How lower folders ask the shell to open the dialog (the assembly fills it from FeedbackDialogs).
using ShowFeedbackDialog = std::function<void(FeedbackRequest request)>;

}  // namespace dorvane
