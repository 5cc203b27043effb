#pragma once

// The application's engine client. It starts the engine worker on a thread of its own, initialises the engine
// there, sends every operation to it as a request and completes the operation with the reply, and turns the
// engine's events into the raw and typed signals of EngineClient. All of its state lives on the GUI thread.
//
// Time limits (EngineClientLimits) run on the injected Clock; an operation whose limit passes answers its
// fallback and the late reply is absorbed. A session's turn thread is ended after 300 s without a turn in
// flight.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "engine_client/core/engine_worker_core.h"
#include "engine_client/core/worker_protocol.h"
#include "engine_client/engine_client.h"
#include "engine_client/stream_delta_joiner.h"

namespace dorvane {

class ClientInbox;
class EngineWorker;
class PendingReply;

struct EngineClientLimits {
  using ms = std::chrono::milliseconds;
  static constexpr ms kWorkerStart{5000};        // the worker's handshake
  static constexpr ms kInitializeReply{5000};
  static constexpr ms kShortCall{5000};          // configuration, MCP registration, session creation, stops,
                                                 // approvals and answers
  static constexpr ms kSkillOrPluginChange{10000};
  static constexpr ms kPluginComponentChange{30000};
  static constexpr ms kSessionWorkerIdle{300000};
  // How long shutdown() waits for the worker: its own wait for running turns (10 s) and some room.
  static constexpr ms kWorkerShutdown{15000};
};

struct BorvikClientOptions {
  Clock* clock = &systemClock();
  // Passed to borvik_init; the build setting DORVANE_ENGINE_IDENTIFIER by default.
  QString identifier = defaultIdentifier();
  engine::EngineWorkerOptions worker;

  static QString defaultIdentifier();
};

class BorvikClient final : public EngineClient {
  Q_OBJECT

 public:
  static constexpr const char* kNotInitialized = "Borvik not initialized. Call BorvikClient.initialize() first";
  static constexpr const char* kShutDown = "Borvik client shut down";

  explicit BorvikClient(BorvikClientOptions options = {}, QObject* parent = nullptr);
  ~BorvikClient() override;

  // Starts the worker and opens the engine over `baseDir` with the database `dbFile`. True when the client is
  // ready; false when the worker or the engine did not start or answer within 5 s each (the worker is then
  // ended, so a later call starts afresh). Never throws.
  QCoro::Task<bool> initialize(QString baseDir, QString dbFile);
  // Stops every session, waits (bounded) for the worker to end the running turns, detach the event port and
  // free the engine, then fails every request still waiting with "Borvik client shut down". Never throws.
  QCoro::Task<void> shutdown();

  bool isInitialized() const override { return initialized_; }
  // Requests sent and not yet answered, timed-out ones whose late reply has not come included.
  int pendingRequestCount() const { return static_cast<int>(pending_.size()); }
  // The session keys that hold a turn thread right now.
  std::vector<std::string> sessionWorkerKeys() const;
  // The id the next request will carry.
  int64_t nextRequestId() const { return request_counter_ + 1; }

  // Called on the GUI thread after each engine event has reached every listener, with the time the engine
  // posted it (how long events take to arrive: for diagnostics and benchmarks). Empty: no observer.
  using EventTimingObserver = std::function<void(std::chrono::steady_clock::time_point postedAt)>;
  void setEventTimingObserver(EventTimingObserver observer) { event_timing_observer_ = std::move(observer); }

  QCoro::Task<QString> sessionCreate(QString displayName, QString workspaceDir) override;
  QCoro::Task<void> sessionDestroy(QString sessionId) override;
  QCoro::Task<void> sessionRename(QString sessionId, QString displayName) override;
  QCoro::Task<QList<BorvikSessionInfo>> sessionList() override;
  QCoro::Task<bool> sessionStop(QString sessionId) override;
  QCoro::Task<bool> sessionStopAll() override;
  QCoro::Task<bool> _sessionSetApproval(int decision, QString sessionId, QString toolCallId) override;
  QCoro::Task<bool> sessionSetToolUserResponse(QString responseText, QString sessionId, QString toolCallId) override;
  QCoro::Task<BorvikAgentResponse> sessionProcessMessage(QList<BorvikContentBlock> content, QString model,
                                                         QString sessionId, QString expertId = QString(),
                                                         QString roleOverride = QString()) override;
  QCoro::Task<QList<QVariantMap>> _sessionGetHistoryPayload(QString sessionId) override;
  QCoro::Task<QVariantList> sessionGetToolInputs(QString sessionId, QString toolCallId) override;

