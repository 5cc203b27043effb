/*
 * Shows queued messages one at a time: a single-shot timer ends in hideCurrent, which brings up
 * the next message or leaves the bar empty.
 */
#include "common/message_bar_service.h"

namespace dorvane {

MessageBarService::MessageBarService(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), timer_(clock.createTimer()) {
  timer_->setSingleShot(true);
  connect(timer_.get(), &AppTimer::timeout, this, &MessageBarService::hideCurrent);
}

MessageBarService::~MessageBarService() = default;

void MessageBarService::show(const QString& text, std::chrono::milliseconds duration) {
  waiting_.push_back(Message{text, duration});
  if (!current_) showNext();
}

void MessageBarService::hideCurrent() {
  if (!current_) return;
  timer_->stop();
  current_.reset();
  if (waiting_.empty()) {
    // Only for the emptied bar; showNext emits the change itself.
    emit currentChanged();
  } else {
    showNext();
  }
}

void MessageBarService::clear() {
  // Emptied first, or hideCurrent would bring up the next waiting message.
  waiting_.clear();
  hideCurrent();
}

void MessageBarService::showNext() {
  current_ = std::make_unique<Message>(std::move(waiting_.front()));
  waiting_.pop_front();
  timer_->start(current_->duration);
  emit currentChanged();
  emit messageShown(current_->text);
}

}  // namespace dorvane
