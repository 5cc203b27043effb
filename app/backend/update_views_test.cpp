// The flows of the three update views and of their host, without a screen.
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "backend/update_notifier.h"
#include "backend/update_views_host.h"
#include "common/fake_frame_scheduler.h"
#include "testing/fake_event_tracker.h"
#include "testing/fake_update_service.h"
#include "testing/recording_app_log.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::updateTo;

// Common ground for the controller tests: a real notifier over fakes, with no view attached. The
// tests play the view's part themselves by calling entranceFinished, exitFinished or presentFrame.
class UpdateViewsTest : public ::testing::Test {
 protected:
  // Leaves the notifier with the state of a finished check; forced marks a found update as
  // mandatory. The result stays set in the service for later checks too.
  void check(UpdateCheckResult result, bool forced = false) {
    service.checkResult = std::move(result);
    ASSERT_TRUE(runTask(notifier.checkForUpdate(forced)).finished);
  }
  // Each controller or host gets its own callback, but all of them count in the same exits. The
  // callback refers to the fixture and must not outlive it.
  UpdateViewsHost::ExitForUpdate exitCallback() {
    return [this]() -> QCoro::Task<void> {
      ++exits;
      co_return;
    };
  }
  // A downloaded file in a private folder, as the service leaves one.
  QString downloadedFile() {
    // The file needs a folder of its own because dropping a download removes the folder as well;
    // placed directly in tmp, it would take the whole temporary directory with it.
    const QString folder = tmp.filePath(QStringLiteral("dorvane-update-1"));
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/dorvane.deb"));
    file.open(QIODevice::WriteOnly);
    file.write("installer");
    return file.fileName();
  }

  // Declared first, so it is destroyed last and the files outlive the service and notifier that
  // were given their paths.
  QTemporaryDir tmp;
  testing::VirtualClock clock;
  FakeFrameScheduler frames;
  testing::FakeUpdateService service;
  testing::FakeEventTracker tracker;
  testing::RecordingAppLog log;
  UpdateNotifier notifier{service, tracker, log, [] { return QStringLiteral("1.0.0"); }};
  int exits = 0;
};

// ---- check overlay ---------------------------------------------------------------------------------------------

class CheckOverlayTest : public UpdateViewsTest {
 protected:
  // Built with the fixture, before the test body runs, so a test can still set the check's result
  // or gate: the check waits for entranceFinished.
  UpdateCheckOverlayController overlay{notifier, clock};
  // The spies follow the overlay in the declaration because they connect to it when built. closing
  // asks the view to play its exit, dismissed tells the host to remove it.
  QSignalSpy closing{&overlay, &UpdateCheckOverlayController::closing};
  QSignalSpy dismissed{&overlay, &UpdateCheckOverlayController::dismissed};
};

TEST_F(CheckOverlayTest, ChecksAfterItsEntranceAndClosesThreeSecondsAfterTheAnswer) {
  EXPECT_EQ(overlay.title(), u"正在检测更新...");
  EXPECT_EQ(overlay.message(), u"请稍候...");
  service.checkResult = UpToDate{};
  // Creating the overlay starts no check, so the entrance animation is not disturbed by an early
  // answer.
  EXPECT_TRUE(service.checkedVersions.isEmpty());
  overlay.entranceFinished();
  testing::processEvents();
  EXPECT_EQ(service.checkedVersions.size(), 1);
  EXPECT_EQ(overlay.phase(), UpdateCheckOverlayController::Phase::UpToDate);
  EXPECT_EQ(overlay.title(), u"已是最新版本");
  EXPECT_EQ(overlay.message(), u"当前已是最新版本，无需更新。");

  // Tests both sides of the limit: 2999 ms leaves it open, and one more makes the full 3000 ms and
  // closes it.
  clock.advance(2999ms);
  EXPECT_EQ(closing.count(), 0);
  clock.advance(1ms);
  EXPECT_EQ(closing.count(), 1);
  EXPECT_EQ(dismissed.count(), 0);  // the exit animation plays first
  overlay.exitFinished();
  // A repeated end of the exit animation must not emit dismissed twice, since the host would then
  // close an overlay it has already released.
  overlay.exitFinished();
  EXPECT_EQ(dismissed.count(), 1);
  // A late entrance report after the end starts no second check; the count stays at the one from
  // above.
  overlay.entranceFinished();
  EXPECT_EQ(service.checkedVersions.size(), 1);
}

