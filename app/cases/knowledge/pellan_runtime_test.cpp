// The runtime over the scripted library: start-up within its limit, request ids matched and never reset, the
// status stream per client, and an ending that fails what is pending and leaves no context behind.
#include "cases/knowledge/pellan_runtime.h"

#include <gtest/gtest.h>

#include "common/uncaught_errors.h"
#include "pellan_test_fixture.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::PellanFixture;
using testing::RunningTask;
using testing::runTask;

// A plain function rather than a coroutine: the task returned is initialize's own, and the
// temporary configurations live on in its by-value parameters, so a caller may hold the task past
// this statement.
QCoro::Task<bool> initializeRuntime(PellanRuntime& runtime) {
  return runtime.initialize(json{{"base_url", "f"}}, json{{"model", "m"}}, json::object());
}

// Both tasks are started before either is waited for, so the second call meets a start in progress
// and shares its outcome. The third call comes after initialisation and must answer without a
// request, which the unchanged id counter shows; one live context shows that no second worker set
// up the library.
TEST(PellanRuntimeTest, InitializeStartsOneWorkerAndASecondCallChangesNothing) {
  PellanFixture f;
  RunningTask<bool> first(initializeRuntime(f.runtime));
  RunningTask<bool> concurrent(initializeRuntime(f.runtime));
  EXPECT_TRUE(first.wait().value());
  EXPECT_TRUE(concurrent.wait().value());
  const std::int64_t ids = f.runtime.lastRequestId();
  EXPECT_TRUE(runTask(initializeRuntime(f.runtime)).value());
  EXPECT_EQ(f.runtime.lastRequestId(), ids);
  EXPECT_EQ(PellanFixture::liveContexts(), 1);
  EXPECT_STREQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_last_identifier)(), pellanIdentifier().c_str());
}

// A real worker is started, but its "ready" message is dropped on the way, so the start can end
// only by its time limit. The fixture's clock moves only when advanced: at 4999 ms the start must
// still be waiting, and the next millisecond ends it with false.
TEST(PellanRuntimeTest, AWorkerThatIsNotReadyWithinFiveSecondsFailsTheStart) {
  PellanFixture f([](PellanFFI& library, PellanWorker::Post post) {
    return PellanWorker::start(library, [post](json message) {
      if (message["type"] != "ready") post(std::move(message));
    });
  });
  RunningTask<bool> start(initializeRuntime(f.runtime));
  testing::processEvents();
  f.clock.advance(PellanRuntime::kReadyLimit - std::chrono::milliseconds(1));
  EXPECT_FALSE(start.finished());
  f.clock.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(start.wait().value());
  EXPECT_FALSE(f.runtime.isInitialized());
  // A failed start leaves the runtime uninitialised, so a request must fail with this text instead
  // of waiting for a reply that cannot come.
  const auto refused = runTask(f.runtime.request(PellanMessageType::status, {{"clientId", "c"}}));
  EXPECT_EQ(refused.errorText(), "Pellan is not initialized. Call PellanRuntime.initialize() first.");
}

// The worker starts here but the library refuses to initialise. The second attempt uses the same
// runtime object, which proves that the failed one left no state behind that would block a later
// start.
TEST(PellanRuntimeTest, AFailedLibraryStartDisposesAndAnswersFalse) {
  PellanFixture f;
  DORVANE_PELLAN_STUB_CALL(pellan_stub_refuse_init)(1);
  EXPECT_FALSE(runTask(initializeRuntime(f.runtime)).value());
  EXPECT_FALSE(f.runtime.isInitialized());
  DORVANE_PELLAN_STUB_CALL(pellan_stub_refuse_init)(0);
  EXPECT_TRUE(runTask(initializeRuntime(f.runtime)).value());
}

TEST(PellanRuntimeTest, RepliesReachTheirCallersAndIdsGoOnAfterARestart) {
  PellanFixture f;
  ASSERT_TRUE(runTask(initializeRuntime(f.runtime)).value());
  std::vector<QString> seen;
  const auto client = runTask(f.runtime.openClient([&](const PellanKnowledgeStatus& s) { seen.push_back(*s.workspaceDir); },
                                                   QStringLiteral("/cases/a")))
                          .value();
  const auto other = runTask(f.runtime.openClient({}, QStringLiteral("/cases/b"))).value();
  EXPECT_STREQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_last_ignored)(),
               R"([".git",".pellan",".cache","build","node_modules"])");
  // Two requests in flight at once, each answered with its own result.
  RunningTask<PellanIndexStatus> statusA(client->status());
  RunningTask<PellanIndexStatus> statusB(other->status());
  // The two clients have different folders, so a reply matched to the wrong request would show
  // here as a swapped workspaceDir.
  EXPECT_EQ(statusB.wait().value().workspaceDir, QStringLiteral("/cases/b"));
  EXPECT_EQ(statusA.wait().value().workspaceDir, QStringLiteral("/cases/a"));
  // Only the client's own statuses reach its listener.
  ASSERT_TRUE(runTask(other->start()).finished);
  // The other client was started first, so a listener that took statuses of foreign ids would also
  // have recorded /cases/b.
  ASSERT_TRUE(runTask(client->start()).finished);
  testing::waitUntil([&] { return !seen.empty(); });
  EXPECT_EQ(seen, std::vector<QString>{QStringLiteral("/cases/a")});

  const std::int64_t before = f.runtime.lastRequestId();
  runTask(f.runtime.dispose());
  ASSERT_TRUE(runTask(initializeRuntime(f.runtime)).value());
  // Disposing and starting again use up one id together: if the last id was 7, it is now 8. A
  // counter reset by dispose would have fallen back to a low number.
  EXPECT_EQ(f.runtime.lastRequestId(), before + 1);
}

