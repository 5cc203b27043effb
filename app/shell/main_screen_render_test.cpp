// The main screen drawn offscreen in each state that matters, each saved as a PNG under screens/shell: the title
// bar, the main navigation wide and narrow, the sidebar, the user menu and login button, and the shared dialogs.
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "account/feedback/feedback_dialogs.h"
#include "account/orders/order_dialogs.h"
#include "automation/workflow/workflow_editor_state.h"
#include "automation/workflow_screen/workflow_page.h"
#include "automation/workflow_screen/workflow_screen_controller.h"
#include "cases/dialog/case_dialogs.h"
#include "chat/core/chat_session_summary.h"
#include "common/fake_window_port.h"
#include "common/uncaught_errors.h"
#include "shell/navigation/title_bar_controller.h"
#include "testing/main_screen_harness.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"
#include "testing/warning_capture.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::MainScreenHarness;
using testing::RenderedScreen;
using testing::summaryOf;

// The folder name save() passes on with each PNG, which keeps the pictures of this program
// together.
const QString kFolder = u"shell"_s;

// Looks through the objects that carry the name, since several can share one as the history rows
// do, and answers true at the first visible item. A name that matches nothing gives false, so an
// EXPECT_FALSE on it passes for an item that was never created as well as for a hidden one.
// isVisible() takes the parents into account but not opacity, so a fully faded item still counts
// as shown.
bool shown(RenderedScreen& screen, const QString& name) {
  const QList<QObject*> found = screen.findAll(name);
  for (QObject* object : found) {
    auto* item = qobject_cast<QQuickItem*>(object);
    // findAll returns plain QObjects; one that is not an item casts to null and is skipped.
    if (item && item->isVisible()) return true;
  }
  return false;
}

void save(RenderedScreen& screen, const char* name) {
  // The pointer of an earlier click would otherwise leave a hover background behind.
  QQuickWindow* window = screen.window();
  // Two pixels in from the bottom right corner is still inside the window, so the window gets the
  // move and can drop the hover state.
  QTest::mouseMove(window, QPoint(window->width() - 2, window->height() - 2));
  screen.waitForFrame();
  screen.waitForFrame();
  // An empty result from the screen's save is treated as a failed write and fails the test,
  // without stopping it.
  EXPECT_FALSE(screen.save(kFolder, QString::fromUtf8(name)).isEmpty());
}

// ---- title bar ------------------------------------------------------------------------------------------------

class TitleBarRenderTest : public ::testing::Test {
 protected:
  // The QML gets the controller as a pointer, so the controller has to outlive the returned
  // screen. The tests declare the controller first and the screen second, and locals are destroyed
  // in reverse order.
  std::unique_ptr<RenderedScreen> show(TitleBarController& controller) {
    auto screen = RenderedScreen::load(u"AppWindowTitleBar"_s,
                                       {.size = {720, 32}, .properties = {{u"controller"_s, QVariant::fromValue(&controller)}}});
    screen->waitForFrame();
    return screen;
  }
  // The window and the navigation state are fixture members, so they outlive the controller and
  // the screen in the test body. A test that needs a special starting state changes them before it
  // constructs the controller.
  FakeWindowPort window;
  NavigationState navigation;
};

TEST_F(TitleBarRenderTest, TestEnvironmentLabel) {
  // The label goes in with a blank on either side and is expected back trimmed and in brackets: "
  // 测试 " is drawn as 【测试】.
  TitleBarController controller(window, navigation, u" 测试 "_s);
  auto screen = show(controller);
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->text(u"titleBarEnvironment"_s), u"【测试】");
  EXPECT_EQ(screen->item(u"titleBarButtonSlot"_s)->width(), 78);
  EXPECT_FALSE(shown(*screen, u"sidebarExpandButton"_s));
  save(*screen, "title_bar_test_label");
}

TEST_F(TitleBarRenderTest, FullScreenHasNoButtonSlot) {
  // Set before the controller is constructed, because the controller has to report full screen
  // from the start, without a signal having been sent.
  window.fullScreenState = true;
  TitleBarController controller(window, navigation, QString());
  auto screen = show(controller);
  ASSERT_TRUE(screen->isReady());
  EXPECT_TRUE(controller.fullScreen());
  EXPECT_FALSE(shown(*screen, u"titleBarButtonSlot"_s));
  EXPECT_FALSE(shown(*screen, u"titleBarEnvironment"_s));
  // With no room kept for the window buttons, the logo has to start 8 pixels from the left edge of
  // the scene.
  EXPECT_EQ(screen->item(u"titleBarLogo"_s)->mapToScene({0, 0}).x(), 8);
  save(*screen, "title_bar_full_screen");
  // The flag changes before the signal goes out, so that a handler that reads the window state
  // back finds the new value. Changing the flag alone would tell the controller nothing.
  window.fullScreenState = false;
  emit window.leftFullScreen();
  screen->waitForFrame();
  EXPECT_TRUE(shown(*screen, u"titleBarButtonSlot"_s));
}

TEST_F(TitleBarRenderTest, ExpandButtonWhileTheSidebarIsHidden) {
  // The first argument says the system collapsed the sidebar, the second whether it is visible.
  // This is the state a narrow window leaves behind.
  navigation.setSidebar(true, false);
  TitleBarController controller(window, navigation, u"测试"_s);
  auto screen = show(controller);
  ASSERT_TRUE(screen->isReady());
  ASSERT_TRUE(shown(*screen, u"sidebarExpandButton"_s));
  EXPECT_GT(screen->item(u"sidebarExpandLeading"_s)->x(), screen->item(u"titleBarEnvironment"_s)->mapToScene({0, 0}).x());
  save(*screen, "title_bar_expand_button");
  // The click has to clear both parts of that state: the sidebar comes back, and the mark that the
  // system had collapsed it goes.
  screen->click(u"sidebarExpandButton"_s);
  EXPECT_TRUE(navigation.sidebarVisible());
  EXPECT_FALSE(navigation.sidebarCollapsedBySystem());
}