TEST_F(CheckOverlayTest, ErrorShowsTheCheckErrorThenClosesItself) {
  service.checkResult = UpdateCheckFailed{QStringLiteral("网络连接失败，请检查网络")};
  overlay.entranceFinished();
  testing::processEvents();
  EXPECT_EQ(overlay.phase(), UpdateCheckOverlayController::Phase::Error);
  EXPECT_EQ(overlay.title(), u"检测更新失败");
  // The message is the service's own failure text, unchanged, while the title is fixed for the
  // phase.
  EXPECT_EQ(overlay.message(), u"网络连接失败，请检查网络");
  clock.advance(3s);
  EXPECT_EQ(closing.count(), 1);
}

TEST_F(CheckOverlayTest, FoundUpdateClosesAtOnce) {
  service.checkResult = updateTo("1.1.0");
  overlay.entranceFinished();
  testing::processEvents();
  EXPECT_EQ(closing.count(), 1);
  // A found update has nothing to read here, as the reminder takes over. No timer may stay behind
  // that would close the overlay a second time.
  EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST_F(CheckOverlayTest, CloseIconEndsItEarlyAndOnce) {
  service.checkResult = UpToDate{};
  overlay.entranceFinished();
  testing::processEvents();
  overlay.dismiss();
  overlay.dismiss();
  // Ten seconds go well past the three-second limit, so the count of one also shows that the
  // pending timer does not close it again.
  clock.advance(10s);
  EXPECT_EQ(closing.count(), 1);
  overlay.exitFinished();
  EXPECT_EQ(dismissed.count(), 1);
}

TEST_F(CheckOverlayTest, CheckAlreadyRunningReportsTheCurrentState) {
  service.checkGate.close();
  // Starts a check that stops at the gate. The notifier does not run a second one beside it, so
  // the overlay's own request returns at once, before there is an answer.
  testing::RunningTask<void> running(notifier.checkForUpdate());
  overlay.entranceFinished();
  testing::processEvents();
  // The state holds neither an update nor an error yet, and the overlay reads that as up to date.
  EXPECT_EQ(overlay.phase(), UpdateCheckOverlayController::Phase::UpToDate);
  // The held check must end before the fixture is torn down, since it still uses the notifier and
  // the service.
  service.checkGate.open();
  running.wait();
}

// ---- reminder --------------------------------------------------------------------------------------------------

class ReminderTest : public UpdateViewsTest {
 protected:
  // The check comes first so that the notifier already holds version 1.2.0 when the reminder is
  // built. There is no host here, so dismissing changes the state but leaves the controller alive.
  void SetUp() override {
    check(updateTo("1.2.0"));
    reminder = std::make_unique<UpdateReminderController>(notifier, service, tracker, exitCallback());
  }
  // A pointer and not a plain member, so that a test can destroy the controller in the middle of a
  // download.
  std::unique_ptr<UpdateReminderController> reminder;
};

TEST_F(ReminderTest, FailedDownloadShowsTheErrorAndRetryStartsAgain) {
  ASSERT_EQ(reminder->phase(), UpdateReminderController::Phase::Reminder);
  EXPECT_EQ(reminder->title(), u"发现新版本");
  EXPECT_EQ(reminder->latestVersion(), u"1.2.0");
  // No download result is set yet, so opening this gate later means failure, not a finished file.
  service.downloadGate.close();
  reminder->startUpdate();
  EXPECT_EQ(reminder->phase(), UpdateReminderController::Phase::Downloading);
  EXPECT_EQ(reminder->title(), u"正在下载更新");
  EXPECT_EQ(reminder->statusText(), u"正在下载...");
  EXPECT_EQ(reminder->progressText(), u"0.0%");
  // The service notes each download as its address, a space and a 64-character second value, so
  // this also checks that both come from the found update.
  EXPECT_EQ(service.downloads, QStringList{QStringLiteral("https://downloads.example/dorvane-1.2.0.deb ") + QString(64, u'c')});
  service.status(QStringLiteral("正在下载更新..."));
  service.progress(0.425);
  EXPECT_EQ(reminder->statusText(), u"正在下载更新...");
  EXPECT_EQ(reminder->progressText(), u"42.5%");
  reminder->startUpdate();  // no second download while one runs
  EXPECT_EQ(service.downloads.size(), 1);

  service.downloadGate.open();
  testing::processEvents();
  EXPECT_EQ(reminder->phase(), UpdateReminderController::Phase::Error);
  EXPECT_EQ(reminder->title(), u"更新失败");
  EXPECT_EQ(reminder->errorText(), u"下载失败，请稍后重试");
  // The failure is reported twice: as an event with the stage at which it happened, and as an
  // exception whose type names that stage. Success is sent with neither an error text nor an
  // exception.
  const auto results = tracker.eventsNamed(QStringLiteral("vellomir_app_update_download_result"));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].properties, (nlohmann::ordered_json{{"vellomir_is_success", false},
                                                   {"vellomir_stage", "下载"},
                                                   {"vellomir_fail_reason", "下载失败，请稍后重试"}}));
  ASSERT_EQ(tracker.exceptions.size(), 1u);
  EXPECT_EQ(tracker.exceptions[0].type, u"更新包下载失败");
  EXPECT_EQ(tracker.exceptions[0].message, u"下载失败，请稍后重试");

  // Same controller, now with a file: startUpdate is allowed again from the error phase and goes
  // through download, launch and exit without a further call.
  service.downloadResult = downloadedFile();
  reminder->startUpdate();
  testing::processEvents();
  EXPECT_EQ(service.launches, QStringList{*service.downloadResult});
  EXPECT_EQ(exits, 1);
}

