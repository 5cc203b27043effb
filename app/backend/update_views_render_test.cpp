// The three update views drawn in every phase, as the main screen's layer shows them; each saved as a PNG under
// screens/backend.
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "backend/update_notifier.h"
#include "backend/update_views_host.h"
#include "common/fake_frame_scheduler.h"
#include "testing/fake_event_tracker.h"
#include "testing/fake_update_service.h"
#include "testing/qt_printers.h"
#include "testing/recording_app_log.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::RenderedScreen;
using testing::updateTo;

const QString kScreensFolder = QStringLiteral("backend");

// Runs the real notifier and host against fake services, with gates that hold an operation open
// long enough to draw its phase. The clock and the frame scheduler are driven by hand, while the
// QML animations run in real time; hence the mix of advance, presentFrame and waitUntil.
class UpdateViewsRenderTest : public ::testing::Test {
 protected:
  // The returned screen refers to the fixture's host, so it must stay local to the test: it is
  // then destroyed before the host is.
  std::unique_ptr<RenderedScreen> show() {
    auto screen = RenderedScreen::load(QStringLiteral("UpdateViewsLayer"),
                                       {.size = {1280, 800},
                                        .properties = {{QStringLiteral("host"), QVariant::fromValue(&host)}}});
    screen->window()->setColor(QColor(QStringLiteral("#F4F6FA")));
    screen->waitForFrame();
    return screen;
  }
  // Runs a whole check to its end, so the host has already followed the new state on return. It
  // must return void for ASSERT_TRUE, and a failure there leaves this helper but not the calling
  // test.
  void check(UpdateCheckResult result, bool forced = false) {
    service.checkResult = std::move(result);
    ASSERT_TRUE(testing::runTask(notifier.checkForUpdate(forced)).finished);
  }
  // An absent item and a hidden one both give false, so a false answer does not show that a view
  // was unloaded; tests that need that use findAll. With several matches only the first counts.
  bool visible(RenderedScreen& screen, const char* name) {
    const QList<QObject*> found = screen.findAll(QString::fromUtf8(name));
    if (found.isEmpty()) return false;
    auto* item = qobject_cast<QQuickItem*>(found.first());
    return item && item->isVisible();
  }
  // Waits until a card's entrance has played.
  void settle(RenderedScreen& screen, const char* card) {
    // The limit is real time, since the virtual clock does not drive the entrance. A card not yet
    // loaded counts as unfinished instead of failing at once.
    EXPECT_TRUE(testing::waitUntil([&] {
      const QList<QObject*> found = screen.findAll(QString::fromUtf8(card));
      return !found.isEmpty() && found.first()->property("progress").toReal() >= 1.0;
    }, 5s));
    screen.waitForFrame();
  }
  // The extra frame lets the latest property changes reach the picture. An empty path from save
  // means no file was written.
  void save(RenderedScreen& screen, const char* name) {
    screen.waitForFrame();
    EXPECT_FALSE(screen.save(kScreensFolder, QString::fromUtf8(name)).isEmpty());
  }

  testing::VirtualClock clock;
  FakeFrameScheduler frames;
  testing::FakeUpdateService service;
  testing::FakeEventTracker tracker;
  testing::RecordingAppLog log;
  // Holds references to the fakes above it, so it must be declared after them; members are built
  // in this order and destroyed in reverse.
  UpdateNotifier notifier{service, tracker, log, [] { return QStringLiteral("1.0.0"); }};
  int exits = 0;
  // Declared last because it uses nearly all the members above and follows the notifier from its
  // constructor on. The callback counts exits instead of ending the test process.
  UpdateViewsHost host{notifier, service, tracker, clock, frames, [this]() -> QCoro::Task<void> {
                         ++exits;
                         co_return;
                       }};
};

