#include "capi/event_delivery.h"

#include <exception>
#include <utility>

#include "base/json_text.h"
#include "capi/c_boundary.h"

namespace borvik::sdk {

namespace {

using PostFunction = bool (*)(int64_t, const char*);

// Shared by every context: the host's runtime has one set of ports for the whole process.
std::atomic<PostFunction> g_post_string{nullptr};

nlohmann::json AsObject(nlohmann::json payload) {
  if (payload.is_object()) return payload;
  nlohmann::json boxed = nlohmann::json::object();
  boxed["data"] = std::move(payload);
  return boxed;
}

}  // namespace

bool InitEventPortApi(const void* api_data) {
  if (api_data == nullptr) return false;
  const auto* api = static_cast<const borvik_event_port_api_t*>(api_data);
  if (api->major_version != BORVIK_EVENT_PORT_API_MAJOR || api->post_string == nullptr) return false;
  g_post_string.store(api->post_string);
  return true;
}

// The record first, so that the record's address is the storage's and keys the map. The record points into
// the texts held here: the payload's serialised text is handed over as it is, never copied once more.
struct EventDelivery::Storage {
  borvik_agent_event_t record{nullptr, nullptr};
  std::string event_type;
  std::string payload;
};

EventDelivery::EventDelivery(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

EventDelivery::~EventDelivery() = default;

void EventDelivery::SetPort(int64_t port) {
  std::lock_guard<std::mutex> lock(mutex_);
  port_ = port;
  if (port != 0) {
    handler_ = nullptr;
    user_data_ = nullptr;
    ReleaseRecordsLocked();
  }
}

void EventDelivery::SetHandler(borvik_event_handler_t handler, void* user_data) {
  std::lock_guard<std::mutex> lock(mutex_);
  port_ = 0;
  handler_ = handler;
  user_data_ = user_data;
  if (handler == nullptr) ReleaseRecordsLocked();
  if (logger_) logger_->info("Event handler {}", handler != nullptr ? "registered" : "cleared");
}

bool EventDelivery::FreeRecord(const borvik_agent_event_t* record) {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivered_.erase(record) > 0;
}

void EventDelivery::ReleaseRecordsLocked() {
  for (auto& [record, storage] : delivered_) {
    // A handler still reading its record must not find it freed under it.
    if (in_handler_.count(record) > 0) released_in_use_.emplace(record, std::move(storage));
  }
  delivered_.clear();
}

bool EventDelivery::EnterDelivery() {
  if (closed_) return false;
  ++in_flight_;
  return true;
}

void EventDelivery::LeaveDelivery() {
  if (--in_flight_ == 0) idle_.notify_all();
}

void EventDelivery::Emit(const std::string& event_type, nlohmann::json payload) noexcept {
  int64_t port = 0;
  borvik_event_handler_t handler = nullptr;
  void* user_data = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    port = port_;
    handler = handler_;
    user_data = user_data_;
  }
  try {
    if (port != 0) {
      Post(port, event_type, std::move(payload));
    } else if (handler != nullptr) {
      Call(handler, user_data, event_type, payload);
    }
  } catch (const std::exception& e) {
    // Usually a text that is not valid UTF-8. The emitting thread may be a tool's, which must not fail for it.
    LogSdkError(logger_, "Event '" + event_type + "' dropped: " + e.what());
  } catch (...) {
    LogSdkError(logger_, "Event '" + event_type + "' dropped");
  }
}

void EventDelivery::Post(int64_t port, const std::string& event_type, nlohmann::json payload) {
  const PostFunction post = g_post_string.load();
  if (post == nullptr) return;
  nlohmann::json envelope = nlohmann::json::object();
  envelope["eventType"] = event_type;
  envelope["payload"] = std::move(payload);
  const std::string text = JsonText(envelope);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!EnterDelivery()) return;
  }
  // Ends the delivery even when the host's function throws (a C++ host can).
  const auto leave = [this](void*) {
    std::lock_guard<std::mutex> lock(mutex_);
    LeaveDelivery();
  };
  std::unique_ptr<void, decltype(leave)> in_flight(this, leave);
  post(port, text.c_str());  // a refused post is lost, as the port's own contract says
}

void EventDelivery::Call(borvik_event_handler_t handler, void* user_data, const std::string& event_type,
                         const nlohmann::json& payload) {
  auto storage = std::make_unique<Storage>();
  storage->payload = JsonText(payload);
  storage->event_type = event_type;
  storage->record.event_type = storage->event_type.c_str();
  storage->record.payload = storage->payload.c_str();
  const borvik_agent_event_t* record = &storage->record;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The receiver changed since it was read: the event belongs to nobody now.
    if (port_ != 0 || handler_ != handler || !EnterDelivery()) return;
    delivered_.emplace(record, std::move(storage));
    ++in_handler_[record];
  }
  // Ends the delivery even when the host's handler throws (a C++ host can).
  const auto leave = [this, record](void*) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto reading = in_handler_.find(record);
    if (--reading->second == 0) {
      in_handler_.erase(reading);
      released_in_use_.erase(record);
    }
    LeaveDelivery();
  };
  std::unique_ptr<void, decltype(leave)> in_flight(this, leave);
  handler(record, user_data);
}

void EventDelivery::EmitStream(const std::string& kind, const nlohmann::json& payload) noexcept {
  try {
    nlohmann::json event = AsObject(payload);
    event["type"] = kind;
    Emit(kStreamEventType, std::move(event));
  } catch (...) {
    // Only an allocation can fail here; the event is lost like any undeliverable one.
  }
}

void EventDelivery::EmitAgentEvent(AgentEvent event) noexcept {
  const int64_t sequence = sequence_.fetch_add(1) + 1;
  try {
    nlohmann::json payload = AsObject(std::move(event.payload));
    payload["sequence"] = sequence;
    Emit(event.type, std::move(payload));
  } catch (...) {
    // As above: the copy could not be made.
  }
}

void EventDelivery::EmitToolTextDelta(const nlohmann::json& payload) noexcept {
  try {
    Emit("agent.tool.text_delta", payload);
  } catch (...) {
    // As above: the copy could not be made.
  }
  EmitStream("tool_text_delta", payload);
}

void EventDelivery::Close(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  closed_ = true;
  port_ = 0;
  handler_ = nullptr;
  user_data_ = nullptr;
  idle_.wait_for(lock, limit, [this] { return in_flight_ == 0; });
  ReleaseRecordsLocked();
}

}  // namespace borvik::sdk