TEST_F(TitleBarRenderTest, WindowButtonsAndDoubleClick) {
  TitleBarController controller(window, navigation, QString());
  auto screen = show(controller);
  ASSERT_TRUE(screen->isReady());
  screen->click(u"titleBarMinimize"_s);
  screen->click(u"titleBarMaximize"_s);
  // The whole list is compared, so an extra operation or the reverse order fails as well as a
  // missing one.
  EXPECT_EQ(window.operations, (QStringList{u"minimize"_s, u"maximize"_s}));
  // The maximize button was clicked just before, so this second toggle is expected to undo it and
  // leave the window not maximized.
  controller.toggleMaximized();  // what a double click on a free area runs
  EXPECT_FALSE(window.maximizedState);
}

// ---- main navigation ------------------------------------------------------------------------------------------

class MainScreenRenderTest : public ::testing::Test {
 protected:
  // Makes the harness's main screen and then loads the QML on it. What a test stores or sets
  // before calling show(), such as the user, the history or the destination, is therefore in place
  // when the start-up runs. Calling it a second time in one test needs removeScreen() in between,
  // as the submenu test does.
  std::unique_ptr<RenderedScreen> show(QSize size = {1440, 800}) {
    h.make();
    auto screen = RenderedScreen::load(u"MainNavigationScreen"_s,
                                       {.size = size, .properties = {{u"controller"_s, QVariant::fromValue(&h.screen())}}});
    settle(*screen);
    return screen;
  }
  // Runs the frames the width rule and the start-up wait for.
  void settle(RenderedScreen& screen) {
    // Each round steps the harness's frames first and the window second, so what a callback queued
    // with afterFrame changes is drawn in the same round. More than one round leaves room for work
    // that such a callback queues in its turn.
    for (int i = 0; i < 3; ++i) {
      h.frames.presentFrame();
      screen.waitForFrame();
    }
  }
  // Stores a user as JSON, with the points once inside the JSON and once as a value of their own,
  // so the two agree. The name goes in unescaped and before the points are filled in, so it must
  // hold no quotation mark, backslash or percent marker. Call it before show(), so that the
  // start-up finds the user.
  void loggedInUser(bool member, const char* name = "张律师", int points = 128) {
    h.storeUser(QStringLiteral(R"({"data":{"userName":"%1","userPoints":%2}})").arg(QString::fromUtf8(name)).arg(points),
                member, points);
  }

  MainScreenHarness h;
};

TEST_F(MainScreenRenderTest, Wide) {
  loggedInUser(true);
  // The times are counted back from the harness clock and not from the computer's, so the ages do
  // not depend on the day the test runs. 3 * 3600 * 1000 milliseconds are three hours, 2 * 86400 *
  // 1000 are two days.
  h.setHistory({{u"s-1"_s, u"买卖合同违约金调整"_s, h.clock.now().toMSecsSinceEpoch() - 3 * 3600 * 1000},
                {u"s-2"_s, u"劳动仲裁时效"_s, h.clock.now().toMSecsSinceEpoch() - 2 * 86400 * 1000}});
  auto screen = show();
  ASSERT_TRUE(screen->isReady());
  EXPECT_TRUE(shown(*screen, u"sidebar"_s));
  EXPECT_EQ(screen->text(u"userName"_s), u"张律师");
  EXPECT_EQ(screen->text(u"userMemberState"_s), u"会员用户");
  // The badge is for users without membership; UserMenuOfANonMemberSigned checks the opposite
  // case.
  EXPECT_FALSE(shown(*screen, u"subscribeBadge"_s));
  EXPECT_EQ(screen->findAll(u"historyRow"_s).size(), 2);
  save(*screen, "main_navigation_wide");
}

TEST_F(MainScreenRenderTest, NarrowHidesTheSidebar) {
  loggedInUser(false);
  // At 800 pixels the first width reported is already a narrow one, which queues the collapse for
  // after a frame. The settle() inside show() runs it, so the state can be checked straight away.
  auto screen = show({800, 640});
  ASSERT_TRUE(screen->isReady());
  EXPECT_FALSE(h.navigation.sidebarVisible());
  // The mark tells this collapse from one the user made; without it a window that grows wide again
  // would leave the sidebar hidden.
  EXPECT_TRUE(h.navigation.sidebarCollapsedBySystem());
  EXPECT_FALSE(shown(*screen, u"sidebar"_s));
  save(*screen, "main_navigation_narrow");
}

TEST_F(MainScreenRenderTest, WebDestinationOverTheKeptScreens) {
  loggedInUser(true);
  auto screen = show();
  ASSERT_TRUE(screen->isReady());
  // Goes through the sidebar entry instead of setting the destination directly, so the entry, the
  // navigation state and the page are checked as one chain.
  screen->click(u"navEntry4"_s);
  settle(*screen);
  EXPECT_EQ(h.navigation.currentNavigation(), NavigationItem::legalSearch);
  EXPECT_FALSE(shown(*screen, u"keptScreens"_s));
  // Without the web services (and WebEngine) the page stays before its web view, under the loading veil.
  EXPECT_EQ(screen->property(u"webDestination"_s, "url").toString(), u"https://web.example/legal-home");
  EXPECT_TRUE(shown(*screen, u"embeddedWebLoadingVeil"_s));
  EXPECT_TRUE(screen->property(u"navEntry4"_s, "selected").toBool());
  save(*screen, "main_navigation_web");
}