TEST_F(UpdateViewsRenderTest, CheckOverlayInEachPhase) {
  auto screen = show();
  // Closed before the overlay opens: the check starts when the entrance ends, and with an open
  // gate the checking phase could pass before it is saved.
  service.checkGate.close();
  host.openCheckOverlay();
  settle(*screen, "updateCheckOverlay");
  EXPECT_EQ(screen->text("checkTitle"), u"正在检测更新...");
  EXPECT_EQ(screen->text("checkMessage"), u"请稍候...");
  EXPECT_TRUE(visible(*screen, "checkSpinner"));
  EXPECT_TRUE(visible(*screen, "checkClose"));
  save(*screen, "update_check_checking");

  // The waiting check resumes in the event loop, so the new phase needs processEvents first and
  // then a frame to be drawn.
  service.checkGate.open();
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_EQ(screen->text("checkTitle"), u"已是最新版本");
  EXPECT_EQ(screen->text("checkMessage"), u"当前已是最新版本，无需更新。");
  EXPECT_FALSE(visible(*screen, "checkSpinner"));
  save(*screen, "update_check_up_to_date");

  // Three seconds later it plays its exit and the host removes it.
  clock.advance(3s);
  // The three seconds are virtual but the exit animation is not, so the host's pointer turns null
  // only after some real time.
  EXPECT_TRUE(testing::waitUntil([&] { return host.checkOverlay() == nullptr; }, 5s));
  // The pointer is null before the view is gone; the event loop finishes the unloading.
  testing::processEvents();
  EXPECT_TRUE(screen->findAll(QStringLiteral("updateCheckOverlay")).isEmpty());

  // The host made no overlay while one was shown; with the first gone, this opening gets a new
  // controller that checks again. The gate is still open, so the failure arrives without a
  // checking phase to wait for.
  service.checkResult = UpdateCheckFailed{QStringLiteral("网络连接失败，请检查网络")};
  host.openCheckOverlay();
  settle(*screen, "updateCheckOverlay");
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_EQ(screen->text("checkTitle"), u"检测更新失败");
  EXPECT_EQ(screen->text("checkMessage"), u"网络连接失败，请检查网络");
  save(*screen, "update_check_error");
  // The clock is not advanced here, so the closing comes from the click and not from the
  // three-second timer.
  screen->click(QStringLiteral("checkClose"));
  EXPECT_TRUE(testing::waitUntil([&] { return host.checkOverlay() == nullptr; }, 5s));
}

TEST_F(UpdateViewsRenderTest, ReminderInEachPhase) {
  auto screen = show();
  // No call to the host is needed: the finished check changes the notifier's state and the host
  // makes the reminder from it.
  check(updateTo("1.2.0"));
  settle(*screen, "updateReminderOverlay");
  EXPECT_EQ(screen->text("reminderTitle"), u"发现新版本");
  EXPECT_EQ(screen->text("reminderVersion"), u"v1.2.0");
  EXPECT_EQ(screen->text("reminderLater"), u"稍后提醒");
  EXPECT_EQ(screen->text("reminderUpdate"), u"立即更新");
  EXPECT_TRUE(visible(*screen, "reminderClose"));
  save(*screen, "update_reminder");

  // Holds the download before any progress is reported, the one moment at which the bar has no
  // known length.
  service.downloadGate.close();
  screen->click(QStringLiteral("reminderUpdate"));
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_EQ(screen->text("reminderTitle"), u"正在下载更新");
  EXPECT_EQ(screen->text("reminderStatus"), u"正在下载...");
  EXPECT_EQ(screen->text("reminderPercent"), u"0.0%");
  // The text already reads 0.0% while the bar is indeterminate; the first progress report below
  // ends that.
  EXPECT_TRUE(screen->property("reminderProgress", "indeterminate").toBool());
  EXPECT_FALSE(visible(*screen, "reminderClose"));  // no control while it downloads
  EXPECT_FALSE(visible(*screen, "reminderUpdate"));
  save(*screen, "update_reminder_downloading_unknown_length");

  service.status(QStringLiteral("正在下载更新..."));
  // A fraction, not a percentage: 0.425 is shown as 42.5%, with one decimal.
  service.progress(0.425);
  screen->waitForFrame();
  EXPECT_EQ(screen->text("reminderStatus"), u"正在下载更新...");
  EXPECT_EQ(screen->text("reminderPercent"), u"42.5%");
  EXPECT_FALSE(screen->property("reminderProgress", "indeterminate").toBool());
  save(*screen, "update_reminder_downloading");

  // The launch follows a finished download without another click, so its gate and result must be
  // set before the download gate opens; otherwise the launching phase would be over before the
  // frame is taken.
  service.launchGate.close();
  service.launchResult = false;
  service.downloadResult = QStringLiteral("/nonexistent/dorvane-1.2.0.deb");
  service.downloadGate.open();
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_EQ(screen->text("reminderTitle"), u"准备安装");
  EXPECT_TRUE(visible(*screen, "reminderSpinner"));
  save(*screen, "update_reminder_launching");

  // Releases the launch with the false result set above, which leads to the error phase and not to
  // an exit.
  service.launchGate.open();
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_EQ(screen->text("reminderTitle"), u"更新失败");
  EXPECT_EQ(screen->text("reminderError"), u"启动安装程序失败");
  EXPECT_EQ(screen->text("reminderDismiss"), u"关闭");
  EXPECT_EQ(screen->text("reminderRetry"), u"重试");
  save(*screen, "update_reminder_launch_failed");

  // With no file the retry fails in the download, so the launch result, still false, plays no
  // part. The download gate stayed open, and one round of events reaches the error.
  service.downloadResult.reset();
  screen->click(QStringLiteral("reminderRetry"));
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_EQ(screen->text("reminderError"), u"下载失败，请稍后重试");
  save(*screen, "update_reminder_download_failed");

  screen->click(QStringLiteral("reminderDismiss"));
  testing::processEvents();
  // Dismissing goes through the notifier: it drops showReminder, and the host removes the
  // controller in answer.
  EXPECT_FALSE(notifier.state().showReminder);
  EXPECT_TRUE(screen->findAll(QStringLiteral("updateReminderOverlay")).isEmpty());
}

