/*
 * Loads the RootWindow screen at 1440 by 800, checks that the object named rootWindow is the
 * window itself, and expects saving it to give a non-empty result.
 */
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "testing/rendered_screen.h"

namespace dorvane {
namespace {

TEST(RootWindowTest, OpensAndIsSaved) {
  auto screen = testing::RenderedScreen::load(QStringLiteral("RootWindow"), {.size = {1440, 800}});
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->find(QStringLiteral("rootWindow")), screen->window());
  EXPECT_EQ(screen->window()->title(), QStringLiteral("Dorvane"));
  EXPECT_FALSE(screen->save(QStringLiteral("shell"), QStringLiteral("root_window")).isEmpty());
}

}  // namespace
}  // namespace dorvane
