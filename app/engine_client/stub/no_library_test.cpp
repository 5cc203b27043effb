// A program whose search path holds no engine library at all.
#include <gtest/gtest.h>

#include <chrono>

#include "engine_client/borvik_client.h"
#include "engine_client/engine_worker.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using testing::runTask;

TEST(NoEngineLibrary, InitializeAnswersFalseAndEveryCallNamesTheMissingStart) {
  testing::VirtualClock clock;
  BorvikClientOptions options;
  options.clock = &clock;
  BorvikClient client(options);
  // No time passes on the virtual clock: the answer comes from the failed load, well within 10 s.
  const auto started = runTask(client.initialize(QStringLiteral("/tmp/none"), QStringLiteral("/tmp/none/db")));
  ASSERT_TRUE(started.finished);
  EXPECT_FALSE(started.value());
  EXPECT_FALSE(client.isInitialized());
  EXPECT_EQ(runTask(client.sessionList()).errorText(), BorvikClient::kNotInitialized);
  EXPECT_EQ(runTask(client.sessionCreate(QStringLiteral("a"), QString())).errorText(), BorvikClient::kNotInitialized);
  EXPECT_FALSE(runTask(client.sessionStopAll()).value());
  EXPECT_TRUE(testing::waitUntil([] { return EngineWorker::liveThreadCount() == 0; }));

  // The loader keeps trying: a second start fails the same way, without a crash.
  EXPECT_FALSE(runTask(client.initialize(QStringLiteral("/tmp/none"), QStringLiteral("/tmp/none/db"))).value());
  EXPECT_TRUE(testing::waitUntil([] { return EngineWorker::liveThreadCount() == 0; }));
}

}  // namespace
}  // namespace dorvane
