/*
 * Checks when callbacks bound to a frame run and when they are dropped, first on a hand-driven
 * fake, where a presentFrame call stands for one presented frame, then on a real window. The fake
 * tests compare what ran after each frame; the window tests spin the event loop until a callback
 * has run, since the real scheduler learns of its frames through a queued signal. A callback run
 * for a destroyed context fails the test from inside its own body.
 */
#include "common/frame_scheduler.h"

#include <memory>

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "common/fake_frame_scheduler.h"

namespace dorvane {
namespace {

TEST(FakeFrameSchedulerTest, RunsCallbacksAfterTheirFrameInOrder) {
  FakeFrameScheduler frames;
  QObject context;
  std::vector<std::string> ran;
  frames.afterFrame(&context, [&] { ran.push_back("first"); });
  // Only the outer step of afterTwoFrames runs in the first frame; it asks for the second one, so
  // this entry comes last although it was added before "second".
  frames.afterTwoFrames(&context, [&] { ran.push_back("two frames later"); });
  frames.afterFrame(&context, [&] { ran.push_back("second"); });
  EXPECT_TRUE(ran.empty());

  frames.presentFrame();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));

  frames.presentFrame();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "two frames later"}));
  EXPECT_EQ(frames.pendingCount(), 0);
}

TEST(FakeFrameSchedulerTest, CallbackAskedForDuringAFrameWaitsForTheNext) {
  FakeFrameScheduler frames;
  QObject context;
  int nested = 0;
  // The inner request is made while the frame's callbacks run. Were it run in the same frame, a
  // callback that keeps asking again would never let the frame end.
  frames.afterFrame(&context, [&] { frames.afterFrame(&context, [&] { ++nested; }); });

  frames.presentFrame();
  EXPECT_EQ(nested, 0);
  frames.presentFrame();
  EXPECT_EQ(nested, 1);
}

TEST(FakeFrameSchedulerTest, DropsCallbacksWhoseContextIsDestroyed) {
  FakeFrameScheduler frames;
  auto gone = std::make_unique<QObject>();
  auto goneBetweenFrames = std::make_unique<QObject>();
  QObject kept;
  int ran = 0;
  frames.afterFrame(gone.get(), [&] { ADD_FAILURE() << "ran for a destroyed context"; });
  frames.afterTwoFrames(goneBetweenFrames.get(), [&] { ADD_FAILURE() << "ran for a destroyed context"; });
  // A callback may destroy the context of one waiting behind it in the same frame.
  QObject* destroyedByEarlier = new QObject;
  frames.afterFrame(&kept, [&] {
    ++ran;
    delete destroyedByEarlier;
  });
  // This context is alive when the frame begins, so it has to be checked right before its
  // callback, not once for the whole frame.
  frames.afterFrame(destroyedByEarlier, [&] { ADD_FAILURE() << "ran for a destroyed context"; });
  gone.reset();

  frames.presentFrame();
  // The outer step has run by now and asked for the second frame; the inner callback is bound to
  // the same context and must be dropped too.
  goneBetweenFrames.reset();
  frames.presentFrame();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(frames.pendingCount(), 0);
}

// The real scheduler on an offscreen window: asking for a callback must itself bring the frame, and the
// callback runs only once that frame has been presented.
TEST(WindowFrameSchedulerTest, RequestsTheFrameItWaitsFor) {
  QQuickWindow window;
  window.resize(200, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Let the first frames pass, so that nothing but the scheduler asks for the next one.
  QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
  // The spy is made after the window was exposed, so a swap may already be counted; waiting is
  // needed only when none is.
  ASSERT_TRUE(swapped.count() > 0 || swapped.wait(5000));
  QTest::qWait(50);
  swapped.clear();
  QCoreApplication::processEvents();
  // A stray swap here would shift the counts of 1 and 2 expected below.
  ASSERT_EQ(swapped.count(), 0);

  WindowFrameScheduler frames(&window);
  QObject context;
  // -1 means not run yet, which no swap count can be.
  int swapsSeenByFirst = -1;
  int swapsSeenBySecond = -1;
  frames.afterFrame(&context, [&] { swapsSeenByFirst = static_cast<int>(swapped.count()); });
  frames.afterTwoFrames(&context, [&] { swapsSeenBySecond = static_cast<int>(swapped.count()); });
  EXPECT_EQ(swapsSeenByFirst, -1);

  ASSERT_TRUE(QTest::qWaitFor([&] { return swapsSeenBySecond != -1; }, 5000));
  EXPECT_EQ(swapsSeenByFirst, 1);
  EXPECT_EQ(swapsSeenBySecond, 2);
}

TEST(WindowFrameSchedulerTest, DropsCallbacksOfADestroyedContext) {
  QQuickWindow window;
  window.resize(200, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  WindowFrameScheduler frames(&window);
  auto context = std::make_unique<QObject>();
  QObject witness;
  bool witnessRan = false;
  frames.afterFrame(context.get(), [&] { ADD_FAILURE() << "ran for a destroyed context"; });
  // Added behind the dropped callback for the same frame, so its run proves that the frame came
  // and the dropped entry was passed over.
  frames.afterFrame(&witness, [&] { witnessRan = true; });
  context.reset();

  EXPECT_TRUE(QTest::qWaitFor([&] { return witnessRan; }, 5000));
}

}  // namespace
}  // namespace dorvane
