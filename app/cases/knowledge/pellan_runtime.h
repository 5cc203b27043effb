#pragma once

// The main side of the knowledge-index worker: starts it, initialises the library context in it, sends requests
// and matches their replies by id, and spreads the index-status events as a signal. One per process. Every
// method runs on the GUI thread; the worker's messages arrive there queued.
//
// Ending (dispose): the worker is told to end and given at most 2 s; requests still pending then fail with
// "Pellan runtime disposed". A worker still inside a library call is left to end on its own when the call
// returns (it then frees its context); whatever it posts after that is dropped.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "cases/knowledge/core/pellan_worker.h"
#include "cases/knowledge/pellan_records.h"
#include "common/clock.h"
#include "common/completion.h"

namespace dorvane {

class PellanClient;

// The identifier handed to pellan_init (a build setting).
std::string pellanIdentifier();

// The folders a client never indexes, in this order.
nlohmann::json pellanIgnoredDirectories();

class PellanRuntime : public QObject {
  Q_OBJECT

 public:
  using StartWorker = std::function<PellanWorker::Started(PellanFFI& library, PellanWorker::Post post)>;

  static constexpr std::chrono::milliseconds kReadyLimit{5000};
  static constexpr std::chrono::milliseconds kDisposeLimit{2000};

  // `startWorker` replaces how the worker is started (tests); by default PellanWorker::start.
  explicit PellanRuntime(Clock& clock, PellanFFI& library = PellanFFI::instance(), StartWorker startWorker = {},
                         QObject* parent = nullptr);
  ~PellanRuntime() override;

  bool isInitialized() const { return initialized_; }
  // True at once when initialised; a call while another runs shares its outcome. Otherwise starts a worker,
  // waits at most 5 s for it and initialises the library with the three provider configurations. Never throws:
  // any failure disposes what was started and answers false.
  QCoro::Task<bool> initialize(nlohmann::json fileParser, nlohmann::json embedding, nlohmann::json reranker);
  // Ends the worker (see above) and resets the state; request ids go on counting.
  QCoro::Task<void> dispose();

  // One request; throws PellanSdkException with the worker's error, or when not initialised.
  QCoro::Task<nlohmann::json> request(PellanMessageType type, nlohmann::json data);
  // A new index client for `workspaceDir`, reporting the statuses of its own id to `listener`.
  QCoro::Task<std::shared_ptr<PellanClient>> openClient(std::function<void(const PellanKnowledgeStatus&)> listener,
                                                        QString workspaceDir);

  // Requests sent so far (the last id given).
  std::int64_t lastRequestId() const { return requestCounter_; }
  int pendingCount() const { return static_cast<int>(pending_.size()); }

 signals:
  // The status stream: each status event of the library. Its errors (an undecodable or malformed event) go to
  // the application's uncaught errors: no listener handles them.
  void statusReceived(const dorvane::PellanKnowledgeStatus& status);

 private:
  struct Mailbox;
  struct Session;

  QCoro::Task<nlohmann::json> sendRequest(PellanMessageType type, nlohmann::json data);
  QCoro::Task<bool> startUp(nlohmann::json fileParser, nlohmann::json embedding, nlohmann::json reranker);
  QCoro::Task<void> endSession();
  void onWorkerMessage(std::uint64_t generation, const nlohmann::json& message);
  QCoro::Task<bool> waitWithin(Completion<bool> done, std::chrono::milliseconds limit);
  void failPending(const std::string& error);

  Clock& clock_;
  PellanFFI& library_;
  StartWorker startWorker_;
  std::unique_ptr<Session> session_;
  std::uint64_t generation_ = 0;
  bool initialized_ = false;
  std::optional<Completion<bool>> initializing_;
  std::optional<Completion<void>> disposing_;
  std::int64_t requestCounter_ = 0;
  std::map<std::int64_t, Completion<nlohmann::json>> pending_;
};

// One index client: one indexed working folder.
class PellanClient {
 public:
  PellanClient(PellanRuntime& runtime, QString clientId, std::function<void(const PellanKnowledgeStatus&)> listener);
  ~PellanClient();
  PellanClient(const PellanClient&) = delete;
  PellanClient& operator=(const PellanClient&) = delete;

  const QString& clientId() const { return clientId_; }
  QCoro::Task<void> start();
  QCoro::Task<void> stop();
  QCoro::Task<PellanIndexStatus> status();
  QCoro::Task<PellanSearchResponse> search(QString query, PellanSearchOptions options);
  // Stops following the status stream.
  void dispose();

 private:
  PellanRuntime& runtime_;
  QString clientId_;
  QMetaObject::Connection subscription_;
};

}  // namespace dorvane
