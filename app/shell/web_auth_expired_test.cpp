/*
 * Sends an expired-login message from an embedded page through the real bridge and controller to
 * the hook that the application root registered, and checks what is left afterwards. SetUp brings
 * a root with a stored login to the main screen; expireFrom then opens a page at a fixed address,
 * sets the address its view shows and delivers the message. Logouts that the hook starts are
 * gathered in `logouts`, so a test can tell a logout never begun from one still running.
 */
#include <gtest/gtest.h>

#include "account/web/embedded_web_bridge.h"
#include "account/web/embedded_web_controller.h"
#include "account/web/embedded_web_services.h"
#include "account/web/embedded_web_view_registry.h"
#include "common/fake_clipboard.h"
#include "common/fake_file_picker.h"
#include "shell/app_root.h"
#include "testing/fake_web_view.h"
#include "testing/app_root_harness.h"
#include "testing/fake_event_tracker.h"
#include "testing/fake_preferences.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using testing::FakeWebView;

// The expired-login message reaches the application root's logout, as the backend client's 403 does.
class EmbeddedWebAuthExpiredTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stored before the root is made and started, since the tests need a logged-in root: from the
    // login screen a logout could not be told from no change.
    app.storeLogin(uR"({"code":"10000","data":{"userId":7}})"_s);
    app.preferences.values.insert(u"sorvell_auth_token"_s, u"model-token"_s);
    app.makeRoot();
    auto started = testing::runTask(app.root->start());
    ASSERT_TRUE(started.finished);
    testing::processEvents();
    ASSERT_EQ(app.root->home(), AppRoot::Home::Main);
    // `services` calls this hook without checking it, so a root that registered none has to stop
    // the test here.
    ASSERT_TRUE(static_cast<bool>(app.backend.onUnauthorized));
  }

  // The page's message with the view showing `shown`.
  void expireFrom(const QString& shown) {
    EmbeddedWebController page;
    page.setServices(&services);
    page.setUrl(u"http://127.0.0.1:8080/ai-law"_s);
    ASSERT_TRUE(testing::runTask(page.prepareTask()).finished);
    FakeWebView view;
    view.url = QUrl(shown);
    page.setView(&view);
    static_cast<EmbeddedWebBridge*>(page.bridge())->vellomirAuthExpired({u"expired"_s});
    // Lets the logout run up to its wait before the clock is moved on.
    testing::processEvents();
    app.harness.clock.advance(AppRoot::kDraftFlushWait);  // the logout waits for the drafts' flush
    // Empty when the message started no logout. Otherwise the tasks end here, while `page` and
    // `view`, locals of this function, still exist.
    for (auto& task : logouts) task.wait();
    testing::processEvents();
  }

  testing::AppRootHarness app;
  // Declared after `app` and so destroyed before it: the tasks run in the root that `app` holds.
  std::vector<testing::RunningTask<void>> logouts;
  FakeFilePicker files;
  FakeClipboard clipboard;
  EmbeddedWebViewRegistry registry;
  // Stays below the members its initialiser names, because members are initialised in the order of
  // their declaration.
  EmbeddedWebServices services{{.preferences = app.preferences,
                                .resolveDeviceId = []() -> QCoro::Task<QString> { co_return u"device-1"_s; },
                                .appVersion = u"1.0.0"_s,
                                // As Request::triggerUnauthorized runs the hook the root registered.
                                .triggerUnauthorized = [this] { logouts.emplace_back(app.backend.onUnauthorized()); },
                                .log = app.log,
                                .tracker = app.tracker,
                                .showMessage = [](const QString&, std::chrono::milliseconds) {},
                                .files = files,
                                .clipboard = clipboard,
                                .views = registry,
                                .clock = app.harness.clock}};
};

TEST_F(EmbeddedWebAuthExpiredTest, TheOwnSiteLogsOutWithTheNotice) {
  expireFrom(u"http://127.0.0.1:8080/ai-law"_s);
  EXPECT_EQ(app.root->home(), AppRoot::Home::Login);
  EXPECT_FALSE(app.preferences.values.contains(u"token"_s));
  EXPECT_EQ(app.tracker.eventsNamed(u"vellomir_auth_session_expired"_s).size(), 1u);
  ASSERT_FALSE(app.messages.isEmpty());
  // The 4s is converted to milliseconds so that both pairs have the same type.
  EXPECT_EQ(app.messages.back(), std::make_pair(u"登录已过期，请重新登录"_s, std::chrono::milliseconds(4s)));
}

TEST_F(EmbeddedWebAuthExpiredTest, AnotherSiteChangesNothing) {
  // Host and path equal the page's address and the port alone differs, 9090 against 8080, so a
  // comparison by host would wrongly log out here.
  expireFrom(u"http://127.0.0.1:9090/ai-law"_s);
  EXPECT_TRUE(logouts.empty());
  EXPECT_EQ(app.root->home(), AppRoot::Home::Main);
  EXPECT_TRUE(app.preferences.values.contains(u"token"_s));
  EXPECT_TRUE(app.tracker.eventsNamed(u"vellomir_auth_session_expired"_s).empty());
  EXPECT_TRUE(app.messages.isEmpty());
}

}  // namespace
}  // namespace dorvane

