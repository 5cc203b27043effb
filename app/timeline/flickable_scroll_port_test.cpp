#include "timeline/flickable_scroll_port.h"

#include <QQuickItem>
#include <gtest/gtest.h>

#include "testing/rendered_screen.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::RenderedScreen;

// A plain Flickable 300 high over 3,000 of content: the port's offsets are its contentY.
constexpr char kFlickable[] = R"(
import QtQuick
Flickable {
    width: 400; height: 300
    contentWidth: 400; contentHeight: 3000
}
)";

// Runs the event loop until the port's movement has ended.
bool moved(const FlickableScrollPort& port) {
  return testing::waitUntil([&] { return !port.isMoving(); }, 5s);
}

TEST(FlickableScrollPortTest, AMovementStartsWhereTheListStandsAfterAnotherHasEnded) {
  auto screen = RenderedScreen::loadQml(kFlickable, {.size = QSize(400, 300)});
  ASSERT_TRUE(screen->isReady());
  QQuickItem* flickable = qobject_cast<QQuickItem*>(screen->root());
  FlickableScrollPort port;
  port.attach(flickable);
  port.animateTo(1500, 60ms);
  ASSERT_TRUE(moved(port));
  ASSERT_EQ(port.offset(), 1500);
  // The reader takes the list back to the top; the next movement is aimed lower.
  flickable->setProperty("contentY", 0);
  int strayMoves = 0;
  QObject::connect(&port, &FlickableScrollPort::scrolled, [&] {
    if (!port.isMoving()) ++strayMoves;
  });
  port.animateTo(2500, 60ms);
  EXPECT_EQ(port.offset(), 0) << "the list jumped before the movement began";
  ASSERT_TRUE(moved(port));
  EXPECT_EQ(port.offset(), 2500);
  EXPECT_EQ(strayMoves, 0) << "moves that were not the movement's own steps, taken for the reader's";
}

TEST(FlickableScrollPortTest, AMovementEndsWithinTheContentThatShrankMeanwhile) {
  auto screen = RenderedScreen::loadQml(kFlickable, {.size = QSize(400, 300)});
  ASSERT_TRUE(screen->isReady());
  QQuickItem* flickable = qobject_cast<QQuickItem*>(screen->root());
  FlickableScrollPort port;
  port.attach(flickable);
  port.animateTo(port.maxExtent(), 200ms);
  ASSERT_TRUE(port.isMoving());
  // Rows measured shorter than they were estimated: the end comes up while the list moves towards it.
  flickable->setProperty("contentHeight", 1000);
  ASSERT_TRUE(moved(port));
  EXPECT_EQ(port.maxExtent(), 700);
  EXPECT_EQ(port.offset(), 700) << "the list ended past its content, showing nothing";
}

}  // namespace
}  // namespace dorvane