TEST_F(MainScreenRenderTest, WorkflowDestinationShowsTheKeptEditor) {
  loggedInUser(true);
  // Does the work of show() by hand, because the workflow page needs the made screen as its parent
  // and has to be attached before the QML loads. Calling show() here would make the screen a
  // second time.
  h.make();
  auto* page = new WorkflowPage({.picker = h.folders,
                                 .messages = h.messageBar,
                                 .tracker = h.tracker,
                                 .log = h.log,
                                 .preferences = h.prefs.preferences(),
                                 .engine = h.engine,
                                 .clock = h.clock},
                                &h.screen());
  // Attached before the QML is loaded below, so the editor exists as a kept screen from the first
  // frame, although another destination is showing.
  h.screen().setWorkflowScreen(page->screen());
  auto screen = RenderedScreen::load(u"MainNavigationScreen"_s,
                                     {.size = {1440, 800}, .properties = {{u"controller"_s, QVariant::fromValue(&h.screen())}}});
  ASSERT_TRUE(screen->isReady());
  settle(*screen);
  EXPECT_FALSE(shown(*screen, u"workflowScreen"_s));
  // Kept hidden, the page holds no keyboard focus (the canvas's keys would delete nodes).
  QQuickItem* focused = screen->window()->activeFocusItem();
  QQuickItem* pageItem = screen->item(u"workflowPage"_s);
  ASSERT_NE(pageItem, nullptr);
  // No focused item at all passes; the page itself or an item inside it fails. The item is printed
  // to show where the focus went.
  EXPECT_FALSE(focused && (focused == pageItem || pageItem->isAncestorOf(focused))) << focused;
  h.navigation.setCurrentNavigation(NavigationItem::workflow);
  settle(*screen);
  ASSERT_TRUE(shown(*screen, u"workflowScreen"_s));
  EXPECT_EQ(screen->text(u"workflowTitle"_s), u"工作流编辑器"_s);
  // Kept while another destination shows: the selection is still there on return.
  page->state().setSelectedNodeIds({u"a"_s});
  // Goes away to another kept destination and back, so a page rebuilt on return would have lost
  // the selection and fail the check below.
  h.navigation.setCurrentNavigation(NavigationItem::chat);
  settle(*screen);
  EXPECT_FALSE(shown(*screen, u"workflowScreen"_s));
  h.navigation.setCurrentNavigation(NavigationItem::workflow);
  settle(*screen);
  EXPECT_EQ(page->state().selectedNodeIds(), QStringList{u"a"_s});
  save(*screen, "main_navigation_workflow");
}

TEST_F(MainScreenRenderTest, SidebarRowStatuses) {
  loggedInUser(true);
  const qint64 now = h.clock.now().toMSecsSinceEpoch();
  // One row for each look: the open conversation, one still streaming, one completed, one failed,
  // and one with an empty title from 26 hours ago, which is more than a day back.
  h.setHistory({{u"s-1"_s, u"租赁合同审查"_s, now - 10 * 60 * 1000},
                {u"s-2"_s, u"正在起草的起诉状"_s, now},
                {u"s-3"_s, u"已完成的检索"_s, now},
                {u"s-4"_s, u"失败的分析"_s, now},
                {u"s-5"_s, u""_s, now - 26 * 3600 * 1000}});
  // The summaries are matched to the history rows by session id, and each status has to bring out
  // its own badge: loading for s-2, unread for s-3 and error for s-4. s-1 and s-5 get no summary.
  h.summaries.upsert(summaryOf(u"s-2"_s, ChatSidebarStatus::streaming, 0));
  h.summaries.upsert(summaryOf(u"s-3"_s, ChatSidebarStatus::completed, 2));
  h.summaries.upsert(summaryOf(u"s-4"_s, ChatSidebarStatus::failed, 1));
  h.navigation.setCurrentNavigation(NavigationItem::chat);
  // With s-1 open its row carries the selection, so the navigation entry for chat must not look
  // selected at the same time.
  h.chat.setSessionKey(u"s-1"_s);
  auto screen = show({1200, 800});
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->findAll(u"historyRow"_s).size(), 5);
  EXPECT_TRUE(shown(*screen, u"badgeLoading"_s));
  EXPECT_TRUE(shown(*screen, u"badgeUnread"_s));
  EXPECT_TRUE(shown(*screen, u"badgeError"_s));
  EXPECT_FALSE(screen->property(u"navEntry1"_s, "selected").toBool()) << "the open conversation's row is selected";
  // value() gives null for an index past the end instead of asserting, so a list with too few rows
  // fails at the next line and does not crash.
  QObject* hovered = screen->findAll(u"historyRow"_s).value(2);
  ASSERT_NE(hovered, nullptr);
  // Hover is forced through a property because a real one would be lost: save() moves the pointer
  // into the corner before it takes the picture.
  hovered->setProperty("forceHover", true);
  save(*screen, "sidebar_row_statuses");
  EXPECT_TRUE(shown(*screen, u"rowRename"_s));
}

TEST_F(MainScreenRenderTest, SidebarAddFirstCase) {
  loggedInUser(true);
  auto screen = show({1200, 800});
  ASSERT_TRUE(screen->isReady());
  EXPECT_TRUE(shown(*screen, u"addFirstCaseRow"_s));
  EXPECT_EQ(screen->text(u"addFirstCaseLabel"_s), u"案件");
  EXPECT_FALSE(shown(*screen, u"historySection"_s)) << "no history: no title";
  save(*screen, "sidebar_add_first_case");
  // Set before the click, so that the case dialog the click asks for has a created case to answer
  // with. The click is then expected to end in the case chat.
  h.createdCaseId = u"case_1"_s;
  screen->click(u"addFirstCaseButton"_s);
  EXPECT_EQ(h.caseDialogs, 1);
  EXPECT_EQ(h.navigation.currentNavigation(), NavigationItem::caseChat);
}

