/*
 * Decides when a replay of the chat history may begin and which entries the timeline gets
 * meanwhile. The screen pushes its state through setInputs, which may stop a running replay;
 * toggle either stops one or asks for confirmation and then starts the controller on the stored
 * entries. The controller's change signal is forwarded as this object's own, so bound properties
 * refresh from one place.
 */
#include "chat/core/chat_replay_host.h"

#include <QPointer>

#include "chat/core/chat_history_replay_controller.h"
#include "common/uncaught_errors.h"

namespace dorvane {

ChatEntryPtr chatEntryById(const ChatEntryList& entries, const QString& id) {
  for (const ChatEntryPtr& entry : entries) {
    if (entry->id == id) return entry;
  }
  return nullptr;
}

ChatReplayHost::ChatReplayHost(ChatHistoryReplayController& controller, Confirm confirm,
                               std::function<void()> beforeStart, QObject* parent)
    : QObject(parent), controller_(controller), confirm_(std::move(confirm)), beforeStart_(std::move(beforeStart)) {
  connect(&controller_, &ChatHistoryReplayController::changed, this, &ChatReplayHost::changed);
}

bool ChatReplayHost::isReplaying() const { return controller_.isReplaying(); }

QString ChatReplayHost::actionTooltip() const {
  return isReplaying() ? QStringLiteral("停止重放（Esc）") : QStringLiteral("重放当前对话（⌘⇧R / Ctrl+Shift+R）");
}

ChatEntryList ChatReplayHost::shownEntries() const {
  return isReplaying() ? controller_.visibleEntries() : inputs_.entries;
}

// Both comparisons must run before the move, which replaces the old inputs and empties the new
// ones. Turning busy during a replay, for example, makes keep false and stops it.
void ChatReplayHost::setInputs(Inputs inputs) {
  const bool keep = inputs.sessionId == inputs_.sessionId && inputs.active && !inputs.busy &&
                    inputs.entries.isSameAs(inputs_.entries);
  const bool same = inputs == inputs_;
  inputs_ = std::move(inputs);
  if (!keep) controller_.stop();
  if (!same) emit changed();
}

void ChatReplayHost::toggle() {
  if (isReplaying()) {
    stop();
    return;
  }
  startDetached(requestReplay());
}

void ChatReplayHost::stop() { controller_.stop(); }

QCoro::Task<void> ChatReplayHost::requestReplay() {
  // A second toggle while the confirmation is open ends here, so only one question is pending.
  if (asking_ || isReplaying() || !canReplay()) co_return;
  QPointer<ChatReplayHost> self(this);
  asking_ = true;
  bool confirmed = false;
  try {
    confirmed = true;
    if (confirm_) {
      auto call = confirm_();
      confirmed = co_await call;
    }
  } catch (...) {
    if (self) asking_ = false;
    throw;
  }
  if (!self) co_return;
  asking_ = false;
  // Inputs may have changed while the question was open, so the condition is tested again and the
  // current entries are replayed.
  if (!confirmed || !canReplay()) co_return;
  if (beforeStart_) beforeStart_();
  startDetached(controller_.start(inputs_.entries));
}

}  // namespace dorvane
