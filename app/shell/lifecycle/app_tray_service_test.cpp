// The tray's set-up, its failure path where the desktop has none, and the dispatch of its icon and menu.
#include <QFile>
#include <gtest/gtest.h>

#include "shell/lifecycle/app_tray_service.h"
#include "testing/fake_event_tracker.h"
#include "testing/fake_tray_platform.h"
#include "testing/qt_printers.h"
#include "testing/recording_app_log.h"

namespace dorvane {
namespace {

using Event = TrayPlatform::Event;

// The tray keeps references to the three fakes and uses the platform in its destructor, so it is
// declared after them and destroyed before them.
class AppTrayServiceTest : public ::testing::Test {
 protected:
  // Each action appends its own name to `ran`, so a test sees which actions ran and in what order.
  AppTrayService::Actions recording() {
    return {.showWindow = [this] { ran << "show"; },
            .showAbout = [this] { ran << "about"; },
            .exit = [this] { ran << "exit"; }};
  }

  testing::FakeTrayPlatform platform;
  testing::RecordingAppLog log;
  testing::FakeEventTracker tracker;
  AppTrayService tray{platform, log, tracker};
  QStringList ran;
};

TEST_F(AppTrayServiceTest, SetsUpTheIconFromTheResourceWithTheMenu) {
  EXPECT_TRUE(tray.initialize(recording()));
  EXPECT_TRUE(tray.isInitialized());
  EXPECT_EQ(platform.installedTooltip, "Dorvane");
  // A path starting with ":/" names a Qt resource, so this also proves that the image is built
  // into the test program.
  EXPECT_TRUE(QFile::exists(platform.installedIcon)) << platform.installedIcon.toStdString();
  // Stops the test on a wrong size, as the lines below index up to entry 2.
  ASSERT_EQ(platform.installedMenu.size(), 3);
  EXPECT_EQ(platform.installedMenu[0].key, "show_window");
  EXPECT_EQ(platform.installedMenu[0].label, "打开主窗口");
  EXPECT_TRUE(platform.installedMenu[1].isSeparator());
  EXPECT_EQ(platform.installedMenu[2].key, "exit_app");
  EXPECT_EQ(platform.installedMenu[2].label, "退出程序");
  EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(AppTrayServiceTest, DispatchesIconEventsAndMenuEntries) {
  struct Case {
    std::function<void(testing::FakeTrayPlatform&)> act;
    QStringList ran;
    int popUps;
  };
  const Case cases[] = {
      {[](auto& p) { p.press(Event::leftPressed); }, {"show"}, 0},
      {[](auto& p) { p.press(Event::leftReleased); }, {}, 0},
      {[](auto& p) { p.press(Event::rightPressed); }, {}, 1},
      {[](auto& p) { p.press(Event::rightReleased); }, {}, 0},
      {[](auto& p) { p.click("show_window"); }, {"show"}, 0},
      {[](auto& p) { p.click("exit_app"); }, {"exit"}, 0},
      {[](auto& p) { p.click("about"); }, {"about"}, 0},
      {[](auto& p) { p.click("nothing"); }, {}, 0},
  };
  ASSERT_TRUE(tray.initialize(recording()));
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i++);
    // All cases share one tray, so the records are reset each time. Otherwise the "show" of the
    // first case would still be there when the release after it expects nothing.
    ran.clear();
    platform.menuPopUps = 0;
    c.act(platform);
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(platform.menuPopUps, c.popUps);
  }
  // Absent actions do nothing.
  ASSERT_TRUE(tray.initialize({}));
  ran.clear();
  // The call above left the icon installed and replaced the actions with empty functions. Calling
  // an empty std::function would throw, so this covers the check made before an action is run.
  platform.click("exit_app");
  platform.press(Event::leftPressed);
  EXPECT_TRUE(ran.isEmpty());
}

TEST_F(AppTrayServiceTest, ASecondInitializeOnlyReplacesTheActions) {
  ASSERT_TRUE(tray.initialize(recording()));
  QStringList other;
  ASSERT_TRUE(tray.initialize({.showWindow = [&other] { other << "show2"; }, .showAbout = nullptr, .exit = nullptr}));
  // Still one installation after two calls, yet the click below reaches the new action and not the
  // recorded ones.
  EXPECT_EQ(platform.installs, 1);
  platform.click("show_window");
  EXPECT_EQ(other, QStringList{"show2"});
  EXPECT_TRUE(ran.isEmpty());
}

TEST_F(AppTrayServiceTest, NoTrayIsLoggedAndTrackedAndALaterInitializeTriesAgain) {
  platform.available = false;
  EXPECT_FALSE(tray.initialize(recording()));
  EXPECT_FALSE(tray.isInitialized());
  // The part after the colon is the text of the exception thrown by the fake platform; the tracked
  // message below is that text without the prefix.
  EXPECT_TRUE(log.contains("ERROR 系统托盘初始化失败: 系统托盘不可用"));
  ASSERT_EQ(tracker.exceptions.size(), 1u);
  EXPECT_EQ(tracker.exceptions[0].level, "错误");
  EXPECT_EQ(tracker.exceptions[0].message, "系统托盘不可用");
  EXPECT_EQ(tracker.exceptions[0].type, "系统托盘初始化失败");
  platform.available = true;
  EXPECT_TRUE(tray.initialize(recording()));
  // The fake counts attempts, so the failed one and the successful one make 2.
  EXPECT_EQ(platform.installs, 2);
}

TEST_F(AppTrayServiceTest, DisposeRemovesTheIconOnce) {
  ASSERT_TRUE(tray.initialize(recording()));
  tray.dispose();
  EXPECT_FALSE(platform.shown);
  EXPECT_FALSE(tray.isInitialized());
  // After the removal a click must no longer reach the actions, although the tray object still
  // exists.
  platform.click("exit_app");
  EXPECT_TRUE(ran.isEmpty());
  // A repeated call has to return early, as does the one the destructor makes afterwards.
  tray.dispose();
}

}  // namespace
}  // namespace dorvane
