#pragma once

// The engine worker's work, without its thread: it owns the engine context, handles one request at a time on
// the thread that calls handle(), and hands each message turn to the session's turn thread. Every engine call
// but a message turn is made on that one thread, so a long call (an MCP registration that reaches its
// service) delays the requests behind it, while turns, stops, approvals and events go on without it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine_client/core/session_turn_threads.h"
#include "engine_client/core/worker_protocol.h"

struct borvik_context;

namespace dorvane::engine {

struct EngineWorkerOptions {
  // How long shut-down waits for message turns still inside the engine; a turn still there afterwards keeps
  // the engine context alive (it is never freed under a running call).
  std::chrono::milliseconds shutdownTurnWait{std::chrono::seconds(10)};
};

class EngineWorkerCore {
 public:
  using json = nlohmann::json;
  using Text = std::optional<std::string>;

  explicit EngineWorkerCore(std::shared_ptr<WorkerOutput> output, EngineWorkerOptions options = {});
  // Shuts down when that has not happened yet.
  ~EngineWorkerCore();
  EngineWorkerCore(const EngineWorkerCore&) = delete;
  EngineWorkerCore& operator=(const EngineWorkerCore&) = delete;

  // Handles one request. The reply goes to the output: at once, or for a message turn from the turn's thread
  // when it ends. A shutdown request is answered with WorkerSignal::shutDown instead of a reply.
  void handle(const WorkerRequest& request);

  // Ends the key's turn thread unless a turn of it is queued or running (the key's idle time ran out).
  void reapIdleSessionWorker(const std::string& key);

  const SessionTurnThreads& turnThreads() const { return turns_; }
  bool initialized() const { return initialized_; }

 private:
  json dispatch(const WorkerRequest& request);
  void handleInitialize(const json& data);
  void shutdown();
  void disposeResources(std::chrono::milliseconds turnWait);
  // The common guard of every operation: a state error "Borvik is not initialized" without a context.
  void requireContext() const;

  void initialize(const Text& identifier, const Text& baseDir, const Text& workspaceDir, const Text& dbFile);
  void setEventPort();

  // Sessions and messages.
  void sessionProcessMessage(int64_t requestId, std::string message, std::string model, Text sessionId,
                             Text expertId, Text roleOverride);
  std::string sessionCreate(const Text& workspaceDir, const Text& displayName);
  void sessionDestroy(const std::string& sessionId);
  void sessionRename(const std::string& sessionId, const std::string& displayName);
  json sessionList();
  // The engine's JSON text of the history, unparsed.
  // With `maxInputBytes`, the tool calls' inputs cut to it (borvik_session_get_history_preview).
  std::string sessionGetHistory(const std::string& sessionId, int64_t maxMessages,
                                std::optional<int64_t> maxInputBytes);
  // The engine's JSON array of the inputs of the history's calls with that id.
  std::string sessionGetToolInput(const std::string& sessionId, const std::string& toolCallId);
  void sessionStop(const Text& sessionId);
  void sessionStopAll();
  void sessionSetApproval(const std::string& sessionId, const std::string& toolCallId, int64_t decision);
  void sessionSetToolUserResponse(const std::string& sessionId, const std::string& toolCallId,
                                  const std::string& responseText);

  // Configuration.
  void setModelConfig(const std::string& providerJson);
  void setNodeBinary(int64_t type, const Text& version, const Text& path, const Text& workspaceDir);
  void setPythonBinary(int64_t type, const Text& version, const Text& path, const Text& venvDir);
  void registerMcpService(const std::string& serviceJson);

  // Automation.
  void automationStart();
  void automationStop();
  std::string automationAdd(const Text& name, const std::string& schedule, const std::string& message,
                            const Text& model, const std::string& workspaceDir);
  void automationUpdate(const std::string& jobId, const std::string& name, const std::string& schedule,
                        const std::string& prompt, const std::string& model, const std::string& workspaceDir,
                        bool enabled);
  void automationRemove(const std::string& jobId);
  json automationList();
  json automationSessionList();

  // Skills and plugins.
  json skillsList();
  void skillAdd(const std::string& directory);
  void skillRemove(const std::string& directory);
  void skillSetEnabled(const std::string& identifier, bool enabled);
  void skillsReload();
  void pluginAdd(const std::string& manifestJson, const Text& basePath);
  void pluginRemove(const std::string& name);
  void pluginSetEnabled(const std::string& name, bool enabled);
  void pluginSetSkillEnabled(const std::string& pluginName, const std::string& skillName, bool enabled);
  void pluginSetMcpServerEnabled(const std::string& pluginName, const std::string& serverName, bool enabled);
  json pluginList();
  void pluginsReload();

  std::shared_ptr<WorkerOutput> output_;
  EngineWorkerOptions options_;
  bool received_initialize_ = false;  // requests other than initialize and shutdown wait for the first one
  bool initialized_ = false;
  bool shut_down_ = false;
  borvik_context* context_ = nullptr;
  int64_t event_port_ = 0;
  SessionTurnThreads turns_;
};

}  // namespace dorvane::engine
