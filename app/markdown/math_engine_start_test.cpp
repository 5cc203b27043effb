#include "markdown/math_engine_start.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "testing/task_runner.h"

namespace dorvane {
namespace {

// The formula engine starts after the window's first frame, in a turn of its own, and once.
TEST(MathEngineStartTest, StartsOnceAfterTheFirstFrame) {
  QQuickWindow window;
  window.resize(200, 100);
  int starts = 0;
  MathEngineStart start(window, [&starts] { ++starts; });
  QCoreApplication::processEvents();
  EXPECT_EQ(starts, 0) << "nothing drawn yet";
  window.show();
  ASSERT_TRUE(testing::waitUntil([&] { return starts > 0; }));
  EXPECT_EQ(starts, 1);
  window.contentItem()->setProperty("opacity", 0.5);
  window.update();
  int frames = 0;
  QObject::connect(&window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
  ASSERT_TRUE(testing::waitUntil([&] { return frames > 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(starts, 1);
}

}  // namespace
}  // namespace dorvane
