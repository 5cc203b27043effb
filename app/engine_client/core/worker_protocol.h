#pragma once

// What the client and the engine worker exchange: requests (a type, a data map, an id chosen by the client)
// and replies (success with a result map, or an error text), plus the engine's raw event texts. Requests
// travel by value to the worker's thread; replies and events go to the client through a WorkerOutput.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dorvane::engine {

// The request types. The values are the wire indexes of the protocol and never change.
enum class WorkerRequestType : int {
  initialize = 0,
  sessionProcessMessage = 1,
  shutdown = 2,
  setModelConfig = 3,
  sessionCreate = 4,
  sessionGetHistory = 5,
  sessionDestroy = 6,
  sessionRename = 7,
  sessionList = 8,
  automationStart = 9,
  automationStop = 10,
  automationAdd = 11,
  automationRemove = 12,
  automationList = 13,
  automationSessionList = 14,
  automationUpdate = 15,
  registerMcpService = 16,
  skillAdd = 17,
  skillRemove = 18,
  skillSetEnabled = 19,
  skillsList = 20,
  skillsReload = 21,
  pluginAdd = 22,
  pluginRemove = 23,
  pluginSetEnabled = 24,
  pluginList = 25,
  pluginsReload = 26,
  sessionStop = 27,
  sessionStopAll = 28,
  sessionSetApproval = 29,
  sessionSetToolUserResponse = 30,
  setPythonBinary = 31,
  setNodeBinary = 32,
  pluginSetSkillEnabled = 33,
  pluginSetMcpServerEnabled = 34,
  sessionGetToolInput = 35,
};

inline constexpr int kWorkerRequestTypeCount = 36;

// "BorvikIsolateMessageType." followed by the type's name (for logs).
std::string requestTypeText(WorkerRequestType type);

// Request ids: the client uses these two for its own requests and 1, 2, 3, ... for all others.
inline constexpr int64_t kInitializeRequestId = -1;
inline constexpr int64_t kShutdownRequestId = 0;

struct WorkerRequest {
  WorkerRequestType type = WorkerRequestType::initialize;
  nlohmann::json data = nlohmann::json::object();
  int64_t requestId = 0;
};

struct WorkerReply {
  int64_t requestId = 0;
  bool success = false;
  nlohmann::json result = nlohmann::json::object();  // on success
  std::string error;                                 // on failure
  // For a message turn: the session key whose turn thread is now idle (empty when none).
  std::string idleKey;

  static WorkerReply succeeded(int64_t id, nlohmann::json result) {
    WorkerReply reply;
    reply.requestId = id;
    reply.success = true;
    reply.result = std::move(result);
    return reply;
  }
  static WorkerReply failed(int64_t id, std::string error) {
    WorkerReply reply;
    reply.requestId = id;
    reply.error = std::move(error);
    return reply;
  }
};

// What the worker reports about itself: its thread runs (the handshake), or it has shut down.
enum class WorkerSignal { started, shutDown };

// Where the worker's replies and the engine's events go. Called from the worker thread, the turn threads and
// any engine thread, concurrently; implementations copy and queue, and never block on the engine.
class WorkerOutput {
 public:
  virtual ~WorkerOutput() = default;
  // One event text as the engine posted it: {"eventType": ..., "payload": ...}. The text is the engine's own and
  // lives only during the call: what is kept of it is copied (an event can carry a written file of tens of
  // megabytes, which a copy made before reading it would hold once more).
  virtual void postEvent(std::string_view text) = 0;
  virtual void postReply(WorkerReply reply) = 0;
  virtual void postSignal(WorkerSignal signal) = 0;
};

}  // namespace dorvane::engine
