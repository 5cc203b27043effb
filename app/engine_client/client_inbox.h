#pragma once

// The client's side of the worker: replies and engine events from whichever thread, kept in the order they
// were posted and handed to the GUI thread in batches. A post copies and queues and, when the queue was empty,
// asks the GUI thread to drain it; it never waits for the GUI thread.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <QObject>

#include "engine_client/core/worker_protocol.h"

namespace dorvane {

class ClientInbox final : public engine::WorkerOutput {
 public:
  // An engine event's text and when the engine posted it.
  struct EventText {
    std::string text;
    std::chrono::steady_clock::time_point postedAt;
  };
  using Item = std::variant<EventText, engine::WorkerReply, engine::WorkerSignal>;

  // `drain` runs on `target`'s thread after a post into an empty inbox.
  ClientInbox(QObject* target, std::function<void()> drain);

  void postEvent(std::string text) override {
    post(Item(EventText{std::move(text), std::chrono::steady_clock::now()}));
  }
  void postReply(engine::WorkerReply reply) override { post(Item(std::move(reply))); }
  void postSignal(engine::WorkerSignal signal) override { post(Item(signal)); }

  // Everything posted since the last call, oldest first. GUI thread.
  std::vector<Item> take();
  // Stops waking the target (it is going away); later posts are dropped.
  void detach();

 private:
  void post(Item item);

  std::mutex mutex_;
  QObject* target_;
  std::function<void()> drain_;
  std::vector<Item> items_;
  bool drain_posted_ = false;
};

}  // namespace dorvane
