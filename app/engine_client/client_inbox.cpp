#include "engine_client/client_inbox.h"

#include <utility>

namespace dorvane {

ClientInbox::ClientInbox(QObject* target, std::function<void()> drain) : target_(target), drain_(std::move(drain)) {}

void ClientInbox::post(Item item) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (target_ == nullptr) return;
  items_.push_back(std::move(item));
  if (drain_posted_) return;
  drain_posted_ = true;
  // Under the lock, so detach() cannot let the target go between the check and the post.
  QMetaObject::invokeMethod(target_, drain_, Qt::QueuedConnection);
}

std::vector<ClientInbox::Item> ClientInbox::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  drain_posted_ = false;
  return std::exchange(items_, {});
}

void ClientInbox::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  target_ = nullptr;
  items_.clear();
}

}  // namespace dorvane
