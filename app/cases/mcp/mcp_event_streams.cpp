/*
 * Keeps one queue of waiting texts per stream id, all under one mutex and one condition variable.
 * A thread in next sleeps until its queue has a text, the heartbeat passes or its entry is gone. A
 * missing entry is what marks a stream as closed, so forget and closeAll erase first and then wake
 * the sleepers.
 */
#include "cases/mcp/mcp_event_streams.h"

namespace dorvane {

bool McpEventStreams::open(const std::string& id, std::string first) {
  std::lock_guard lock(mutex_);
  if (closed_ || streams_.count(id) != 0) return false;
  streams_[id].waiting.push_back(std::move(first));
  return true;
}

bool McpEventStreams::post(const std::string& id, std::string text) {
  {
    std::lock_guard lock(mutex_);
    const auto found = streams_.find(id);
    if (found == streams_.end()) return false;
    found->second.waiting.push_back(std::move(text));
  }
  // All streams share the condition variable, so waking just one thread could pick another
  // stream's and leave this text unnoticed.
  changed_.notify_all();
  return true;
}

std::optional<std::string> McpEventStreams::next(const std::string& id) {
  std::unique_lock lock(mutex_);
  const auto ready = [&] {
    const auto found = streams_.find(id);
    return found == streams_.end() || !found->second.waiting.empty();
  };
  if (!changed_.wait_for(lock, heartbeat_, ready)) return std::string(": keep-alive\n\n");
  const auto found = streams_.find(id);
  if (found == streams_.end()) return std::nullopt;
  std::string text = std::move(found->second.waiting.front());
  found->second.waiting.pop_front();
  return text;
}

void McpEventStreams::forget(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    streams_.erase(id);
  }
  changed_.notify_all();
}

void McpEventStreams::closeAll() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    streams_.clear();
  }
  changed_.notify_all();
}

bool McpEventStreams::contains(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return streams_.count(id) != 0;
}

size_t McpEventStreams::count() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

}  // namespace dorvane
