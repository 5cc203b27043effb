// The root window with an application root: the progress indicator while starting, the bootstrap view, the
// login screen, the main navigation screen with its update views, the title-bar slot above the page, and the message bar;
// each saved under screens/shell.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "shell/navigation/title_bar_controller.h"
#include "testing/app_root_harness.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::RenderedScreen;

// Each test loads the window around the root that SetUp() built, then starts the root. Tests
// process events first, so that queued changes are applied, and then wait for a frame before
// checking or saving the picture. Harness gates and the harness clock hold a state still long
// enough to look at it.
class AppRootWindowTest : public ::testing::Test, public testing::AppRootHarness {
 protected:
  // The root and the window's messageBar property are meant to use the same bar, so the pointer is
  // set before makeRoot() builds the root.
  void SetUp() override {
    messageBar = &bar;
    makeRoot();
  }
  // The window gets plain pointers to objects the fixture owns. A test keeps the returned screen
  // in a local, so the window is gone before the root, the bar and the title bar are destroyed.
  std::unique_ptr<RenderedScreen> show() {
    return RenderedScreen::load(QStringLiteral("RootWindow"),
                                {.size = {1440, 800},
                                 .properties = {{QStringLiteral("appRoot"), QVariant::fromValue(root.get())},
                                                {QStringLiteral("messageBar"), QVariant::fromValue(&bar)},
                                                {QStringLiteral("titleBar"), QVariant::fromValue(&titleBar)}}});
  }
  // A missing item counts as not visible, so EXPECT_FALSE passes both for a hidden item and for
  // one that was never created. With several matches only the first counts. isVisible() is also
  // false when a parent is hidden, but it ignores opacity.
  bool visible(RenderedScreen& screen, const char* name) {
    const QList<QObject*> found = screen.findAll(QString::fromUtf8(name));
    auto* item = found.isEmpty() ? nullptr : qobject_cast<QQuickItem*>(found.first());
    return item && item->isVisible();
  }
  // Writes straight into the preference values, so it has to run before start() for the root to
  // come up in the main view instead of the login screen.
  void storeStoredLogin() {
    auto& v = preferences.values;
    v.insert("user_storage_version", "202606221024");
    v.insert("is_logged_in", true);
    v.insert("token", "t");
    v.insert("token_type", "Bearer");
  }

  // Runs on the harness clock, so a test ends a message's display time by advancing the clock
  // instead of sleeping.
  MessageBarService bar{harness.clock};
  TitleBarController titleBar{port, mainScreen.navigation, QStringLiteral("本地")};
};

TEST_F(AppRootWindowTest, StartsThenShowsTheLoginScreenUnderTheTitleBarSlot) {
  backend.hold("fetchWechatQRCode");
  // With the gate closed start() stays unfinished, which keeps the spinner up for the checks and
  // the saved picture.
  startupGate.close();
  auto screen = show();
  ASSERT_TRUE(screen->isReady());
  // RunningTask leaves the test free to inspect the window while start() is suspended; the result
  // is collected by wait() after the gate opens.
  testing::RunningTask<void> starting(root->start());
  screen->waitForFrame();
  EXPECT_TRUE(visible(*screen, "homeSpinner"));
  QQuickItem* slot = screen->item("titleBarSlot");
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->height(), 32);
  EXPECT_EQ(slot->width(), 1440);
  // The page area begins exactly where the 32-pixel slot ends, so the two neither overlap nor
  // leave a gap.
  EXPECT_EQ(screen->item("chromeBody")->y(), 32);
  EXPECT_FALSE(screen->save("shell", "home_checking").isEmpty());

  startupGate.open();
  ASSERT_TRUE(starting.wait().finished);
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_FALSE(visible(*screen, "homeSpinner"));
  EXPECT_TRUE(visible(*screen, "loginScreen"));
  // The login screen's notices reach the message bar.
  screen->click("loginButton");
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_TRUE(visible(*screen, "messageBar"));
  EXPECT_EQ(screen->text("messageBarText"), u"请输入手机号和验证码");
  EXPECT_FALSE(screen->save("shell", "home_login_with_message").isEmpty());
  harness.clock.advance(4s);
  screen->waitForFrame();
  EXPECT_FALSE(visible(*screen, "messageBar"));
  // The held request is let go while the window still exists, and the events after it give its
  // continuation a chance to run before teardown.
  backend.release("fetchWechatQRCode");
  testing::processEvents();
}