TEST_F(MainScreenRenderTest, SidebarSubmenuDownAndUp) {
  loggedInUser(true);
  // The tasks destination belongs to submenu item 12, so both that item and the entry that holds
  // the submenu have to look selected.
  h.navigation.setCurrentNavigation(NavigationItem::tasks);
  {
    // The inner block destroys this screen before removeScreen() takes away the controller its QML
    // was given.
    auto screen = show({1200, 800});
    ASSERT_TRUE(screen->isReady());
    // Calls the QML function directly, so the submenu opens without depending on where the pointer
    // is.
    QMetaObject::invokeMethod(screen->find(u"expertSkillsEntry"_s), "openSubmenu");
    screen->waitForFrame();
    QQuickItem* entry = screen->item(u"expertSkillsEntry"_s);
    QQuickItem* item = screen->item(u"submenuItem7"_s);
    ASSERT_NE(item, nullptr);
    // Item 7 has to lie 4 pixels below the top edge of the entry, give or take one; a submenu
    // opening upward would put it elsewhere.
    EXPECT_NEAR(item->mapToScene({0, 0}).y(), entry->mapToScene({0, 0}).y() + 4, 1) << "opens downward";
    EXPECT_TRUE(screen->property(u"submenuItem12"_s, "selected").toBool());
    EXPECT_TRUE(screen->property(u"expertSkillsEntry"_s, "selected").toBool());
    save(*screen, "sidebar_submenu_down");
    screen->click(u"submenuItem8"_s);
    EXPECT_EQ(h.navigation.currentNavigation(), NavigationItem::skillStore);
  }
  h.removeScreen();
  // The same width with a height of 480 instead of 800 leaves too little room below the entry, so
  // the submenu has to turn upward, and even its item 12 ends above the entry.
  auto screen = show({1200, 480});
  ASSERT_TRUE(screen->isReady());
  QMetaObject::invokeMethod(screen->find(u"expertSkillsEntry"_s), "openSubmenu");
  screen->waitForFrame();
  QQuickItem* entry = screen->item(u"expertSkillsEntry"_s);
  QQuickItem* last = screen->item(u"submenuItem12"_s);
  ASSERT_NE(last, nullptr);
  EXPECT_LT(last->mapToScene({0, 0}).y(), entry->mapToScene({0, 0}).y()) << "opens upward";
  save(*screen, "sidebar_submenu_up");
}

// ---- user menu ------------------------------------------------------------------------------------------------

TEST_F(MainScreenRenderTest, UserMenuOfAMember) {
  loggedInUser(true);
  h.backend.answerData(u"getUserInfo"_s, nlohmann::ordered_json::object());
  // Held until the end of the test, so no answer from the backend can replace the stored points
  // while the menu is examined: the 128 below is the number loggedInUser() stored.
  h.backend.hold(u"getUserInfo"_s);
  auto screen = show({1200, 800});
  ASSERT_TRUE(screen->isReady());
  screen->click(u"userMenuAnchor"_s);
  screen->waitForFrame();
  EXPECT_TRUE(h.menu().menuOpen());
  EXPECT_EQ(screen->text(u"pointsValue"_s), u"128");
  EXPECT_TRUE(shown(*screen, u"signInButton"_s));
  save(*screen, "user_menu_member");
  // Lets a request that is still held finish before the fixture goes down.
  h.backend.release(u"getUserInfo"_s);
}

TEST_F(MainScreenRenderTest, UserMenuFeedbackOpensTheFeedbackDialogWithoutAConversation) {
  loggedInUser(true);
  h.backend.hold(u"getUserInfo"_s);
  auto screen = show({1200, 800});
  ASSERT_TRUE(screen->isReady());
  FeedbackDialogs* feedback = h.dialogs().feedbackDialogs();
  ASSERT_NE(feedback, nullptr);
  FeedbackController* opened = nullptr;
  // The dialog is announced by a signal and not returned by openFeedback(), so the controller is
  // caught here. The connection has to exist before the call.
  QObject::connect(feedback, &FeedbackDialogs::dialogRequested, [&](FeedbackController* dialog) { opened = dialog; });
  h.menu().openFeedback();
  screen->waitForFrame();
  ASSERT_NE(opened, nullptr);
  // No session id, an empty folder and empty text together show that the dialog was opened from
  // the menu and took nothing over from a conversation.
  EXPECT_EQ(opened->request().sessionId, std::nullopt) << "the menu names no conversation";
  EXPECT_EQ(opened->request().workspaceDir, QString());
  EXPECT_EQ(opened->content(), QString());
  EXPECT_TRUE(shown(*screen, u"feedbackSubmit"_s));
  EXPECT_EQ(feedback->openDialogs(), 1);
  screen->click(u"feedbackCloseButton"_s);
  // The controller side closes first and the view follows, so the count is awaited and one more
  // frame is drawn before the view is looked for.
  ASSERT_TRUE(testing::waitUntil([&] { return feedback->openDialogs() == 0; }));
  screen->waitForFrame();
  // Uses findAll and not shown(), because the objects have to be gone; a dialog that was merely
  // hidden would satisfy shown() being false.
  EXPECT_TRUE(screen->findAll(u"feedbackSubmit"_s).isEmpty()) << "the view went with the dialog";
  h.backend.release(u"getUserInfo"_s);
}

