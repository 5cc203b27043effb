#pragma once

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "agent/agent_event.h"
#include "borvik.h"

namespace borvik::sdk {

// Makes the host's post function available to every context. Returns false, changing nothing, for a table of
// another major version or one without a post function.
bool InitEventPortApi(const void* api_data);

// One context's event receiver: the port or C callback the host chose, the event records handed to the
// callback and not yet released, and the sequence counter of agent events.
//
// The engine's callbacks hold this object, not the context, so an event produced by a thread that outlives
// the context finds a closed receiver instead of freed memory. Nothing here is held while an event is handed
// over: the post and the callback run on the emitting thread without any lock.
class EventDelivery {
 public:
  explicit EventDelivery(std::shared_ptr<spdlog::logger> logger);
  ~EventDelivery();
  EventDelivery(const EventDelivery&) = delete;
  EventDelivery& operator=(const EventDelivery&) = delete;

  // A non-zero port ends callback mode and releases every held record; 0 only ends port mode.
  void SetPort(int64_t port);
  // A null handler ends callback mode and releases every held record; a handler ends port mode.
  void SetHandler(borvik_event_handler_t handler, void* user_data);
  // False when the record is not held (never delivered here, or released already).
  bool FreeRecord(const borvik_agent_event_t* record);

  // Delivers one event to the chosen receiver, or drops it. Never throws: an event that cannot be serialised
  // is logged and dropped here, on the emitting thread.
  void Emit(const std::string& event_type, nlohmann::json payload) noexcept;
  // A stream event of `kind` without a sequence number.
  void EmitStream(const std::string& kind, const nlohmann::json& payload) noexcept;
  // An event of the agent or of an automation run, numbered with the next sequence number.
  void EmitAgentEvent(AgentEvent event) noexcept;
  // One progress text of an MCP tool call: the raw event, then the same payload as a stream event.
  void EmitToolTextDelta(const nlohmann::json& payload) noexcept;

  // Ends delivery for good: clears the receiver, refuses later events, waits up to `limit` for deliveries in
  // flight and releases every record. Records of handlers still running past the limit are released when
  // those handlers return.
  void Close(std::chrono::milliseconds limit);

  int64_t last_sequence() const { return sequence_.load(); }

 private:
  struct Storage;
  using StorageMap = std::unordered_map<const borvik_agent_event_t*, std::unique_ptr<Storage>>;

  // Deliveries in flight; entering fails once the receiver is closed.
  bool EnterDelivery();
  void LeaveDelivery();
  // Releases every held record except those a handler is reading now, which are released when it returns.
  // The caller holds `mutex_`.
  void ReleaseRecordsLocked();
  void Post(int64_t port, const std::string& event_type, nlohmann::json payload);
  void Call(borvik_event_handler_t handler, void* user_data, const std::string& event_type,
            const nlohmann::json& payload);

  std::shared_ptr<spdlog::logger> logger_;
  std::atomic<int64_t> sequence_{0};

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  int64_t port_ = 0;
  borvik_event_handler_t handler_ = nullptr;
  void* user_data_ = nullptr;
  bool closed_ = false;
  int in_flight_ = 0;
  StorageMap delivered_;
  // How many handler calls are reading each record right now (a freed address can be handed out again, so
  // this counts rather than marks), and the released records that wait for those calls to return.
  std::unordered_map<const borvik_agent_event_t*, int> in_handler_;
  StorageMap released_in_use_;
};

}  // namespace borvik::sdk
