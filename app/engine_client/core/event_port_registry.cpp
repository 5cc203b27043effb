/*
 * Routes text from a C function table to sinks kept in a map by port number. One reader-writer
 * mutex guards the map and the counter: opening and closing take it exclusively, posting shares it
 * for the whole sink call.
 */
#include "engine_client/core/event_port_registry.h"

#include <mutex>

namespace dorvane::engine {
namespace {

bool postString(int64_t port, const char* text) { return EventPortRegistry::instance().post(port, text); }

}  // namespace

EventPortRegistry& EventPortRegistry::instance() {
  static EventPortRegistry registry;
  return registry;
}

borvik_event_port_api_t* EventPortRegistry::api() {
  static borvik_event_port_api_t table{BORVIK_EVENT_PORT_API_MAJOR, BORVIK_EVENT_PORT_API_MINOR, &postString};
  return &table;
}

int64_t EventPortRegistry::open(Sink sink) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  // close() leaves the counter alone, so a stale number finds no sink instead of a newer one.
  const int64_t port = ++last_port_;
  sinks_.emplace(port, std::move(sink));
  return port;
}

void EventPortRegistry::close(int64_t port) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  sinks_.erase(port);
}

bool EventPortRegistry::post(int64_t port, const char* text) {
  if (text == nullptr) return false;
  // Shared: the engine posts from several threads at once; close() waits for the posts under way.
  std::shared_lock<std::shared_mutex> lock(mutex_);
  const auto found = sinks_.find(port);
  if (found == sinks_.end()) return false;
  // Runs under the shared lock, so a sink must not call open() or close().
  found->second(std::string_view(text));
  return true;
}

}  // namespace dorvane::engine
