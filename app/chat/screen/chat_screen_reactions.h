#pragma once

// A chat screen's reactions to its controller's state: marking replies read, the session summary, the run's
// usage report, the search's matches, the session's result cards in the right sidebar, the expired-login and
// points news of a failed run (once per text), the countdown of a pending approval (one object per approval id,
// kept by the screen, not by a timeline row) and the question overlay's state (one per pending question).
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "cards/result_card_data.h"
#include "conversation/approval_countdown.h"
#include "conversation/chat_result_cards.h"
#include "chat/core/chat_run_tracking.h"
#include "conversation/chat_session_state.h"
#include "chat/screen/question_overlay_state.h"

namespace dorvane {

class Clock;
class ChatConversationSearchController;
class RightSidebarState;

class ChatScreenReactions : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* approvalCountdown READ approvalCountdownObject NOTIFY approvalChanged)
  Q_PROPERTY(QObject* questionState READ questionStateObject NOTIFY questionChanged)

 public:
  struct Ports {
    // Marks the conversation read; true when that published a newer state, whose change has then already
    // been through onStateChanged.
    std::function<bool()> markRead;
    std::function<void(const ChatSessionState&)> syncSummary;
    std::function<ChatRunTracker::Captured()> trackingValues;
    std::function<void(nlohmann::ordered_json)> trackRunResult;
    // Whether the stored user is a member.
    std::function<bool()> isMember;
    std::function<QCoro::Task<bool>(BorvikApprovalDecisionValue)> resolveApproval;
    std::function<QCoro::Task<void>(QString)> submitAnswer;
    // The session's result cards and the sidebar that shows them; none: no cards kept.
    RightSidebarState* rightSidebar = nullptr;
  };

  ChatScreenReactions(Ports ports, ChatConversationSearchController& search, Clock& clock, QObject* parent = nullptr);

  // The screen is the shown one of the chat host.
  void setActive(bool active) { active_ = active; }
  // Every change of the controller's state, while the screen is shown.
  void onStateChanged(const ChatSessionState& state);
  // The result cards of the entries replace the session's cards (active screen only); a new card with a detail
  // panel opens the hidden sidebar on the results.
  void syncSessionResultCards(const ChatSessionState& state);

  ApprovalCountdown* approvalCountdown() const { return approval_.get(); }
  QObject* approvalCountdownObject() const { return approval_.get(); }
  QuestionOverlayState* questionState() const { return question_.get(); }
  QObject* questionStateObject() const { return question_.get(); }

 signals:
  void approvalChanged();
  void questionChanged();
  // A failed run's text says the login expired.
  void loginExpired();
  // A failed run's text says the points ran out: the run is to stop and the notice to show.
  void pointsRanOut(bool member);
  // A question of the agent started waiting.
  void questionStarted();

 private:
  void handleRunFailureSignals(const ChatSessionState& state);
  void syncPendingInteraction(const ChatSessionState& state);

  Ports ports_;
  bool active_ = false;
  ChatConversationSearchController& search_;
  Clock& clock_;
  ChatRunTracker tracker_;
  ChatResultCards cards_;
  std::optional<QString> lastFailure_;
  bool questionSeen_ = false;
  std::unique_ptr<ApprovalCountdown> approval_;
  std::unique_ptr<QuestionOverlayState> question_;
  QString questionId_;
};

}  // namespace dorvane