TEST_F(ReminderTest, FailedLaunchShowsItsErrorAndRetryDownloadsAgain) {
  service.downloadResult = downloadedFile();
  service.launchResult = false;
  // Only the launch is held; the download runs through, so one round of events stops exactly in
  // the launching phase.
  service.launchGate.close();
  reminder->startUpdate();
  testing::processEvents();
  EXPECT_EQ(reminder->phase(), UpdateReminderController::Phase::Launching);
  EXPECT_EQ(reminder->title(), u"准备安装");
  service.launchGate.open();
  testing::processEvents();
  EXPECT_EQ(reminder->phase(), UpdateReminderController::Phase::Error);
  EXPECT_EQ(reminder->errorText(), u"启动安装程序失败");
  EXPECT_EQ(exits, 0);
  // The event has the same name as for a failed download; the stage value is what tells the two
  // apart.
  EXPECT_EQ(tracker.eventsNamed(QStringLiteral("vellomir_app_update_download_result")).at(0).properties["vellomir_stage"],
            "安装");
  EXPECT_EQ(tracker.exceptions.at(0).type, u"更新安装启动失败");
  reminder->startUpdate();
  // The retry begins from the download and does not launch the earlier file again. The request is
  // already recorded before any events are processed.
  EXPECT_EQ(service.downloads.size(), 2);
}

TEST_F(ReminderTest, RemovedDuringItsDownloadDropsTheFileAndLaunchesNothing) {
  const QString file = downloadedFile();
  service.downloadResult = file;
  service.downloadGate.close();
  reminder->startUpdate();
  // The download is still waiting at the gate and outlives its controller, so everything after it
  // must cope with the controller being gone.
  reminder.reset();
  service.progress(0.5);  // reports after the view is gone change nothing
  // The download now succeeds with nobody left to install it: the installer is deleted instead of
  // being left on disk.
  service.downloadGate.open();
  testing::processEvents();
  EXPECT_TRUE(service.launches.isEmpty());
  EXPECT_EQ(exits, 0);
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).absolutePath()));
  EXPECT_TRUE(tracker.events.size() == 1);  // only the check's result
}

