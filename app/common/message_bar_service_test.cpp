/*
 * Drives the message bar on a virtual clock, so time passes only when a test advances it and a
 * change can be pinned to the millisecond. The first two tests read the service's state directly;
 * the last one hands it to the QML MessageBar and reads the rendered items.
 */
#include "common/message_bar_service.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using std::chrono::milliseconds;

TEST(MessageBarServiceTest, ShowsForItsDurationThenTheNextInTurn) {
  testing::VirtualClock clock;
  MessageBarService bar(clock);
  QSignalSpy shown(&bar, &MessageBarService::messageShown);
  bar.show(QStringLiteral("第一条"));
  bar.show(QStringLiteral("第二条"), milliseconds(1000));
  EXPECT_TRUE(bar.isShowing());
  EXPECT_EQ(bar.text(), QStringLiteral("第一条"));
  // The message on show has already left the queue, so only the second one counts.
  EXPECT_EQ(bar.waitingCount(), 1);
  // The default is 4000 ms: the first message is still up at 3999 and gives way at 4000.
  clock.advance(milliseconds(3999));
  EXPECT_EQ(bar.text(), QStringLiteral("第一条"));
  clock.advance(milliseconds(1));
  EXPECT_EQ(bar.text(), QStringLiteral("第二条"));
  // The second message's 1000 ms count from when it appeared, not from when it was asked for.
  clock.advance(milliseconds(1000));
  EXPECT_FALSE(bar.isShowing());
  EXPECT_EQ(bar.text(), QString());
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[1][0].toString(), QStringLiteral("第二条"));
}

TEST(MessageBarServiceTest, HidingTheCurrentMessageLetsANewOneShowAtOnce) {
  testing::VirtualClock clock;
  MessageBarService bar(clock);
  bar.show(QStringLiteral("旧消息"));
  clock.advance(milliseconds(3000));
  // Hidden 1000 ms early with nothing waiting, so the next show starts at once.
  bar.hideCurrent();
  bar.show(QStringLiteral("登录已过期，请重新登录"));
  EXPECT_EQ(bar.text(), QStringLiteral("登录已过期，请重新登录"));
  clock.advance(milliseconds(3999));  // a full 4 s of its own
  EXPECT_TRUE(bar.isShowing());
  clock.advance(milliseconds(1));
  EXPECT_FALSE(bar.isShowing());

  bar.show(QStringLiteral("甲"));
  bar.show(QStringLiteral("乙"));
  bar.clear();
  EXPECT_FALSE(bar.isShowing());
  EXPECT_EQ(bar.waitingCount(), 0);
  // The timer must stop with the message, not run on for an empty bar.
  EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST(MessageBarRenderTest, ShowsTheCurrentMessage) {
  testing::VirtualClock clock;
  MessageBarService bar(clock);
  bar.show(QStringLiteral("登录已过期，请重新登录"));
  // Made after the bar, so it is destroyed first and the QML never outlives the service it reads.
  auto screen = testing::RenderedScreen::loadQml(
      "import QtQuick\nimport Dorvane\nItem { MessageBar { service: messageBarService } }",
      {.size = {720, 240}, .contextObjects = {{QStringLiteral("messageBarService"), &bar}}});
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->text(QStringLiteral("messageBarText")), QStringLiteral("登录已过期，请重新登录"));
  EXPECT_TRUE(screen->property(QStringLiteral("messageBar"), "visible").toBool());
  screen->save(QStringLiteral("common"), QStringLiteral("message_bar"));
  clock.advance(milliseconds(4000));
  ASSERT_TRUE(screen->waitForFrame());
  EXPECT_FALSE(screen->property(QStringLiteral("messageBar"), "visible").toBool());
}

}  // namespace
}  // namespace dorvane
