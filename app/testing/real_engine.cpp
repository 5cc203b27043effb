/*
 * Runs the real engine client against a folder and model server of the test. The constructor only
 * prepares the home folder and the client; start() then initializes the engine and configures its
 * model provider, in that order, blocking on each task through runTask. shutDown() ends both,
 * after which client() must not be used, because the pointer is null.
 */
#include "testing/real_engine.h"

#include <QDir>

#include "common/clock.h"
#include "engine_client/engine_worker.h"
#include "testing/task_runner.h"

namespace dorvane::testing {

BorvikModelProvider oneModelProvider(const QString& baseUrl) {
  BorvikModelProvider provider;
  provider.baseUrl = baseUrl;
  provider.apiKey = QStringLiteral("k");
  BorvikModelDefinition model;
  model.id = QStringLiteral("m1");
  model.name = QStringLiteral("M1");
  model.input = QStringList{QStringLiteral("text")};
  model.contextWindow = 128000;
  model.maxTokens = 8192;
  provider.models = {model};
  return provider;
}

RealEngine::RealEngine(const QString& home, Clock& clock) : home_(home), temporaryHome_(home) {
  QDir().mkpath(home_);
  BorvikClientOptions options;
  options.clock = &clock;
  options.identifier = QStringLiteral("test-app");
  client_ = std::make_unique<BorvikClient>(options);
}

RealEngine::~RealEngine() {
  // shutDown() resets client_, so a test that already called it does not shut down twice. HOME
  // still names the test's folder here, since temporaryHome_ is destroyed after this body.
  if (client_ != nullptr) shutDown();
}

::testing::AssertionResult RealEngine::start(const QString& baseUrl) {
  const QString base = home_ + QStringLiteral("/.vellomir");
  const auto started = runTask(client_->initialize(base, base + QStringLiteral("/app.db")));
  // A task that timed out, one that failed and one that answered false all count as not started.
  if (!started.finished || started.failed() || !started.value()) {
    return ::testing::AssertionFailure() << "the engine did not start at " << base.toStdString() << ": "
                                         << started.errorText();
  }
  const auto configured = runTask(client_->setModelConfig(oneModelProvider(baseUrl)));
  if (!configured.finished || configured.failed() || !configured.value()) {
    return ::testing::AssertionFailure() << "the engine refused the model provider: " << configured.errorText();
  }
  return ::testing::AssertionSuccess();
}

bool RealEngine::shutDown() {
  runTask(client_->shutdown());
  client_.reset();
  // The client is destroyed first, so that its worker thread can be gone when the count is polled.
  return waitUntil([] { return EngineWorker::liveThreadCount() == 0; });
}

}  // namespace dorvane::testing