TEST_F(ReminderTest, LaterHidesTheReminder) {
  reminder->dismiss();
  EXPECT_FALSE(notifier.state().showReminder);
  // Later hides the update but does not forget it, so the found version stays available in the
  // state.
  EXPECT_TRUE(notifier.state().updateInfo);
}

// ---- force dialog ----------------------------------------------------------------------------------------------

class ForceDialogTest : public UpdateViewsTest {
 protected:
  // Does not build the dialog: each test first sets the gates and results it needs and then calls
  // open.
  void SetUp() override { check(updateTo("2.0.0", "1.0.0"), true); }
  std::unique_ptr<ForceUpdateController> open() {
    return std::make_unique<ForceUpdateController>(notifier, service, tracker, frames, exitCallback());
  }
};

TEST_F(ForceDialogTest, DownloadsOnceAfterItsFirstFrame) {
  auto dialog = open();
  EXPECT_EQ(dialog->notice(),
            u"当前版本过低，需更新到 v2.0.0 后才能继续使用（当前 v1.0.0）。下载完成后请确认安装，应用将退出并启动安装程序。");
  EXPECT_EQ(dialog->phase(), ForceUpdateController::Phase::Downloading);
  EXPECT_EQ(dialog->statusText(), u"正在下载更新包...");
  // The first frame has not been presented, so the phase already reads downloading although no
  // request has gone out.
  EXPECT_TRUE(service.downloads.isEmpty());
  // Keeps the download running, so that the calls below meet the downloading phase and not a
  // finished or failed one.
  service.downloadGate.close();
  frames.presentFrame();
  EXPECT_EQ(service.downloads.size(), 1);
  // Later frames must not start it again; the dialog waits for one frame, not for each.
  frames.presentFrames(3);
  EXPECT_EQ(service.downloads.size(), 1);
  service.progress(0.425);
  EXPECT_EQ(dialog->progressText(), u"42.5%");
  dialog->retry();  // offered only in the error phase
  EXPECT_EQ(service.downloads.size(), 1);
  // Lets the held download end while the dialog and the service still exist.
  service.downloadGate.open();
  testing::processEvents();
}

TEST_F(ForceDialogTest, ReadyInstallsAndExits) {
  service.downloadResult = downloadedFile();
  auto dialog = open();
  frames.presentFrame();
  testing::processEvents();
  // The finished file waits in the ready phase; the launch list stays empty until install is
  // called, because installing ends the application.
  EXPECT_EQ(dialog->phase(), ForceUpdateController::Phase::Ready);
  EXPECT_EQ(dialog->title(), u"更新已就绪");
  service.launchGate.close();
  dialog->install();
  EXPECT_EQ(dialog->phase(), ForceUpdateController::Phase::Launching);
  EXPECT_EQ(dialog->title(), u"正在启动安装");
  service.launchGate.open();
  testing::processEvents();
  // The launched path is the one the download returned, and the exit follows only after the launch
  // has succeeded.
  EXPECT_EQ(service.launches, QStringList{*service.downloadResult});
  EXPECT_EQ(exits, 1);
}

TEST_F(ForceDialogTest, FailedDownloadOffersOnlyRetry) {
  auto dialog = open();
  frames.presentFrame();
  testing::processEvents();
  EXPECT_EQ(dialog->phase(), ForceUpdateController::Phase::Error);
  EXPECT_EQ(dialog->errorText(), u"下载失败，请稍后重试");
  // The dialog takes install only with a downloaded file in hand, so a call in the error phase
  // passes without a launch.
  dialog->install();  // no installer: nothing happens
  EXPECT_TRUE(service.launches.isEmpty());
  EXPECT_EQ(tracker.exceptions.at(0).type, u"更新包下载失败");
  service.downloadResult = downloadedFile();
  // A retry starts the download directly; no new frame has to be presented, as the dialog is
  // already on screen.
  dialog->retry();
  testing::processEvents();
  EXPECT_EQ(dialog->phase(), ForceUpdateController::Phase::Ready);
}

