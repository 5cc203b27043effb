/*
 * Turns each new session state into side effects: the read mark, summary, run tracking, search
 * matches, sidebar cards, failure signals and the objects behind a pending approval or question.
 * The same state may arrive many times over, so the steps compare it with what they remember and
 * signal only on a change. Outside services are reached through the ports, several of which may be
 * left empty.
 */
#include "chat/screen/chat_screen_reactions.h"

#include "cards/result_card_type_meta.h"
#include "cards/right_sidebar_state.h"
#include "conversation/chat_texts.h"
#include "timeline/chat_conversation_search_controller.h"

namespace dorvane {

ChatScreenReactions::ChatScreenReactions(Ports ports, ChatConversationSearchController& search, Clock& clock,
                                         QObject* parent)
    : QObject(parent), ports_(std::move(ports)), search_(search), clock_(clock), tracker_(clock) {}

void ChatScreenReactions::onStateChanged(const ChatSessionState& state) {
  const bool active = active_;
  // The read state supersedes this one: going on with this one would publish it as unread again.
  if (active && !state.runState.isBusy() && ports_.markRead && ports_.markRead()) return;
  if (ports_.syncSummary) ports_.syncSummary(state);
  if (auto result = tracker_.onStateChanged(state, ports_.trackingValues ? ports_.trackingValues() : ChatRunTracker::Captured{})) {
    if (ports_.trackRunResult) ports_.trackRunResult(std::move(*result));
  }
  search_.syncMatches(state.entries);
  // The sidebar is shared between screens, so an inactive one must not replace the active one's
  // cards.
  if (active) syncSessionResultCards(state);
  handleRunFailureSignals(state);
  const bool questionPending = state.pendingInteraction && state.pendingInteraction->isQuestion();
  // Signals once while a question stays pending; a state without one rearms it.
  if (questionPending && !questionSeen_) {
    questionSeen_ = true;
    emit questionStarted();
  } else if (!questionPending) {
    questionSeen_ = false;
  }
  syncPendingInteraction(state);
}

void ChatScreenReactions::syncSessionResultCards(const ChatSessionState& state) {
  RightSidebarState* sidebar = ports_.rightSidebar;
  if (!sidebar) return;
  cards_.update(state.entries);
  const QList<ResultCardDataPtr>& cards = cards_.cards();
  QSet<QString> previous;
  // The old ids must be read before setSessionCards replaces them. With a shown before and a, b
  // now, a supported b opens a hidden sidebar; the next state with a, b leaves it as the user set
  // it.
  for (const ResultCardDataPtr& card : sidebar->sessionCards()) previous.insert(card->id);
  bool newDetailCard = false;
  for (const ResultCardDataPtr& card : cards) {
    if (!previous.contains(card->id) && isSupportedResultCardDetailType(card->cardType)) newDetailCard = true;
  }
  sidebar->setSessionCards(cards);
  if (newDetailCard && !sidebar->visible()) sidebar->openOutputResultsCatalog();
}

void ChatScreenReactions::handleRunFailureSignals(const ChatSessionState& state) {
  if (state.runState.status != RunStatus::failed) {
    lastFailure_.reset();
    return;
  }
  const QString text = state.runState.error.value_or(QString());
  // A failure that repeats with the same text signals once. Leaving the failed status clears the
  // memory, so a later run failing with that text signals again.
  if (text.isEmpty() || lastFailure_ == text) return;
  lastFailure_ = text;
  if (isAuthExpiredSignal(text)) {
    emit loginExpired();
  } else if (isInsufficientPointsSignal(text)) {
    emit pointsRanOut(ports_.isMember && ports_.isMember());
  }
}

void ChatScreenReactions::syncPendingInteraction(const ChatSessionState& state) {
  const PendingInteractionPtr& pending = state.pendingInteraction;
  const bool approval = pending && pending->isApproval();
  if (!approval && approval_) {
    approval_->cancel();
    approval_.reset();
    emit approvalChanged();
  } else if (approval && (!approval_ || approval_->approvalId() != pending->id)) {
    if (approval_) approval_->cancel();
    approval_ = std::make_unique<ApprovalCountdown>(pending->id, pending->callId, ports_.resolveApproval, clock_);
    emit approvalChanged();
  }
  const bool question = pending && pending->isQuestion();
  if (!question && question_) {
    question_.reset();
    questionId_.clear();
    emit questionChanged();
  } else if (question && (!question_ || questionId_ != pending->id)) {
    question_ = std::make_unique<QuestionOverlayState>(pending->arguments, ports_.submitAnswer, clock_);
    questionId_ = pending->id;
    emit questionChanged();
  }
}

}  // namespace dorvane