TEST(PellanRuntimeTest, DisposeDuringASlowCallFailsItsCallerWithinTheLimitAndTheWorkerFreesItsContextLater) {
  PellanFixture f;
  ASSERT_TRUE(runTask(initializeRuntime(f.runtime)).value());
  const auto client = runTask(f.runtime.openClient({}, QStringLiteral("/cases/a"))).value();
  PellanFixture::hold(true);
  RunningTask<PellanSearchResponse> search(client->search(QStringLiteral("q"), PellanSearchOptions{}));
  // Dispose must find the worker inside the library call. Without this wait it could end an idle
  // worker at once, and the time limit would not be tested.
  ASSERT_TRUE(testing::waitUntil([] { return PellanFixture::waitingCalls() == 1; }));
  RunningTask<void> dispose(f.runtime.dispose());
  testing::processEvents();
  EXPECT_FALSE(dispose.finished());
  // Moving the clock by the full 2 s makes dispose give up on the worker, which is still held, and
  // fail the pending search.
  f.clock.advance(PellanRuntime::kDisposeLimit);
  ASSERT_TRUE(dispose.wait().finished);
  ASSERT_TRUE(search.wait().finished);
  EXPECT_EQ(search.outcome().errorText(), "Pellan runtime disposed");
  EXPECT_EQ(f.runtime.pendingCount(), 0);
  EXPECT_EQ(PellanFixture::liveContexts(), 1);  // still inside the call
  // Letting the call return allows the abandoned worker to end and free its context. That happens
  // on the worker's own thread, hence the polling.
  PellanFixture::hold(false);
  EXPECT_TRUE(testing::waitUntil([] { return PellanFixture::liveContexts() == 0; }));
  // Its late reply went nowhere, and a new start works.
  EXPECT_TRUE(runTask(initializeRuntime(f.runtime)).value());
}

TEST(PellanRuntimeTest, DisposeFreesTheContextAndEveryEventRecord) {
  PellanFixture f;
  ASSERT_TRUE(runTask(initializeRuntime(f.runtime)).value());
  const auto client = runTask(f.runtime.openClient({}, QStringLiteral("/cases/a"))).value();
  ASSERT_TRUE(runTask(client->start()).finished);
  // An event fired right before dispose may still be on its way when the worker ends; its record
  // has to be freed as well for the live count to reach 0.
  DORVANE_PELLAN_STUB_CALL(pellan_stub_emit)("pellan.knowledge.status", "{}");
  runTask(f.runtime.dispose());
  EXPECT_FALSE(f.runtime.isInitialized());
  EXPECT_EQ(PellanFixture::liveContexts(), 0);
  EXPECT_EQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_live_events)(), 0);
}

TEST(PellanRuntimeTest, MalformedStatusEventsGoToTheUncaughtErrorsAndLaterEventsStillArrive) {
  PellanFixture f;
  ASSERT_TRUE(runTask(initializeRuntime(f.runtime)).value());
  std::vector<std::string> uncaught;
  // The reporter is shared by the whole process and this one captures a local vector, so the
  // previous reporter is put back before the test returns.
  const auto previous = UncaughtErrors::setReporter([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      uncaught.push_back(e.what());
    }
  });
  int statuses = 0;
  QObject::connect(&f.runtime, &PellanRuntime::statusReceived, [&] { ++statuses; });
  const auto fire = DORVANE_PELLAN_STUB_CALL(pellan_stub_emit);
  fire("pellan.knowledge.status", R"({"running":"yes"})");
  fire("pellan.knowledge.status", R"({"sequence":"7"})");
  fire("pellan.knowledge.status", "{broken");
  fire("pellan.knowledge.status", R"({"running":true,"reason":"scan"})");
  // The valid event is fired last. Events keep their order, so once it has been counted the three
  // malformed ones before it have been handled too.
  testing::waitUntil([&] { return statuses == 1; });
  UncaughtErrors::setReporter(previous);
  EXPECT_EQ(statuses, 1);
  ASSERT_EQ(uncaught.size(), 3u);
  EXPECT_EQ(uncaught[0], "Pellan field running is not a boolean");
  EXPECT_EQ(uncaught[1], "Pellan field sequence is not an integer");
}

}  // namespace
}  // namespace dorvane