TEST_F(ForceDialogTest, RetryAfterAFailedLaunchDownloadsAgain) {
  service.downloadResult = downloadedFile();
  service.launchResult = false;
  auto dialog = open();
  frames.presentFrame();
  testing::processEvents();
  dialog->install();
  testing::processEvents();
  EXPECT_EQ(dialog->phase(), ForceUpdateController::Phase::Error);
  EXPECT_EQ(dialog->errorText(), u"启动安装程序失败");
  EXPECT_EQ(tracker.exceptions.at(0).type, u"更新安装启动失败");
  EXPECT_EQ(exits, 0);
  // The earlier file still exists on disk, yet it is not reused: the count goes to two before
  // events are processed.
  dialog->retry();
  EXPECT_EQ(service.downloads.size(), 2);
  testing::processEvents();
  // launchResult is still false, which does not matter here: nothing is launched before the next
  // install.
  EXPECT_EQ(dialog->phase(), ForceUpdateController::Phase::Ready);
}

TEST_F(ForceDialogTest, ClosedBeforeItsFirstFrameDownloadsNothing) {
  // The request for the first frame must end with the controller; the frame presented next would
  // otherwise reach a destroyed object or start a download without a dialog.
  open().reset();
  frames.presentFrame();
  EXPECT_TRUE(service.downloads.isEmpty());
}

// ---- host ------------------------------------------------------------------------------------------------------

class ViewsHostTest : public UpdateViewsTest {
 protected:
  // Built before any check, so it starts without a reminder or dialog and everything later comes
  // through stateChanged.
  UpdateViewsHost host{notifier, service, tracker, clock, frames, exitCallback()};
};

TEST_F(ViewsHostTest, ShowsTheViewThatTheStateAsksFor) {
  EXPECT_EQ(host.reminder(), nullptr);
  EXPECT_EQ(host.forceDialog(), nullptr);
  check(updateTo("1.1.0"));
  // A QPointer turns null when its object is deleted, so it can show below that the released
  // reminder is really destroyed and not just forgotten by the host.
  QPointer<UpdateReminderController> reminder = host.reminder();
  ASSERT_TRUE(reminder);
  EXPECT_EQ(host.forceDialog(), nullptr);

  check(updateTo("1.1.0"), true);  // the update became mandatory
  EXPECT_EQ(host.reminder(), nullptr);
  ASSERT_NE(host.forceDialog(), nullptr);
  // The host lets go at once but deletes through the event loop, so the reminder can be checked as
  // gone only after this.
  testing::processEvents();
  EXPECT_FALSE(reminder);

  // The failed check keeps the found update and its presentation but clears forced, although true
  // was passed. The host therefore drops the dialog and makes a new reminder, with no phase kept
  // from the first.
  check(UpdateCheckFailed{QStringLiteral("x")}, true);  // forced dropped: the reminder again, from its start
  EXPECT_EQ(host.forceDialog(), nullptr);
  ASSERT_NE(host.reminder(), nullptr);
  EXPECT_EQ(host.reminder()->phase(), UpdateReminderController::Phase::Reminder);

  // The host releases the reminder while its own dismiss is still running; the deferred deletion
  // keeps the object alive until the call returns.
  host.reminder()->dismiss();
  EXPECT_EQ(host.reminder(), nullptr);
}

TEST_F(ViewsHostTest, CheckOverlayOpensOnceAndGoesWhenDismissed) {
  host.openCheckOverlay();
  UpdateCheckOverlayController* overlay = host.checkOverlay();
  ASSERT_NE(overlay, nullptr);
  host.openCheckOverlay();
  EXPECT_EQ(host.checkOverlay(), overlay);
  // The second opening returned before the tracking call, so a repeated menu click is not counted.
  EXPECT_EQ(tracker.eventsNamed(QStringLiteral("vellomir_app_update_check")).size(), 1u);
  overlay->dismiss();
  // dismiss alone only begins the exit; the host lets the overlay go when its end is reported.
  overlay->exitFinished();
  EXPECT_EQ(host.checkOverlay(), nullptr);
  // No events have run since, so the old overlay may still await deletion; the cleared pointer is
  // enough to allow a new one.
  host.openCheckOverlay();
  EXPECT_NE(host.checkOverlay(), nullptr);
}

}  // namespace
}  // namespace dorvane
