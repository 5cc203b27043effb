#pragma once

// The engine worker on a thread of its own: requests arrive by value as queued calls and are handled one at a
// time in the order they were sent; replies and events leave through the WorkerOutput. The GUI thread only
// queues and never waits for the engine.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "engine_client/core/engine_worker_core.h"
#include "engine_client/core/worker_protocol.h"

class QThread;

namespace dorvane {

class EngineWorker final : public QObject {
  Q_OBJECT

 public:
  // Starts a worker on a new thread. Once the thread runs, the worker posts WorkerSignal::started.
  static EngineWorker* start(std::shared_ptr<engine::WorkerOutput> output, engine::EngineWorkerOptions options);

  // Queue a request, or the end of a key's idle turn thread, behind everything sent before.
  void send(engine::WorkerRequest request);
  void reapIdleSessionWorker(std::string key);

  // Lets the thread end once everything queued before has been handled; the worker and its thread then delete
  // themselves. The worker must not be used afterwards.
  void finish();

  // The session keys that hold a turn thread. Any thread, until finish().
  std::vector<std::string> sessionWorkerKeys() const;

  // Worker threads started and not yet deleted, in the whole process.
  static int liveThreadCount() { return live_threads_.load(); }

 private:
  EngineWorker(std::shared_ptr<engine::WorkerOutput> output, engine::EngineWorkerOptions options);

  std::unique_ptr<engine::EngineWorkerCore> core_;
  QThread* thread_ = nullptr;
  static std::atomic<int> live_threads_;
};

}  // namespace dorvane