TEST_F(MainScreenRenderTest, UserMenuOfANonMemberSigned) {
  loggedInUser(false, "王小明", 6);
  // The sign-in state is answered with the string "1", which has to be read as signed today.
  h.backend.answerData(u"post:/pointsTask/today/signInfo"_s, {{"isSign", "1"}});
  h.backend.hold(u"getUserInfo"_s);
  auto screen = show({1200, 800});
  ASSERT_TRUE(screen->isReady());
  EXPECT_TRUE(shown(*screen, u"subscribeBadge"_s));
  EXPECT_EQ(screen->text(u"userMemberState"_s), u"免费用户");
  save(*screen, "user_menu_non_member_anchor");
  h.menu().openMenu();
  // The result is not tested here: if the wait runs out, the check of the signed label below
  // fails.
  testing::waitUntil([&] { return h.menu().signedToday(); });
  screen->waitForFrame();
  EXPECT_TRUE(shown(*screen, u"signedToday"_s));
  EXPECT_EQ(screen->text(u"signedToday"_s), u"已签到");
  save(*screen, "user_menu_non_member_signed");
  h.backend.release(u"getUserInfo"_s);
}

TEST_F(MainScreenRenderTest, UserMenuBonusAndLoggingOut) {
  loggedInUser(true, "张律师", 20);
  h.backend.answerData(u"post:/vellomir/digitalUser/signIn"_s, {{"addPointeNum", 5}});
  // Holding the user info keeps the backend's own points from arriving while the bonus is on show,
  // so the total below comes from the stored points and the bonus: 20 + 5 = 25.
  h.backend.hold(u"getUserInfo"_s);
  auto screen = show({1200, 800});
  ASSERT_TRUE(screen->isReady());
  h.menu().openMenu();
  testing::RunningTask<void> signIn(h.menu().signIn());
  testing::waitUntil([&] { return h.menu().pointsBonus() == 5; });
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"pointsBonus"_s), u"+5");
  EXPECT_EQ(screen->text(u"pointsValue"_s), u"25");
  save(*screen, "user_menu_bonus");
  // Released before the wait, so that a sign-in still waiting for the user info can come to its
  // end.
  h.backend.release(u"getUserInfo"_s);
  signIn.wait();

  h.menu().openMenu();
  // Held before the logout starts, which freezes it halfway so that its progress text can be seen.
  h.backend.hold(u"post:/digitalUser/logOut"_s);
  testing::RunningTask<void> logout(h.menu().logout());
  h.menu().openMenu();  // the menu closes while logging out; shown again to see the row
  screen->waitForFrame();
  bool found = false;
  // The menu has been opened more than once and several objects may carry this name, so one of
  // them showing the progress text is enough.
  for (QObject* object : screen->findAll(u"menuLogout"_s))
    found = found || object->property("label").toString() == u"退出中...";
  EXPECT_TRUE(found);
  save(*screen, "user_menu_logging_out");
  h.clock.advance(60ms);
  // The logout waits for this answer, so the release has to come before the wait below.
  h.backend.release(u"post:/digitalUser/logOut"_s);
  logout.wait();
}

TEST_F(MainScreenRenderTest, LoginButton) {
  // An empty user record stands for nobody being logged in, which brings up the login button.
  h.storeUser(u""_s, false, 0);
  auto screen = show({1200, 800});
  ASSERT_TRUE(screen->isReady());
  EXPECT_TRUE(shown(*screen, u"loginButton"_s));
  EXPECT_EQ(screen->text(u"loginButtonText"_s), u"登录");
  save(*screen, "login_button");
  screen->click(u"loginButton"_s);
  // The harness has to count exactly one logout for a click on the login button.
  EXPECT_EQ(h.logouts, 1);
}

// ---- dialogs --------------------------------------------------------------------------------------------------

TEST_F(MainScreenRenderTest, Confirmations) {
  loggedInUser(true);
  auto screen = show({1200, 800});
  ASSERT_TRUE(screen->isReady());
  // The two rows for the case task differ in their count: with 0 the message leaves the number
  // out, with 3 it names the three conversations that would be deleted too. The PNG name also
  // labels the round in a failure message.
  const struct {
    ShellDialogs::Confirm kind;
    int count;
    const char* png;
    QString title;
    QString message;
  } cases[] = {
      {ShellDialogs::SessionDelete, 0, "confirm_session_delete", u"确定删除此会话？"_s,
       u"删除后，这条会话记录将无法找回，确定删除此会话？"_s},
      {ShellDialogs::CaseTaskDelete, 0, "confirm_case_task_delete_0", u"删除案件任务"_s,
       u"移除案件任务后无法恢复，确认移除？"_s},
      {ShellDialogs::CaseTaskDelete, 3, "confirm_case_task_delete_3", u"删除案件任务"_s,
       u"该案件任务下有3个会话，移除案件任务后这些会话将被同时删除且无法恢复，确认移除？"_s},
      {ShellDialogs::Replay, 0, "confirm_replay", u"重放当前对话"_s,
       u"将从第一条消息开始重放当前历史。重放只影响展示，不会重新发送消息或执行工具。"_s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.png);
    // The question stays open as a running task until a button answers it. It lives for one round,
    // so each question is answered before the next is asked.
    testing::RunningTask<bool> asked(h.dialogs().confirm(c.kind, c.count));
    screen->waitForFrame();
    EXPECT_EQ(screen->text(u"confirmTitle"_s), c.title);
    EXPECT_EQ(screen->text(u"confirmMessage"_s), c.message);
    save(*screen, c.png);
    screen->click(u"confirmAccept"_s);
    // The wait is limited to five seconds, so a dialog that does not answer fails the test and
    // does not hang it.
    ASSERT_TRUE(asked.wait(5s).finished);
    EXPECT_TRUE(asked.outcome().value());
  }
  testing::RunningTask<bool> cancelled(h.dialogs().confirm(ShellDialogs::SessionDelete));
  screen->waitForFrame();
  // Closing has to answer false; a question left without an answer would keep its caller waiting.
  screen->click(u"confirmClose"_s);
  ASSERT_TRUE(cancelled.wait(5s).finished);
  EXPECT_FALSE(cancelled.outcome().value());
}

