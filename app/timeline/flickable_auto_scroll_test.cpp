#include "timeline/flickable_auto_scroll.h"

#include <QQuickItem>
#include <gtest/gtest.h>

#include "testing/rendered_screen.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::RenderedScreen;

// A list shaped like the chat timeline: a header above its first row (so its contentY starts below zero) and
// rows that grow by far more than the follow distance at once, as a tool call with its approval card does.
constexpr char kList[] = R"(
import QtQuick
import Dorvane
ListView {
    id: list
    width: 400; height: 300
    model: ListModel { id: rows }
    function grow(count) { for (let i = 0; i < count; ++i) rows.append({}) }
    Component.onCompleted: grow(20)
    header: Item { width: 1; height: 40 }
    delegate: Rectangle { width: 400; height: 50; color: index % 2 ? "#EEE" : "#CCC" }
    FlickableAutoScroll { id: follower; flickable: list }
    function follow() { follower.scrollToBottom() }
}
)";

double distanceToEnd(QObject* list) {
  const double end = list->property("originY").toDouble() + list->property("contentHeight").toDouble() -
                     list->property("height").toDouble();
  return end - list->property("contentY").toDouble();
}

TEST(FlickableAutoScrollTest, FollowsGrowthOnlyForAReaderAtTheEnd) {
  struct Case {
    const char* name;
    bool atEnd;  // where the reader left the list before it grew
    bool growsWhileMoving;  // more is added once the movement towards the end has begun
    bool follows;
  };
  for (const Case& c : {Case{"at the end", true, false, true}, Case{"scrolled up", false, false, false},
                        Case{"at the end, growing on", true, true, true}}) {
    SCOPED_TRACE(c.name);
    auto screen = RenderedScreen::loadQml(kList, {.size = QSize(400, 300)});
    ASSERT_TRUE(screen->isReady());
    QObject* list = screen->root();
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    ASSERT_TRUE(screen->waitForFrame());
    if (!c.atEnd) {
      QMetaObject::invokeMethod(list, "positionViewAtBeginning");
      ASSERT_TRUE(screen->waitForFrame());
    }
    const double before = list->property("contentY").toDouble();
    QMetaObject::invokeMethod(list, "grow", Q_ARG(QVariant, 10));  // 500 px more
    ASSERT_TRUE(screen->waitForFrame());
    ASSERT_GT(distanceToEnd(list), 120);
    QMetaObject::invokeMethod(list, "follow");
    if (c.growsWhileMoving) {
      ASSERT_TRUE(testing::waitUntil([&] {
        screen->waitForFrame();
        return list->property("contentY").toDouble() != before;
      }));
      QMetaObject::invokeMethod(list, "grow", Q_ARG(QVariant, 10));
    }
    if (c.follows) {
      EXPECT_TRUE(testing::waitUntil([&] {
        screen->waitForFrame();
        return distanceToEnd(list) < 1;
      })) << "left " << distanceToEnd(list) << " px above the end";
    } else {
      for (int i = 0; i < 5; ++i) screen->waitForFrame();
      EXPECT_EQ(list->property("contentY").toDouble(), before) << "a reader who scrolled up is not pulled down";
    }
  }
}

}  // namespace
}  // namespace dorvane
