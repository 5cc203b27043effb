#include "engine_client/client_inbox.h"

#include <iterator>
#include <utility>

#include "common/clock.h"

namespace dorvane {

ClientInbox::ClientInbox(QObject* target, Clock& clock, std::function<void()> drain, Decoder decode)
    : clock_(clock), target_(target), drain_(std::move(drain)), decode_(std::move(decode)) {}

void ClientInbox::postEvent(std::string_view text) {
  EventText event{{}, std::chrono::steady_clock::now(), std::nullopt};
  // A decoded event waits its turn without its text: the two together would hold a large event twice.
  if (decode_) {
    event.event = decode_(text);
  } else {
    event.text = std::string(text);
  }
  post(Item(std::move(event)));
}

void ClientInbox::post(Item item) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (target_ == nullptr) return;
  items_.push_back(std::move(item));
  requestDrainLocked();
}

void ClientInbox::requestDrainLocked() {
  if (drain_posted_ || target_ == nullptr) return;
  drain_posted_ = true;
  // Under the lock, so detach() cannot let the target go between the check and the post.
  QMetaObject::invokeMethod(target_, drain_, Qt::QueuedConnection);
}

void ClientInbox::handleSlice(const Handler& handle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    drain_posted_ = false;
    std::move(items_.begin(), items_.end(), std::back_inserter(backlog_));
    items_.clear();
  }
  const std::chrono::milliseconds started = clock_.steadyTime();
  // A handler may detach the inbox (the client shuts down), which empties the backlog: checked at every step.
  while (!backlog_.empty()) {
    Item item = std::move(backlog_.front());
    backlog_.pop_front();
    if (!handle(item)) return;
    if (clock_.steadyTime() - started >= kSliceBudget) break;
  }
  if (backlog_.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  requestDrainLocked();
}

void ClientInbox::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  target_ = nullptr;
  items_.clear();
  backlog_.clear();
}

}  // namespace dorvane