  QCoro::Task<bool> setModelConfig(BorvikModelProvider provider) override;
  QCoro::Task<bool> setNodeBinary(int type, QString version, QString path, QString workspaceDir) override;
  QCoro::Task<bool> setPythonBinary(int type, QString version, QString path) override;
  QCoro::Task<bool> registerMcpService(BorvikMcpHttpService service) override;

  QCoro::Task<void> automationStart() override;
  QCoro::Task<void> automationStop() override;
  QCoro::Task<QString> automationAdd(QString name, QString schedule, QString message, QString model,
                                     QString workspaceDir) override;
  QCoro::Task<bool> automationUpdate(QString jobId, std::optional<QString> name, std::optional<QString> schedule,
                                     std::optional<QString> prompt, std::optional<QString> model,
                                     std::optional<QString> workspaceDir, std::optional<bool> enabled) override;
  QCoro::Task<bool> automationRemove(QString jobId) override;
  QCoro::Task<QList<BorvikAutomationJob>> automationList() override;
  QCoro::Task<QList<BorvikSessionInfo>> automationSessionList() override;

  QCoro::Task<QVariantMap> _skillsListPayload() override;
  QCoro::Task<bool> skillSetEnabled(QString identifier, bool enabled) override;
  QCoro::Task<bool> pluginAddJson(QString basePath, QString manifestJson) override;
  QCoro::Task<bool> pluginRemove(QString name) override;
  QCoro::Task<bool> pluginSetEnabled(QString name, bool enabled) override;
  QCoro::Task<QList<BorvikPluginInfo>> pluginList() override;

 protected:
  // Within a drain, deltas of one streamed text that come one after another reach the sessions joined, once the
  // drain has handled what it takes in this turn or something else comes.
  void routeToSessions(const BorvikStreamEventPtr& event) override;
  QCoro::Task<bool> _skillDirectoryMutation(SkillDirectoryChange change, QString directory) override;
  QCoro::Task<bool> _pluginSetComponentEnabled(PluginComponent component, QString pluginName, QString componentName,
                                               bool enabled) override;

 private:
  using json = nlohmann::json;

  // A time limit and the result that stands in for the reply when it passes. `dropEntry`: the request is
  // forgotten at the limit instead of waiting for its late reply.
  struct Limit {
    std::chrono::milliseconds duration;
    json fallback;
    bool dropEntry = false;
  };

  bool ready() const { return initialized_ && worker_ != nullptr; }
  void requireReady() const;
  // Registers and sends a request; its reply settles the returned PendingReply. Throws BorvikStateError when
  // the client is not ready. Callers await the reply and then touch only their own locals: the client may be
  // gone by then.
  std::shared_ptr<PendingReply> startRequest(engine::WorkerRequestType type, json data,
                                             std::optional<Limit> limit = std::nullopt);
  // A request whose failures (after the guard) give `fallback[key]`; the answer is the result's flag `key`.
  QCoro::Task<bool> flagRequest(engine::WorkerRequestType type, json data, Limit limit, std::string key);
  std::shared_ptr<PendingReply> settleAfter(std::chrono::milliseconds limit, json fallback);

  void startWorker();
  void endWorker();
  void drain();
  // Hands the deltas of text held back to the sessions.
  void routeHeldDeltas();
  void handleEvent(BorvikAgentEvent event);
  void handleReply(engine::WorkerReply reply);
  void handleSignal(engine::WorkerSignal signal);
  void onRequestTimeout(int64_t id, const std::weak_ptr<PendingReply>& reply, const Limit& limit);
  void noteTurnSent(int64_t id, const QString& sessionId);
  void noteIdle(const std::string& key);
  void cancelIdle(const std::string& key);

  BorvikClientOptions options_;
  Clock& clock_;
  bool initialized_ = false;
  std::shared_ptr<PendingReply> initialize_attempt_;  // shared by callers while initialize() runs
  std::shared_ptr<ClientInbox> inbox_;
  EngineWorker* worker_ = nullptr;
  std::shared_ptr<PendingReply> handshake_;
  std::shared_ptr<PendingReply> initialize_reply_;
  std::shared_ptr<PendingReply> worker_shut_down_;
  int64_t request_counter_ = 0;
  std::map<int64_t, std::shared_ptr<PendingReply>> pending_;
  std::map<int64_t, std::string> turn_keys_;      // request id of a turn -> its session id
  std::map<std::string, int> turns_in_flight_;    // session id -> turns sent and not yet answered
  std::map<std::string, std::unique_ptr<AppTimer>> idle_timers_;
  EventTimingObserver event_timing_observer_;
  bool draining_ = false;
  StreamDeltaJoiner held_deltas_;
};

}  // namespace dorvane