TEST_F(AppRootWindowTest, RuntimesNotReadyShowTheBootstrapView) {
  runtimesReady = false;
  // start() finishes below although this gate is still closed, so it does not wait for the
  // preparation; opening the gate later is what moves the window on to the login screen.
  bootstrapGate.close();
  auto screen = show();
  ASSERT_TRUE(testing::runTask(root->start()).finished);
  testing::processEvents();
  screen->waitForFrame();
  ASSERT_EQ(root->home(), AppRoot::Home::Bootstrap);
  EXPECT_TRUE(visible(*screen, "runtimeBootstrapView"));
  EXPECT_EQ(screen->text("bootstrapTitle"), u"环境准备中");
  EXPECT_FALSE(screen->save("shell", "home_bootstrap").isEmpty());
  bootstrapGate.open();
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_TRUE(visible(*screen, "loginScreen"));
}

TEST_F(AppRootWindowTest, MainViewIsTheNavigationScreenAndRunsTheUpdateCheck) {
  storeStoredLogin();
  auto screen = show();
  ASSERT_TRUE(testing::runTask(root->start()).finished);
  testing::processEvents();
  screen->waitForFrame();
  ASSERT_EQ(root->home(), AppRoot::Home::Main);
  ASSERT_NE(root->mainView(), nullptr);
  EXPECT_TRUE(visible(*screen, "mainNavigationScreen"));
  EXPECT_TRUE(visible(*screen, "sidebarLoader"));
  EXPECT_TRUE(visible(*screen, "chatWorkspace"));
  EXPECT_TRUE(visible(*screen, "appWindowTitleBar"));
  EXPECT_EQ(screen->text("titleBarName"), u"Dorvane");
  EXPECT_FALSE(screen->save("shell", "main_navigation").isEmpty());

  // Keeps the update check pending so that its overlay stays up while waitUntil() looks for it.
  updates.checkGate.close();
  root->mainView()->checkForUpdates();
  EXPECT_TRUE(testing::waitUntil([&] { return visible(*screen, "updateCheckOverlay"); }, 5s));
  // The count covers the whole test so far, so a further check recorded during start() would make
  // it 2 and fail.
  EXPECT_EQ(tracker.eventsNamed("vellomir_app_update_check").size(), 1u);
  updates.checkGate.open();
  testing::processEvents();

  // The expired-login notice over the login screen that replaces the main view.
  testing::RunningTask<void> expired(root->handleUnauthorized());
  // handleUnauthorized() waits on the harness clock, so it is started first and the clock is then
  // moved by the full wait.
  harness.clock.advance(AppRoot::kDraftFlushWait);
  ASSERT_TRUE(expired.wait().finished);
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_TRUE(visible(*screen, "loginScreen"));
  EXPECT_EQ(screen->text("messageBarText"), u"登录已过期，请重新登录");
  EXPECT_FALSE(screen->save("shell", "home_login_expired").isEmpty());
}

