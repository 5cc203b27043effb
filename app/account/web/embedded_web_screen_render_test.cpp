/*
 * Renders the screen of an embedded web page and checks what it shows while the page is still
 * being prepared. A closed gate holds back the device id, so the controller's preparation stays
 * suspended for as long as the assertions run. The fakes are declared before the services, which
 * keep references to them, and the services before the screen that uses them. At the end the
 * screen goes first and the gate opens afterwards, so the preparation resumes with its screen
 * already gone.
 */
#include <QQuickItem>

#include <gtest/gtest.h>

#include "common/fake_clipboard.h"
#include "common/fake_file_picker.h"
#include "account/web/embedded_web_controller.h"
#include "testing/fake_event_tracker.h"
#include "testing/fake_preferences.h"
#include "testing/recording_app_log.h"
#include "testing/rendered_screen.h"
#include "testing/task_gate.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

// The page while it loads: the veil with its spinner covers the page area. The device id never arrives here, so
// the page stays before its web view (the view itself needs WebEngine; its test program has its own tests).
TEST(EmbeddedWebScreenRender, LoadingShowsTheVeilWithASpinner) {
  testing::FakePreferences preferences;
  testing::TaskGate deviceId;
  // Closed before the screen loads, so that asking for the id suspends instead of returning at
  // once.
  deviceId.close();
  testing::RecordingAppLog log;
  testing::FakeEventTracker tracker;
  testing::VirtualClock clock;
  FakeFilePicker files;
  FakeClipboard clipboard;
  EmbeddedWebViewRegistry registry;
  EmbeddedWebServices services({.preferences = preferences,
                                .resolveDeviceId = [&deviceId]() -> QCoro::Task<QString> {
                                  co_await deviceId.pass();
                                  co_return u"device-1"_s;
                                },
                                .appVersion = u"1.2.3"_s,
                                .triggerUnauthorized = [] {},
                                .log = log,
                                .tracker = tracker,
                                .showMessage = [](const QString&, std::chrono::milliseconds) {},
                                .files = files,
                                .clipboard = clipboard,
                                .views = registry,
                                .clock = clock});
  auto screen = RenderedScreen::load(
      u"EmbeddedWebScreen"_s,
      {.size = {1180, 800},
       .properties = {{u"url"_s, u"http://127.0.0.1:9/ai-law"_s}, {u"services"_s, QVariant::fromValue(&services)}}});
  ASSERT_TRUE(screen->isReady());
  // Lets queued work run first, so the checks below see a state that lasts and not just the
  // initial one.
  testing::processEvents();
  auto* controller = screen->root()->property("controller").value<EmbeddedWebController*>();
  ASSERT_NE(controller, nullptr);
  EXPECT_TRUE(controller->isPreparing());
  EXPECT_TRUE(controller->isLoading());
  EXPECT_EQ(controller->url(), u"http://127.0.0.1:9/ai-law");
  EXPECT_TRUE(screen->item(u"embeddedWebLoadingVeil"_s)->isVisible());
  QQuickItem* spinner = screen->item(u"embeddedWebSpinner"_s);
  ASSERT_NE(spinner, nullptr);
  EXPECT_TRUE(spinner->isVisible());
  const QPointF centre = spinner->mapToScene(QPointF(spinner->width() / 2, spinner->height() / 2));
  // The middle of the 1180 x 800 window: 1180 / 2 = 590 and 800 / 2 = 400.
  EXPECT_EQ(centre, QPointF(590, 400));
  EXPECT_EQ(screen->item(u"embeddedWebViewLoader"_s)->property("item").value<QObject*>(), nullptr);
  EXPECT_EQ(registry.size(), 0);
  screen->save(u"shell"_s, u"web_loading"_s);
  // The page goes before its preparation ends; it then makes no view.
  screen.reset();
  // Resumes the id lookup while the gate, which the lambda holds by reference, is still in scope.
  deviceId.open();
  testing::processEvents();
}

}  // namespace
}  // namespace dorvane
