/*
 * Events pass from post() through a queue to run(), which turns each into a heap record and hands
 * its C view to the handler. release() frees a record by that view's address. Handler, queue and
 * records have separate mutexes, so a running handler can post or release.
 */
#include "event_channel.h"

namespace pellan {

EventChannel::EventChannel() : thread_([this] { run(); }) {}

EventChannel::~EventChannel() { shutdown(); }

void EventChannel::setHandler(PellanEventCallback callback, void* userData) {
  if (isDeliveryThread()) {
    // Called by the running handler, which holds the lock already.
    callback_ = callback;
    userData_ = userData;
    return;
  }
  std::lock_guard lock(handlerMutex_);
  callback_ = callback;
  userData_ = userData;
}

void EventChannel::post(std::string type, std::string payload) {
  {
    std::lock_guard lock(queueMutex_);
    if (stopping_) return;
    queue_.emplace_back(std::move(type), std::move(payload));
  }
  queueChanged_.notify_one();
}

bool EventChannel::release(PellanEventNative* event) {
  std::lock_guard lock(recordsMutex_);
  return records_.erase(event) > 0;
}

void EventChannel::shutdown() {
  {
    std::lock_guard lock(queueMutex_);
    stopping_ = true;
    queue_.clear();
  }
  queueChanged_.notify_all();
  // Joined before the records are cleared, so a handler still running keeps its record.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(recordsMutex_);
  records_.clear();
}

void EventChannel::run() {
  for (;;) {
    std::pair<std::string, std::string> next;
    {
      std::unique_lock lock(queueMutex_);
      queueChanged_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    std::lock_guard handler(handlerMutex_);
    if (!callback_) continue;
    auto record = std::make_unique<Record>();
    record->type = std::move(next.first);
    record->payload = std::move(next.second);
    // These pointers survive the move into the map: only the unique_ptr moves, not the Record.
    record->native.event_type = record->type.c_str();
    record->native.payload = record->payload.c_str();
    PellanEventNative* native = &record->native;
    {
      // Stored and unlocked before the callback, so the handler itself can release the record.
      std::lock_guard lock(recordsMutex_);
      records_.emplace(native, std::move(record));
    }
    callback_(native, userData_);
  }
}

}  // namespace pellan