TEST_F(AppRootWindowTest, PagesPushedAboveTheFaceCloseOnAnExpiredLogin) {
  storeStoredLogin();
  auto screen = show();
  ASSERT_TRUE(testing::runTask(root->start()).finished);
  testing::processEvents();
  QObject* window = screen->window();
  // Built with the window's own engine, because the page it creates joins the window's item tree.
  QQmlComponent page(qmlEngine(window));
  page.setData("import QtQuick\nRectangle { objectName: \"pushedPage\"; color: \"#eef\" }", QUrl());
  QVariant pushed;
  // QML functions with untyped parameters are invoked through QVariant for each argument and the
  // result; other types would not match the signature and the call would return false.
  ASSERT_TRUE(QMetaObject::invokeMethod(window, "pushPage", Q_RETURN_ARG(QVariant, pushed),
                                        Q_ARG(QVariant, QVariant::fromValue(&page)), Q_ARG(QVariant, QVariantMap())));
  screen->waitForFrame();
  EXPECT_TRUE(visible(*screen, "pushedPage"));
  // The home face is the bottom entry of the stack, so one pushed page gives depth 2, and closing
  // the pages above it leaves 1.
  EXPECT_EQ(screen->property("pageStack", "depth").toInt(), 2);
  QMetaObject::invokeMethod(window, "closeAllAbovePages");
  testing::processEvents();
  EXPECT_EQ(screen->property("pageStack", "depth").toInt(), 1);
}

// A page pushed with a transition time changes over that time but is drawn where it ends from the start (no
// slide, no fade); closePage closes only the topmost page, and only for an item inside it.
TEST_F(AppRootWindowTest, PagesChangeWithoutAVisibleTransition) {
  storeStoredLogin();
  auto screen = show();
  ASSERT_TRUE(testing::runTask(root->start()).finished);
  testing::processEvents();
  QObject* window = screen->window();
  QQmlComponent page(qmlEngine(window));
  page.setData("import QtQuick\nRectangle { objectName: \"timedPage\"; color: \"#eef\" }", QUrl());
  // Both rounds use the same window: 150 ms must leave the stack busy right after the push, 0 ms
  // must not.
  for (const int transitionMs : {150, 0}) {
    SCOPED_TRACE(transitionMs);
    QVariant pushed;
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "pushPageWithTransition", Q_RETURN_ARG(QVariant, pushed),
                                          Q_ARG(QVariant, QVariant::fromValue(&page)), Q_ARG(QVariant, QVariantMap()),
                                          Q_ARG(QVariant, transitionMs)));
    auto* chrome = pushed.value<QQuickItem*>();
    ASSERT_NE(chrome, nullptr);
    EXPECT_EQ(screen->property("pageStack", "busy").toBool(), transitionMs > 0);
    // Position and opacity are checked at once and the position again after a frame, so a slide
    // that starts late is caught too.
    EXPECT_EQ(chrome->x(), 0);
    EXPECT_EQ(chrome->opacity(), 1);
    screen->waitForFrame();
    EXPECT_EQ(chrome->x(), 0);
    EXPECT_TRUE(testing::waitUntil([&] { return !screen->property("pageStack", "busy").toBool(); }));
    QQuickItem* inside = screen->item("timedPage");
    QVariant closed;
    QMetaObject::invokeMethod(window, "closePage", Q_RETURN_ARG(QVariant, closed),
                              Q_ARG(QVariant, QVariant::fromValue(screen->item("homeFace"))), Q_ARG(QVariant, 0));
    EXPECT_FALSE(closed.toBool());  // the face below is no page to close
    QMetaObject::invokeMethod(window, "closePage", Q_RETURN_ARG(QVariant, closed),
                              Q_ARG(QVariant, QVariant::fromValue(inside)), Q_ARG(QVariant, transitionMs));
    EXPECT_TRUE(closed.toBool());
    // The depth drops as soon as the close is accepted, even while a 150 ms transition is still
    // running.
    EXPECT_EQ(screen->property("pageStack", "depth").toInt(), 1);
    // The next round expects an idle stack right after its 0 ms push, so this round's closing
    // transition has to end first.
    EXPECT_TRUE(testing::waitUntil([&] { return !screen->property("pageStack", "busy").toBool(); }));
  }
}

}  // namespace
}  // namespace dorvane
