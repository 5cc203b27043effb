/*
 * Carries out what a reader does on a timeline entry: folding it, copying from it, opening its
 * links and sending feedback about it. The work itself goes to the ports given at construction,
 * and each is checked before use, so an unset one skips its step or yields a default. Copies of
 * messages, replies and conversation ids end in one tracking helper, while feedback is tracked
 * only once the dialog calls back.
 */
#include "timeline/timeline_actions.h"

#include <QCoroTask>

#include "common/clipboard.h"
#include "common/clock.h"
#include "common/url_opener.h"
#include "conversation/chat_texts.h"
#include "markdown/markdown_link.h"
#include "timeline/chat_expanded_state.h"

namespace dorvane {
namespace {

constexpr char kCopyEvent[] = "vellomir_session_content_copy";
constexpr char kFeedbackEvent[] = "vellomir_session_feedback";
constexpr char kPage[] = "vellomir_session_create";

}  // namespace

TimelineActions::TimelineActions(Ports ports, QObject* parent) : QObject(parent), ports_(std::move(ports)) {
  // Without a supplied state this object creates its own as a child, so the two are destroyed
  // together. A supplied one can also be changed from elsewhere, and those changes reach
  // expandedChanged too.
  expanded_ = ports_.expanded ? ports_.expanded : new ChatExpandedState(this);
  connect(expanded_, &ChatExpandedState::changed, this, &TimelineActions::expandedChanged);
}

TimelineActions::~TimelineActions() = default;

Clock& TimelineActions::clock() const { return ports_.clock ? *ports_.clock : systemClock(); }

bool TimelineActions::isExpanded(const QString& key) const { return expanded_ && expanded_->contains(key); }

void TimelineActions::toggleExpanded(const QString& key) {
  if (expanded_) expanded_->toggle(key);
}

QString TimelineActions::sessionKey() const { return ports_.sessionKey ? ports_.sessionKey() : QString(); }

void TimelineActions::trackCopy(const QString& conversationId, const QString& copyType) {
  if (!ports_.track) return;
  nlohmann::ordered_json properties = {{"vellomir_conversation_id", conversationId.toStdString()},
                                       {"vellomir_session_id", sessionKey().toStdString()},
                                       {"vellomir_copy_type", copyType.toStdString()}};
  ports_.track(QString::fromLatin1(kCopyEvent), QString::fromLatin1(kPage), std::move(properties));
}

void TimelineActions::copyUserMessage(const QString& copyText, const QString& entryId, const QString& conversationId) {
  if (ports_.clipboard) ports_.clipboard->setText(copyText);
  const QString trimmed = conversationId.trimmed();
  // A blank conversation id is tracked as the entry's id: "  " on entry "u1" gives "u1", while "
  // c1 " gives "c1".
  trackCopy(trimmed.isEmpty() ? entryId : trimmed, QStringLiteral("用户消息"));
}

bool TimelineActions::copyRoundContent(const QString& replyText, const QString& conversationId) {
  // Only a truly empty reply is refused; one made of spaces is still copied. True means there was
  // text to copy, even when no clipboard is set.
  if (replyText.isEmpty()) return false;
  if (ports_.clipboard) ports_.clipboard->setText(replyText);
  trackCopy(conversationId, QStringLiteral("内容"));
  return true;
}

bool TimelineActions::copyRoundConversationId(const QString& conversationId) {
  // Trimming serves the blank check only: " c1 " is copied and tracked with its spaces.
  if (conversationId.trimmed().isEmpty()) return false;
  if (ports_.clipboard) ports_.clipboard->setText(conversationId);
  trackCopy(conversationId, QStringLiteral("对话ID"));
  return true;
}

void TimelineActions::copyCode(const QString& code) {
  if (ports_.clipboard) ports_.clipboard->setText(code);
}

void TimelineActions::openLink(const QString& link) {
  if (!ports_.opener) return;
  QCoro::connect(openMarkdownLink(*ports_.opener, link), this, [] {});
}

void TimelineActions::openOutputResults() {
  if (ports_.openOutputResults) ports_.openOutputResults();
}

QVariantMap TimelineActions::feedbackRequest(const QString& replyText) const {
  return {{QStringLiteral("prefillContent"), replyText},
          {QStringLiteral("workspaceDir"), ports_.workspaceDir ? ports_.workspaceDir() : QString()},
          {QStringLiteral("sessionKey"), sessionKey()}};
}

void TimelineActions::openFeedback(const QString& replyText, const QString& conversationId) {
  if (!ports_.showFeedbackDialog) return;
  const QString key = sessionKey();
  QString id = ports_.sessionId ? ports_.sessionId().trimmed() : QString();
  // A blank session id falls back to the session key. If the result is still empty or is a draft's
  // key, the request carries no session id.
  if (id.isEmpty()) id = key.trimmed();
  const bool hasSession = !id.isEmpty() && !isDraftChatSessionKey(id);
  // The dialog may submit after this object is gone; the guarded pointer is then null and nothing
  // is tracked. The key is captured on opening, so a later session switch does not change which
  // session the feedback is tracked under.
  QPointer<TimelineActions> self(this);
  FeedbackRequest request{
      .prefillContent = replyText,
      .workspaceDir = ports_.workspaceDir ? ports_.workspaceDir() : QString(),
      .sessionId = hasSession ? std::optional<QString>(id) : std::nullopt,
      .onSubmitted = [self, conversationId, key](QString content) {
        if (self) self->feedbackSubmitted(conversationId, key, content);
      }};
  ports_.showFeedbackDialog(std::move(request));
}

void TimelineActions::feedbackSubmitted(const QString& conversationId, const QString& sessionKey,
                                        const QString& feedback) {
  if (!ports_.track) return;
  nlohmann::ordered_json properties = {{"vellomir_conversation_id", conversationId.toStdString()},
                                       {"vellomir_session_id", sessionKey.toStdString()}};
  const QString trimmed = feedback.trimmed();
  // Blank feedback is still tracked as an event, just without the content property.
  if (!trimmed.isEmpty()) properties["vellomir_feedback_content"] = trimmed.toStdString();
  ports_.track(QString::fromLatin1(kFeedbackEvent), QString::fromLatin1(kPage), std::move(properties));
}

}  // namespace dorvane
