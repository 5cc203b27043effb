#include "engine_client/pending_reply.h"

#include <gtest/gtest.h>

#include "testing/task_runner.h"

namespace dorvane {
namespace {

using nlohmann::json;
using testing::RunningTask;

QCoro::Task<json> awaitingReply(std::shared_ptr<PendingReply> reply) { co_return co_await awaitReply(std::move(reply)); }

// The address of the first line of what the awaiting coroutine got.
QCoro::Task<const json*> takingReply(std::shared_ptr<PendingReply> reply, std::shared_ptr<json> got) {
  *got = co_await takeReply(std::move(reply));
  co_return &(*got)[0];
}

json manyLines() {
  json lines = json::array();
  for (int i = 0; i < 1000; ++i) lines.push_back({{"uuid", std::to_string(i)}, {"type", "assistant"}});
  return lines;
}

// A reply several coroutines wait for (an engine start in flight) gives each of them the result.
TEST(PendingReplyTest, EveryAwaiterOfASharedReplyGetsTheResult) {
  const auto reply = std::make_shared<PendingReply>();
  RunningTask<json> first(awaitingReply(reply));
  EXPECT_FALSE(first.finished());
  ASSERT_TRUE(reply->resolve(manyLines()));
  ASSERT_TRUE(first.wait().finished);
  const auto later = testing::runTask(awaitingReply(reply));
  ASSERT_TRUE(later.finished);
  EXPECT_EQ(first.outcome().value(), manyLines());
  EXPECT_EQ(later.value(), manyLines());
}

// Two coroutines waiting at once (a second start and a shut-down during a start) are both resumed, whether the
// reply comes or fails.
TEST(PendingReplyTest, EveryCoroutineWaitingAtOnceIsResumed) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    const auto reply = std::make_shared<PendingReply>();
    RunningTask<json> first(awaitingReply(reply));
    RunningTask<json> second(awaitingReply(reply));
    EXPECT_FALSE(first.finished());
    EXPECT_FALSE(second.finished());
    if (fails) {
      ASSERT_TRUE(reply->fail(std::make_exception_ptr(std::runtime_error("引擎已关闭"))));
    } else {
      ASSERT_TRUE(reply->resolve(json{{"ok", true}}));
    }
    ASSERT_TRUE(first.wait().finished);
    ASSERT_TRUE(second.wait().finished);
    for (RunningTask<json>* task : {&first, &second}) {
      if (fails) {
        EXPECT_EQ(task->outcome().errorText(), "引擎已关闭");
      } else {
        EXPECT_EQ(task->outcome().value(), (json{{"ok", true}}));
      }
    }
  }
}

// A long history's reply is handed to its one awaiting coroutine as it came: the lines are not copied on the GUI
// thread.
TEST(PendingReplyTest, TakingAReplyHandsOverItsResultWithoutACopy) {
  const auto reply = std::make_shared<PendingReply>();
  const auto got = std::make_shared<json>();
  RunningTask<const json*> taking(takingReply(reply, got));
  json lines = manyLines();
  const json* firstLine = &lines[0];
  ASSERT_TRUE(reply->resolve(std::move(lines)));
  ASSERT_TRUE(taking.wait().finished);
  EXPECT_EQ(taking.outcome().value(), firstLine) << "the same lines, not a copy";
  EXPECT_EQ(*got, manyLines());

  const auto failed = std::make_shared<PendingReply>();
  failed->fail(std::make_exception_ptr(std::runtime_error("weg")));
  const auto outcome = testing::runTask(takingReply(failed, std::make_shared<json>()));
  EXPECT_EQ(outcome.errorText(), "weg");
}

}  // namespace
}  // namespace dorvane