TEST_F(UpdateViewsRenderTest, ForceDialogInEachPhaseWithoutAWayToCloseIt) {
  auto screen = show();
  // The second argument is the version the notice names as current; forced makes the host choose
  // the dialog over the reminder.
  check(updateTo("2.0.0", "1.0.0"), true);
  // In time although the dialog already exists, since its download waits for the frame presented
  // below.
  service.downloadGate.close();
  screen->waitForFrame();
  frames.presentFrame();  // the dialog's first frame: its download starts by itself
  testing::processEvents();
  ASSERT_EQ(service.downloads.size(), 1);
  screen->waitForFrame();
  EXPECT_EQ(screen->text("forceTitle"), u"正在下载更新");
  EXPECT_EQ(screen->text("forceNotice"),
            u"当前版本过低，需更新到 v2.0.0 后才能继续使用（当前 v1.0.0）。下载完成后请确认安装，应用将退出并启动安装程序。");
  EXPECT_EQ(screen->text("forceStatus"), u"正在下载更新包...");
  EXPECT_EQ(screen->text("forcePercent"), u"0.0%");
  // These names belong to the controls that close or postpone the other two views. findAll must
  // come back empty: a hidden close control would not be enough.
  for (const char* close : {"checkClose", "reminderClose", "reminderDismiss", "reminderLater"}) {
    EXPECT_TRUE(screen->findAll(QString::fromUtf8(close)).isEmpty()) << close;
  }
  save(*screen, "update_force_downloading_unknown_length");

  // Neither a click beside the card nor Escape closes it.
  QTest::mouseClick(screen->window(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  QTest::keyClick(screen->window(), Qt::Key_Escape);
  testing::processEvents();
  EXPECT_NE(host.forceDialog(), nullptr);
  EXPECT_TRUE(visible(*screen, "forceUpdateDialog"));

  service.status(QStringLiteral("正在下载更新..."));
  service.progress(0.425);
  screen->waitForFrame();
  EXPECT_EQ(screen->text("forcePercent"), u"42.5%");
  save(*screen, "update_force_downloading");

  service.downloadResult = QStringLiteral("/nonexistent/dorvane-2.0.0.deb");
  // Unlike the reminder, the dialog stops once the file is there and waits for the user to
  // confirm, so no launch gate is needed yet.
  service.downloadGate.open();
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_EQ(screen->text("forceTitle"), u"更新已就绪");
  EXPECT_EQ(screen->text("forceReadyText"), u"更新包已下载完成，点击下方按钮将退出应用并开始安装。");
  EXPECT_EQ(screen->text("forceInstall"), u"立即安装并重启");
  save(*screen, "update_force_ready");

  // Closed just before the click, so that the launching phase stays on screen.
  service.launchGate.close();
  service.launchResult = false;
  screen->click(QStringLiteral("forceInstall"));
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_EQ(screen->text("forceTitle"), u"正在启动安装");
  EXPECT_TRUE(visible(*screen, "forceSpinner"));
  save(*screen, "update_force_launching");

  service.launchGate.open();
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_EQ(screen->text("forceTitle"), u"更新失败");
  EXPECT_EQ(screen->text("forceError"), u"启动安装程序失败");
  EXPECT_EQ(screen->text("forceRetry"), u"重试");
  // After a failed launch the file is not offered again; the way on is a retry, which downloads
  // anew.
  EXPECT_FALSE(visible(*screen, "forceInstall"));
  save(*screen, "update_force_error");

  // The download result is still set and both gates are open, so the retry goes back to ready and
  // the second install succeeds. The count of one also shows that the failed launch did not exit.
  service.launchResult = true;
  screen->click(QStringLiteral("forceRetry"));
  testing::processEvents();
  screen->click(QStringLiteral("forceInstall"));
  testing::processEvents();
  EXPECT_EQ(exits, 1);
}

}  // namespace
}  // namespace dorvane