// A dialog's answer nobody waits for (the dialogs settle their waiters when they go).
template <typename T>
QCoro::Task<void> answerIgnored(QCoro::Task<T> asked) {
  // The task is taken by value, so it lives in this coroutine's own frame for as long as the
  // coroutine runs detached. It is moved because a QCoro task cannot be copied.
  co_await std::move(asked);
}

// Quitting takes the window, and with it the dialog host and the dialog it shows, down: the dialog goes with them
// without a script error, whichever it is.
TEST_F(MainScreenRenderTest, QuittingWithADialogOpenLeavesNoScriptError) {
  // One way to open a dialog: a label for failure messages, the object name to look for in the
  // QML, and the call that opens it.
  struct Case {
    const char* dialog;
    QString dialogObject;
    std::function<void(MainScreenHarness&)> open;
  };
  // Dialogs whose call returns a task are started detached through answerIgnored, since no one
  // here answers them; the others are opened by a plain call.
  const Case cases[] = {
      {"order", u"orderDialog"_s, [](MainScreenHarness& h) { h.dialogs().orderDialogs()->showOrderDialog(); }},
      {"points", u"pointsDialog"_s, [](MainScreenHarness& h) { h.dialogs().orderDialogs()->showPointsDialog(); }},
      {"case form", u"caseDialog"_s,
       [](MainScreenHarness& h) { startDetached(answerIgnored(h.dialogs().caseDialogs()->show())); }},
      {"confirmation", u"confirmDialog"_s,
       [](MainScreenHarness& h) { startDetached(answerIgnored(h.dialogs().confirm(ShellDialogs::SessionDelete))); }},
      {"points notice", u"serviceTipDialog"_s,
       [](MainScreenHarness& h) {
         startDetached(answerIgnored(h.dialogs().serviceTip(ShellDialogs::MemberInsufficientPoints)));
       }},
      {"rename", u"renameDialog"_s,
       [](MainScreenHarness& h) { startDetached(answerIgnored(h.dialogs().rename(u"甲"_s))); }},
      {"feedback", u"feedbackDialog"_s, [](MainScreenHarness& h) { h.menu().openFeedback(); }},
      {"contact", u"contactDialog"_s, [](MainScreenHarness& h) { h.menu().openContact(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    // A harness of its own for each round, so no dialog or state from the previous round is left
    // when the next window goes down.
    MainScreenHarness harness;
    harness.make();
    auto screen = RenderedScreen::load(
        u"MainNavigationScreen"_s,
        {.size = {1200, 800}, .properties = {{u"controller"_s, QVariant::fromValue(&harness.screen())}}});
    ASSERT_TRUE(screen->isReady());
    c.open(harness);
    // Waits for the dialog to report itself opened and not merely to exist, so that the teardown
    // below meets a dialog on show.
    ASSERT_TRUE(testing::waitUntil([&] {
      screen->waitForFrame();
      QObject* dialog = screen->find(c.dialogObject);
      return dialog && dialog->property("opened").toBool();
    }));
    // Created after the dialog has opened, so the lines it gathers come from the teardown and not
    // from loading.
    testing::WarningCapture warnings;
    // The window goes first, while the harness and its controllers still exist. Events are then
    // processed with the capture still in place, so warnings from queued deletions are caught too.
    screen.reset();
    testing::processEvents();
    // Comparing the joined lines with an empty string makes a failure print the warnings
    // themselves.
    EXPECT_EQ(warnings.lines.join(u'\n').toStdString(), "");
  }
}

TEST_F(MainScreenRenderTest, CaseFormOverTheMainScreen) {
  loggedInUser(true);
  auto screen = show({1200, 800});
  ASSERT_TRUE(screen->isReady());
  CaseDialogs* caseDialogs = h.dialogs().caseDialogs();
  ASSERT_NE(caseDialogs, nullptr);
  testing::RunningTask<std::optional<CaseDraft>> asked(caseDialogs->show());
  screen->waitForFrame();
  EXPECT_TRUE(shown(*screen, u"caseDialogTitle"_s));
  EXPECT_EQ(screen->text(u"caseDialogTitle"_s), u"新建案件"_s);
  save(*screen, "case_form_create");

  // The point is near the lower left corner of the 1200 by 800 window, outside the form.
  QTest::mouseClick(screen->window(), Qt::LeftButton, {}, QPoint(20, 780));
  screen->waitForFrame();
  EXPECT_TRUE(shown(*screen, u"caseDialogTitle"_s)) << "a press outside does not close the form";
  EXPECT_FALSE(asked.finished());

  // The answer of the fake folder picker has to be set before the click that asks for it.
  h.folders.folderAnswer = u"/home/user/案件/甲"_s;
  screen->click(u"caseDialogPickFolder"_s);
  testing::waitUntil([&] { return shown(*screen, u"caseDialogFolderPath"_s); });
  QObject* name = screen->find(u"caseDialogName"_s);
  // Key clicks are sent to the window and reach the item with the focus, so the name field has to
  // take the focus before the typing starts.
  QMetaObject::invokeMethod(name, "forceActiveFocus");
  for (const char key : std::string("case a")) QTest::keyClick(screen->window(), key);
  screen->waitForFrame();
  screen->click(u"caseDialogSubmit"_s);
  ASSERT_TRUE(asked.wait(5s).finished);
  // Finishing is not enough: an empty optional would be the answer of a form given up without a
  // draft.
  ASSERT_TRUE(asked.outcome().value().has_value());
  EXPECT_EQ(*asked.outcome().value(), (CaseDraft{.name = u"case a"_s, .folder = u"/home/user/案件/甲"_s}));
  screen->waitForFrame();
  EXPECT_FALSE(shown(*screen, u"caseDialogTitle"_s));
}

TEST_F(MainScreenRenderTest, TasksPageAndItsFormOverTheMainScreen) {
  loggedInUser(true);
  auto screen = show({1200, 800});
  ASSERT_TRUE(screen->isReady());
  // show() has already run the start-up frames, so a page that loaded its list without being shown
  // would have made its call by now.
  EXPECT_TRUE(h.engine.callsOf(u"automationList"_s).isEmpty()) << "the page waits until it is shown";
  h.navigation.setCurrentNavigation(NavigationItem::tasks);
  testing::waitUntil([&] { return shown(*screen, u"automationTasksEmpty"_s); });
  EXPECT_TRUE(shown(*screen, u"tasksScreen"_s));
  // Exactly one call: showing the page loads the list once and not again with the frames that
  // follow.
  EXPECT_EQ(h.engine.callsOf(u"automationList"_s).size(), 1);

  // "新建定时任务" opens the form through the window's dialog host; a tap outside dismisses it.
  screen->click(u"automationTasksCreate"_s);
  testing::waitUntil([&] { return shown(*screen, u"taskDialogTitle"_s); });
  EXPECT_EQ(screen->text(u"taskDialogTitle"_s), u"新建定时任务"_s);
  save(*screen, "tasks_form_over_the_page");
  QTest::mouseClick(screen->window(), Qt::LeftButton, {}, QPoint(20, 780));
  testing::waitUntil([&] { return !shown(*screen, u"taskDialogTitle"_s); });
  // The form has to be gone from the dialog service as well as from the picture, or it would stay
  // counted as open.
  EXPECT_EQ(h.dialogs().automationTaskDialogs()->openForms(), 0);
  EXPECT_EQ(h.engine.callsOf(u"automationAdd"_s).size(), 0) << "a dismissed form saves nothing";
}

TEST_F(MainScreenRenderTest, RenameEmptyAndFilled) {
  loggedInUser(true);
  auto screen = show({1200, 800});
  ASSERT_TRUE(screen->isReady());
  {
    // The inner block ends this question before the second one is asked, so the two rename dialogs
    // do not overlap.
    testing::RunningTask<std::optional<QString>> asked(h.dialogs().rename(QString()));
    screen->waitForFrame();
    EXPECT_TRUE(screen->property(u"renameDialog"_s, "blank").toBool()) << "the red border";
    save(*screen, "rename_empty");
    screen->click(u"renameAccept"_s);
    EXPECT_FALSE(asked.finished()) << "a blank name keeps the dialog open";
    QObject* field = screen->find(u"renameField"_s);
    QMetaObject::invokeMethod(field, "forceActiveFocus");
    // Seventy keys are pressed and 64 characters have to remain, so the last six are dropped.
    for (int i = 0; i < 70; ++i) QTest::keyClick(screen->window(), 'a');
    EXPECT_EQ(field->property("text").toString().size(), 64) << "a 65th character cannot be typed";
    // The field now holds a name that could be accepted, and cancelling still has to answer
    // nothing.
    screen->click(u"renameCancel"_s);
    ASSERT_TRUE(asked.wait(5s).finished);
    EXPECT_FALSE(asked.outcome().value().has_value());
  }
  testing::RunningTask<std::optional<QString>> asked(h.dialogs().rename(u"买卖合同违约金调整"_s));
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"renameField"_s), u"买卖合同违约金调整");
  save(*screen, "rename_filled");
  // Accepting without typing has to return the name the dialog was opened with, unchanged.
  screen->click(u"renameAccept"_s);
  ASSERT_TRUE(asked.wait(5s).finished);
  EXPECT_EQ(asked.outcome().value(), u"买卖合同违约金调整"_s);
}

// The points notice through the dialog service: only the non-member's "立即升级" answers an upgrade; the
// member's "知道了" and a tap outside only close it. The upgrade opens the member purchase page.
TEST_F(MainScreenRenderTest, PointsNoticeThroughTheDialogService) {
  loggedInUser(true);
  auto screen = show({1200, 800});
  ASSERT_TRUE(screen->isReady());
  {
    // The stored user is a member throughout; the kind passed here decides which notice appears.
    testing::RunningTask<bool> asked(h.dialogs().serviceTip(ShellDialogs::NonMemberInsufficientPoints));
    screen->waitForFrame();
    EXPECT_EQ(screen->property(u"tipButton"_s, "label").toString(), u"立即升级"_s);
    screen->click(u"tipButton"_s);
    ASSERT_TRUE(asked.wait(5s).finished);
    EXPECT_TRUE(asked.outcome().value());
  }
  {
    testing::RunningTask<bool> asked(h.dialogs().serviceTip(ShellDialogs::MemberInsufficientPoints));
    screen->waitForFrame();
    EXPECT_EQ(screen->property(u"tipButton"_s, "label").toString(), u"知道了"_s);
    screen->click(u"tipButton"_s);
    ASSERT_TRUE(asked.wait(5s).finished);
    EXPECT_FALSE(asked.outcome().value());
  }
  {
    // The kind whose button would answer true is used on purpose, so a false answer can come from
    // the tap outside alone.
    testing::RunningTask<bool> asked(h.dialogs().serviceTip(ShellDialogs::NonMemberInsufficientPoints));
    screen->waitForFrame();
    QTest::mouseClick(screen->window(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    ASSERT_TRUE(asked.wait(5s).finished);
    EXPECT_FALSE(asked.outcome().value()) << "closed outside: no upgrade";
  }
  // The three notices were answered in three ways, and each has to be taken off the list of open
  // requests.
  EXPECT_EQ(h.dialogs().openRequests(), 0);
  h.dialogs().openMemberPurchasePage();
  screen->waitForFrame();
  ASSERT_TRUE(shown(*screen, u"memberPurchaseScreen"_s));
  // The page is photographed after its loading sign has gone, so the picture shows the page
  // itself.
  EXPECT_TRUE(testing::waitUntil([&] { return !screen->property(u"memberLoading"_s, "visible").toBool(); }));
  screen->waitForFrame();
  save(*screen, "member_purchase_page");
  screen->click(u"memberBackButton"_s);
  screen->waitForFrame();
  // Going back has to remove the page from the scene, not just hide it.
  EXPECT_TRUE(screen->findAll(u"memberPurchaseScreen"_s).isEmpty());
}

TEST(DialogRenderTest, PointsNotices) {
  // Pairs each notice type with its button text. The type is pasted into the QML source as an
  // expression, so it has to be the enum name as QML knows it.
  const struct {
    const char* type;
    const char* png;
    QString button;
  } cases[] = {
      {"ServiceTipDialog.MemberInsufficientPoints", "points_notice_member", u"知道了"_s},
      {"ServiceTipDialog.NonMemberInsufficientPoints", "points_notice_non_member", u"立即升级"_s},
  };
  for (const auto& c : cases) {
    const QByteArray qml = QByteArray("import QtQuick\nimport Dorvane\nItem { ServiceTipDialog { type: ") + c.type +
                           "; visible: true } }";
    auto screen = RenderedScreen::loadQml(qml, {.size = {900, 600}});
    ASSERT_TRUE(screen->isReady());
    screen->waitForFrame();
    EXPECT_EQ(screen->property(u"tipButton"_s, "label").toString(), c.button);
    save(*screen, c.png);
  }
}

TEST(DialogRenderTest, ContactWithoutImage) {
  // A build without a contact address: the dialog shows its failure text.
  auto screen = RenderedScreen::loadQml(
      "import QtQuick\nimport Dorvane\nItem { ContactDialog { visible: true; address: \"\" } }", {.size = {900, 600}});
  ASSERT_TRUE(screen->isReady());
  screen->waitForFrame();
  // The failure text and the image exclude each other; the test with an address checks the
  // reverse.
  EXPECT_TRUE(shown(*screen, u"contactImageMissing"_s));
  EXPECT_FALSE(shown(*screen, u"contactImage"_s));
  EXPECT_EQ(screen->text(u"contactImageMissing"_s), u"二维码加载失败");
  EXPECT_EQ(screen->text(u"contactCaption"_s), u"微信扫码，获取专属客服");
  save(*screen, "contact_without_image");
}

// With an address the dialog draws its QR code: dark modules on white, no failure text.
TEST(DialogRenderTest, ContactWithItsQrCode) {
  auto screen = RenderedScreen::loadQml(
      "import QtQuick\nimport Dorvane\nItem { ContactDialog { visible: true; address: \"https://work.example/kf/dorvane\" } }",
      {.size = {900, 600}});
  ASSERT_TRUE(screen->isReady());
  screen->waitForFrame();
  EXPECT_TRUE(shown(*screen, u"contactImage"_s));
  EXPECT_FALSE(shown(*screen, u"contactImageMissing"_s));
  QQuickItem* code = screen->item(u"contactImage"_s);
  const QImage image = screen->grab();
  // The item's rectangle is brought into scene coordinates, which are then used directly as pixel
  // positions in the grabbed image. This holds as long as one scene unit is one pixel.
  const QRectF area = code->mapRectToScene(QRectF(0, 0, code->width(), code->height()));
  int dark = 0, light = 0;
  // Every second pixel in both directions is enough: about a quarter of the area is sampled.
  for (int y = int(area.top()); y < int(area.bottom()); y += 2) {
    for (int x = int(area.left()); x < int(area.right()); x += 2) {
      const int grey = qGray(image.pixel(x, y));
      // A comparison adds 0 or 1. Greys from 64 to 192, such as smoothed module edges, count on
      // neither side.
      dark += grey < 64;
      light += grey > 192;
    }
  }
  // More than 500 dark samples, at one in four, stand for roughly 2000 dark pixels, so an empty
  // white area fails. The light check fails a solid dark one: 600 dark samples call for more than
  // 300 light ones.
  EXPECT_GT(dark, 500);
  EXPECT_GT(light, dark / 2);
  save(*screen, "contact_qr_code");
}

// Every glyph of the icon font, to look at.
TEST(IconFontRenderTest, Sheet) {
  // The model is a list of code points built from ranges that include both ends, so [59081, 59081]
  // gives a single glyph. The gaps between the ranges are left out. The ranges add up to 65
  // glyphs, and each is drawn above its number so that it can be found again.
  const QByteArray qml = R"(
import QtQuick
import Dorvane
Rectangle {
    color: "white"
    Grid {
        anchors.fill: parent
        anchors.margins: 12
        columns: 10
        spacing: 6
        Repeater {
            model: {
                const points = []
                const ranges = [[59045, 59059], [59062, 59079], [59081, 59081], [59083, 59084], [59087, 59089],
                                [59091, 59103], [59105, 59117]]
                for (const r of ranges) for (let p = r[0]; p <= r[1]; ++p) points.push(p)
                return points
            }
            Column {
                required property int modelData
                width: 64
                VmIcon { anchors.horizontalCenter: parent.horizontalCenter; icon: modelData; size: 32 }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: modelData; font.pixelSize: 10; color: "#86909C" }
            }
        }
    }
}
)";
  // Ten columns of 64 with nine gaps of 6 and two margins of 12 make 718, which just fits the
  // width of 720. More columns or a wider cell need a wider window.
  auto screen = RenderedScreen::loadQml(qml, {.size = {720, 520}});
  ASSERT_TRUE(screen->isReady());
  save(*screen, "icon_font");
}

}  // namespace
}  // namespace dorvane
