/*
 * Shapes event payloads into JSON objects and stamps ids on them on their way to the host. An
 * event starts in emit_stream_event, and each wrapper it crosses adds its own member and moves it
 * on, so an id written by a wrapper replaces one the payload already carried.
 */
#include "agent/agent_event.h"

#include <memory>
#include <mutex>
#include <utility>

namespace borvik {

namespace {

nlohmann::json AsObject(nlohmann::json payload) {
  if (payload.is_object()) return payload;
  nlohmann::json wrapped = nlohmann::json::object();
  wrapped["data"] = std::move(payload);
  return wrapped;
}

}  // namespace

void emit_stream_event(const AgentEventCallback& callback, const std::string& kind, nlohmann::json payload) {
  if (!callback) return;
  nlohmann::json object = AsObject(std::move(payload));
  object["type"] = kind;
  callback(AgentEvent{kStreamEventType, std::move(object)});
}

AgentEventCallback MakeConversationEventWrapper(AgentEventCallback callback, std::string conversation_id) {
  // Held by shared_ptr because copying the std::function copies the lambda: every copy must lock
  // the same mutex.
  auto mutex = std::make_shared<std::mutex>();
  return [callback = std::move(callback), conversation_id = std::move(conversation_id),
          mutex](AgentEvent event) {
    if (!callback) return;
    // Held while the callback runs, so the callback must not emit through this same wrapper.
    std::lock_guard<std::mutex> lock(*mutex);
    event.payload = AsObject(std::move(event.payload));
    event.payload["conversation_id"] = conversation_id;
    callback(std::move(event));
  };
}

AgentEventCallback MakeSessionEventWrapper(AgentEventCallback callback, std::string session_id) {
  return [callback = std::move(callback), session_id = std::move(session_id)](AgentEvent event) {
    if (!callback) return;
    event.payload = AsObject(std::move(event.payload));
    event.payload["sessionId"] = session_id;
    callback(std::move(event));
  };
}

}  // namespace borvik
