#pragma once

// What the timeline's views do beyond drawing: copy to the clipboard (with the copy tracking), open links and
// the output results, open the feedback dialog's request and track its submission, and toggle the expanded
// thinking and tool-call items. The chat screen makes one per screen; a view without it draws but does nothing.
#include <functional>

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include "account/feedback/feedback_request.h"

namespace dorvane {

class ChatExpandedState;
class Clipboard;
class Clock;
class UrlOpener;

class TimelineActions : public QObject {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  struct Ports {
    Clipboard* clipboard = nullptr;
    UrlOpener* opener = nullptr;
    Clock* clock = nullptr;                // the copy marks' two seconds; the system clock when null
    ChatExpandedState* expanded = nullptr; // the application's set; one of its own when null
    std::function<void(QString event, QString page, nlohmann::ordered_json properties)> track{};
    std::function<QString()> sessionKey{};
    // The engine session id of the conversation on screen (its transcript's name); none or empty: the session key.
    std::function<QString()> sessionId{};
    std::function<QString()> workspaceDir{};
    std::function<void()> openOutputResults{};
    ShowFeedbackDialog showFeedbackDialog{};  // the shell's feedback dialog; none: the button does nothing
  };

  explicit TimelineActions(Ports ports, QObject* parent = nullptr);
  ~TimelineActions() override;

  Clock& clock() const;

  Q_INVOKABLE bool isExpanded(const QString& key) const;
  Q_INVOKABLE void toggleExpanded(const QString& key);

  // A user message's copy text; tracked with its conversation id (its entry id when blank) as "用户消息".
  Q_INVOKABLE void copyUserMessage(const QString& copyText, const QString& entryId, const QString& conversationId);
  // The round's reply text as "内容"; false (nothing copied) when it is empty.
  Q_INVOKABLE bool copyRoundContent(const QString& replyText, const QString& conversationId);
  // The round's conversation id as "对话ID"; false when there is none.
  Q_INVOKABLE bool copyRoundConversationId(const QString& conversationId);
  // A code block's code exactly as received.
  Q_INVOKABLE void copyCode(const QString& code);

  // Only http, https and mailto reach the desktop; anything else is logged with `invalidPrefix`.
  Q_INVOKABLE void openLink(const QString& link);
  Q_INVOKABLE void openOutputResults();

  // What the feedback dialog opens with: {"prefillContent" (the reply text, or empty), "workspaceDir",
  // "sessionKey"}.
  Q_INVOKABLE QVariantMap feedbackRequest(const QString& replyText) const;
  // Opens the feedback dialog for a round: the reply text as its prefill, the conversation's working folder, and
  // its engine session id, whose transcript alone goes into the log bundle (none for a draft that has no session
  // yet). A submission is tracked with feedbackSubmitted and the round's conversation id.
  Q_INVOKABLE void openFeedback(const QString& replyText, const QString& conversationId);
  // The dialog sent `feedback` (trimmed) for the round.
  Q_INVOKABLE void feedbackSubmitted(const QString& conversationId, const QString& sessionKey,
                                     const QString& feedback);

 signals:
  // The expanded set changed: views ask isExpanded() again.
  void expandedChanged();

 private:
  void trackCopy(const QString& conversationId, const QString& copyType);
  QString sessionKey() const;

  Ports ports_;
  QPointer<ChatExpandedState> expanded_;
};

}  // namespace dorvane
