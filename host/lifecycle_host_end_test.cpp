/*
 * Calls the installed handler through a real channel, once for its answers and once for the effect
 * of its default exit on an event loop.
 */
#include <QEventLoop>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "lifecycle_host_end.h"
#include "shell/lifecycle_channel.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::runTask;

TEST(LifecycleHostEndTest, RedrawsAnswersNullAndKnowsNothingElse) {
  LifecycleChannel channel;
  QQuickWindow window;
  installLifecycleHostEnd(channel, &window);
  const auto redraw = runTask(channel.invokeOnHost("forceRedraw"));
  ASSERT_TRUE(redraw.finished);
  EXPECT_FALSE(redraw.value().isValid());

  for (const char* method : {"windowReadyToShow", "requestClose", "somethingElse"}) {
    const auto call = runTask(channel.invokeOnHost(method, {false}));
    // Also guards the rethrow below, which needs a stored exception.
    ASSERT_TRUE(call.failed()) << method;
    try {
      std::rethrow_exception(call.error);
    } catch (const MethodCallError& error) {
      EXPECT_EQ(error.code(), "NOT_IMPLEMENTED");
      EXPECT_EQ(std::string(error.what()),
                std::string("No implementation found for method ") + method + " on channel vellomir/lifecycle");
    }
  }
}

// Last: the real exit also tells every later event loop of this process to end at once.
TEST(LifecycleHostEndTest, ExitAppEndsTheEventLoopWithStatusZero) {
  LifecycleChannel channel;
  installLifecycleHostEnd(channel);
  QEventLoop loop;
  testing::RunningTask call(channel.invokeOnHost("exitApp"));
  // An exit made before the loop runs would make exec() return -1, so 0 shows that the handler ran
  // inside this loop. The task is therefore only started above, and waited for afterwards.
  EXPECT_EQ(loop.exec(), 0);
  EXPECT_TRUE(call.wait().finished);
  EXPECT_FALSE(call.outcome().failed());
}

}  // namespace
}  // namespace dorvane
