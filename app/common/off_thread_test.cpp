/*
 * Checks where offloaded work runs, where its coroutine resumes, how its exceptions travel and
 * when it starts. The coroutines record what they saw in the caller's struct or return what they
 * caught, and the tests run them to the end before comparing.
 */
#include "common/off_thread.h"

#include <atomic>
#include <memory>
#include <stdexcept>

#include <QThread>
#include <gtest/gtest.h>

#include "testing/task_runner.h"

namespace dorvane {
namespace {

// A type of its own, so that catching it shows the error was not turned into another on the way.
class OffThreadTestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OffThreadSeen {
  QThread* work = nullptr;
  QThread* resumed = nullptr;
  int value = 0;
};

QCoro::Task<void> awaitOffThreadWork(OffThreadSeen* seen) {
  auto task = runOffThread([seen] {
    seen->work = QThread::currentThread();
    return 42;
  });
  seen->value = co_await task;
  seen->resumed = QThread::currentThread();
}

// What the awaiting coroutine caught: the error's own type and text, or "" when nothing was thrown.
QCoro::Task<QString> catchOffThreadError(bool voidWork) {
  try {
    // Void and value work take different branches inside runOffThread, so an exception is thrown
    // through both.
    if (voidWork) {
      auto task = runOffThread([] { throw OffThreadTestError("void work failed"); });
      co_await task;
    } else {
      auto task = runOffThread([]() -> QString { throw OffThreadTestError("value work failed"); });
      co_await task;
    }
  } catch (const OffThreadTestError& error) {
    co_return QString::fromUtf8(error.what());
  }
  co_return QString();
}

TEST(OffThreadTest, TheWorkRunsOnAnotherThreadAndTheCoroutineGoesOnOnItsOwn) {
  OffThreadSeen seen;
  ASSERT_TRUE(testing::runTask(awaitOffThreadWork(&seen)).finished);
  EXPECT_EQ(seen.value, 42);
  // Work that never ran would leave null here, which also differs from the current thread and
  // would pass the next check.
  EXPECT_NE(seen.work, nullptr);
  EXPECT_NE(seen.work, QThread::currentThread());
  EXPECT_EQ(seen.resumed, QThread::currentThread());
}

TEST(OffThreadTest, AnExceptionOfTheWorkReachesTheAwaitingCoroutineAsThrown) {
  EXPECT_EQ(testing::runTask(catchOffThreadError(false)).value(), QStringLiteral("value work failed"));
  EXPECT_EQ(testing::runTask(catchOffThreadError(true)).value(), QStringLiteral("void work failed"));
}

TEST(OffThreadTest, TheWorkStartsWhenTheTaskIsMadeAndMayHoldWhatOnlyMoves) {
  // Atomic because the pool thread sets it while this thread polls it.
  auto ran = std::make_shared<std::atomic<bool>>(false);
  // A unique_ptr makes the closure move-only, so this compiles only while runOffThread moves the
  // work and never copies it.
  auto owned = std::make_unique<int>(7);
  auto task = runOffThread([ran, owned = std::move(owned)] {
    ran->store(true);
    return *owned;
  });
  EXPECT_TRUE(testing::waitUntil([&ran] { return ran->load(); })) << "not awaited, yet running";
  EXPECT_EQ(testing::runTask(std::move(task)).value(), 7);
}

}  // namespace
}  // namespace dorvane
