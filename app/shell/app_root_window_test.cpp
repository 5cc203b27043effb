// The root window with an application root: the progress indicator while the login is checked, the login
// screen, the main view with its update views, and the message bar; each saved under screens/shell.
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "common/fake_frame_scheduler.h"
#include "common/message_bar_service.h"
#include "shell/app_root.h"
#include "testing/fake_backend.h"
#include "testing/fake_engine_control.h"
#include "testing/fake_event_tracker.h"
#include "testing/fake_model_token_service.h"
#include "testing/fake_preferences.h"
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

class AppRootWindowTest : public ::testing::Test {
 protected:
  std::unique_ptr<RenderedScreen> show() {
    auto screen = RenderedScreen::load(QStringLiteral("RootWindow"),
                                       {.size = {1440, 800},
                                        .properties = {{QStringLiteral("appRoot"), QVariant::fromValue(&root)},
                                                       {QStringLiteral("messageBar"), QVariant::fromValue(&messages)}}});
    root.setFrameScheduler(&frames);
    return screen;
  }
  bool visible(RenderedScreen& screen, const char* name) {
    const QList<QObject*> found = screen.findAll(QString::fromUtf8(name));
    auto* item = found.isEmpty() ? nullptr : qobject_cast<QQuickItem*>(found.first());
    return item && item->isVisible();
  }
  void storeLogin() {
    auto& v = preferences.values;
    v.insert(QStringLiteral("user_storage_version"), QStringLiteral("202606221024"));
    v.insert(QStringLiteral("is_logged_in"), true);
    v.insert(QStringLiteral("token"), QStringLiteral("t"));
    v.insert(QStringLiteral("token_type"), QStringLiteral("Bearer"));
  }

  testing::FakeBackend backend;
  testing::FakeEventTracker tracker;
  testing::RecordingAppLog log;
  testing::FakePreferences preferences;
  testing::FakeModelTokenService tokens;
  testing::FakeEngineControl engine;
  testing::FakeUpdateService updates;
  testing::VirtualClock clock;
  FakeFrameScheduler frames;
  MessageBarService messages{clock};
  testing::TaskGate health;
  AppRoot root{{.backend = backend,
                .tracker = tracker,
                .log = log,
                .preferences = preferences,
                .tokens = tokens,
                .engine = engine,
                .updates = updates,
                .clock = clock,
                .ensurePreferencesHealthy = [this]() { return health.pass(); },
                .openUrl = [](QUrl) -> QCoro::Task<bool> { co_return true; },
                .showMessage = [this](const QString& text,
                                      std::chrono::milliseconds duration) { messages.show(text, duration); },
                .hideMessage = [this] { messages.hideCurrent(); },
                .exitApp = [] {}},
               QStringLiteral("/home/user/.vellomir"),
               QStringLiteral("1.0.0")};
};

TEST_F(AppRootWindowTest, ChecksThenShowsTheLoginScreenWithItsMessages) {
  backend.hold(QStringLiteral("fetchWechatQRCode"));
  health.close();
  auto screen = show();
  ASSERT_TRUE(screen->isReady());
  testing::RunningTask<void> starting(root.start());
  screen->waitForFrame();
  EXPECT_TRUE(visible(*screen, "homeSpinner"));
  EXPECT_FALSE(screen->save(QStringLiteral("shell"), QStringLiteral("home_checking")).isEmpty());

  health.open();
  ASSERT_TRUE(starting.wait().finished);
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_FALSE(visible(*screen, "homeSpinner"));
  EXPECT_TRUE(visible(*screen, "loginScreen"));
  // The login screen's notices reach the message bar.
  screen->click(QStringLiteral("loginButton"));
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_TRUE(visible(*screen, "messageBar"));
  EXPECT_EQ(screen->text("messageBarText"), u"请输入手机号和验证码");
  EXPECT_FALSE(screen->save(QStringLiteral("shell"), QStringLiteral("home_login_with_message")).isEmpty());
  clock.advance(4s);
  screen->waitForFrame();
  EXPECT_FALSE(visible(*screen, "messageBar"));
  backend.release(QStringLiteral("fetchWechatQRCode"));
  testing::processEvents();
}

TEST_F(AppRootWindowTest, MainViewShowsTheVersionAndOpensTheUpdateCheck) {
  storeLogin();
  auto screen = show();
  ASSERT_TRUE(testing::runTask(root.start()).finished);
  testing::processEvents();
  screen->waitForFrame();
  ASSERT_EQ(root.home(), AppRoot::Home::Main);
  EXPECT_TRUE(visible(*screen, "mainPlaceholder"));
  EXPECT_EQ(screen->text("mainVersion"), u"当前版本：v1.0.0");
  EXPECT_EQ(screen->text("checkUpdateButton"), u"检查更新");
  EXPECT_FALSE(screen->save(QStringLiteral("shell"), QStringLiteral("main_placeholder")).isEmpty());

  updates.checkGate.close();
  screen->click(QStringLiteral("checkUpdateButton"));
  EXPECT_TRUE(testing::waitUntil([&] { return visible(*screen, "updateCheckOverlay"); }, 5s));
  EXPECT_EQ(tracker.eventsNamed(QStringLiteral("vellomir_app_update_check")).size(), 1u);
  updates.checkGate.open();
  testing::processEvents();

  // The expired-login notice over the login screen that replaces the main view.
  ASSERT_TRUE(testing::runTask(root.handleUnauthorized()).finished);
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_TRUE(visible(*screen, "loginScreen"));
  EXPECT_EQ(screen->text("messageBarText"), u"登录已过期，请重新登录");
  EXPECT_FALSE(screen->save(QStringLiteral("shell"), QStringLiteral("home_login_expired")).isEmpty());
}

}  // namespace
}  // namespace dorvane
