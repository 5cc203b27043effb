/*
 * Runs the engine core on a thread of its own, fed through that thread's event queue. start builds
 * the worker, moves it over and queues the first job; send, reapIdleSessionWorker and finish each
 * queue another, so the core takes them in call order. sessionWorkerKeys alone reads the core
 * directly from the calling thread.
 */
#include "engine_client/engine_worker.h"

#include <QThread>

namespace dorvane {

std::atomic<int> EngineWorker::live_threads_{0};

EngineWorker::EngineWorker(std::shared_ptr<engine::WorkerOutput> output, engine::EngineWorkerOptions options)
    : core_(std::make_unique<engine::EngineWorkerCore>(std::move(output), options)) {}

EngineWorker* EngineWorker::start(std::shared_ptr<engine::WorkerOutput> output,
                                  engine::EngineWorkerOptions options) {
  auto* worker = new EngineWorker(output, options);
  auto* thread = new QThread();
  thread->setObjectName(QStringLiteral("engine worker"));
  worker->thread_ = thread;
  worker->moveToThread(thread);
  // The worker goes on its own thread (its core shuts the engine down if no request did); the thread object,
  // which lives on the starting thread, goes after it.
  connect(thread, &QThread::finished, worker, &QObject::deleteLater);
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  // Counts down when the thread object is deleted, which needs the starting thread's event loop to
  // be running.
  connect(thread, &QObject::destroyed, [] { --live_threads_; });
  ++live_threads_;
  thread->start();
  // Queued before start returns, so it runs ahead of any request the caller can send.
  QMetaObject::invokeMethod(worker, [output] { output->postSignal(engine::WorkerSignal::started); },
                            Qt::QueuedConnection);
  return worker;
}

void EngineWorker::send(engine::WorkerRequest request) {
  QMetaObject::invokeMethod(this, [this, request = std::move(request)] { core_->handle(request); },
                            Qt::QueuedConnection);
}

void EngineWorker::reapIdleSessionWorker(std::string key) {
  QMetaObject::invokeMethod(this, [this, key = std::move(key)] { core_->reapIdleSessionWorker(key); },
                            Qt::QueuedConnection);
}

void EngineWorker::finish() {
  // Quitting from a queued job, not from the caller, lets the jobs queued earlier run first.
  QMetaObject::invokeMethod(this, [this] { thread_->quit(); }, Qt::QueuedConnection);
}

std::vector<std::string> EngineWorker::sessionWorkerKeys() const { return core_->turnThreads().keys(); }

}  // namespace dorvane
