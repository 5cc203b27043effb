#pragma once

// The ports the engine posts its events to. A port is a number the engine is given with
// borvik_set_event_port(); posting to it hands the engine's event text, uncopied, to the port's sink on the
// posting (engine) thread. A port number is never reused, and posting to an unknown or closed port answers false.
#include <cstdint>
#include <functional>
#include <map>
#include <shared_mutex>
#include <string_view>

#include "borvik.h"

namespace dorvane::engine {

class EventPortRegistry {
 public:
  // Receives one event text, valid only during the call (the sink copies what it keeps); called from any engine
  // thread, concurrently, so it must be thread-safe and quick.
  using Sink = std::function<void(std::string_view text)>;

  static EventPortRegistry& instance();

  // The table handed to borvik_set_event_port(): its post function reaches this registry.
  static borvik_event_port_api_t* api();

  // Opens a port delivering to `sink`; the numbers start at 1.
  int64_t open(Sink sink);
  // Closes the port; once this returns its sink is never called again (a post under way is waited for).
  void close(int64_t port);
  // Hands `text` to the port's sink; false for an unknown or closed port or a null text.
  bool post(int64_t port, const char* text);

 private:
  EventPortRegistry() = default;

  std::shared_mutex mutex_;
  std::map<int64_t, Sink> sinks_;
  int64_t last_port_ = 0;
};

}  // namespace dorvane::engine
