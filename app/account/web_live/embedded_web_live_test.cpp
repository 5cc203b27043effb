// The web screen in a real browser engine (WebEngine) against the stand-in's web pages: the seeded local storage
// on the screen's own site and none on another, the expired-login message from each, and a picture of a page.
// WebEngine must be initialised before the application object, so this program has a main of its own.
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "backend/app_logger.h"
#include "backend_server.h"
#include "common/fake_clipboard.h"
#include "common/fake_file_picker.h"
#include "common/qml_module.h"
#include "account/web/embedded_web_controller.h"
#include "account/web/web_feature_pages.h"
#include "backend/env_config.h"
#include "testing/fake_event_tracker.h"
#include "testing/fake_preferences.h"
#include "testing/recording_app_log.h"
#include "testing/rendered_screen.h"
#include "testing/software_scene_graph.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

DORVANE_IMPORT_QML_MODULE

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

// Every line the stand-in logs (its server threads write while the test reads).
class LineSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  QString text() {
    std::lock_guard lock(mutex_);
    return QString::fromStdString(text_);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    text_.append(message.payload.data(), message.payload.size());
    text_ += '\n';
  }
  void flush_() override {}

 private:
  std::string text_;
};

struct PageServer {
  explicit PageServer(const std::string& webLink = {}) {
    standin::StandinOptions options;
    options.aes_key = "0123456789abcdef";
    options.sms_key = "sms-key-for-this-test-run-0";
    options.web_link = webLink;
    auto logger = std::make_shared<spdlog::logger>("web-pages", sink);
    server = std::make_unique<standin::BackendServer>(std::move(options), logger, std::make_shared<standin::SystemClock>());
    port = server->Start(0);
  }
  ~PageServer() { server->Stop(); }
  QString origin() const { return u"http://127.0.0.1:"_s + QString::number(port); }

  std::shared_ptr<LineSink> sink = std::make_shared<LineSink>();
  std::unique_ptr<standin::BackendServer> server;
  int port = 0;
};

// Turns the event loop until `done` holds; false after a generous real-time bound (a browser start is slow).
template <typename Condition>
bool waitUntil(Condition done, int boundMs = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > boundMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

class EmbeddedWebLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    preferences.values = {{u"token_type"_s, u"Bearer"_s},
                          {u"token"_s, u"login-token-1"_s},
                          {u"user_info"_s, uR"({"code":"10000","data":{"userId":7,"userName":"张三"}})"_s}};
  }

  std::unique_ptr<RenderedScreen> open(const QString& url, const QString& page = u"EmbeddedWebScreen"_s) {
    auto screen = RenderedScreen::load(
        page,
        {.size = {1000, 700},
         .properties = {{u"url"_s, url}, {u"services"_s, QVariant::fromValue(&services)}},
         .allowQmlWarnings = false});
    if (!screen->isReady()) return screen;
    controller = screen->root()->property("controller").value<EmbeddedWebController*>();
    return screen;
  }
  QObject* view() const { return controller ? controller->view() : nullptr; }
  void runInPage(const QString& script) { QMetaObject::invokeMethod(view(), "runJavaScript", Q_ARG(QString, script)); }
  QString viewUrl() const { return view() ? view()->property("url").toUrl().toString() : QString(); }

  testing::FakePreferences preferences;
  testing::RecordingAppLog log;
  testing::FakeEventTracker tracker;
  testing::VirtualClock clock;
  FakeFilePicker files;
  FakeClipboard clipboard;
  EmbeddedWebViewRegistry registry;
  int unauthorized = 0;
  EmbeddedWebServices services{{.preferences = preferences,
                                .resolveDeviceId = []() -> QCoro::Task<QString> { co_return u"device-1"_s; },
                                .appVersion = u"1.2.3"_s,
                                .triggerUnauthorized = [this] { ++unauthorized; },
                                .log = log,
                                .tracker = tracker,
                                .showMessage = [](const QString&, std::chrono::milliseconds) {},
                                .files = files,
                                .clipboard = clipboard,
                                .views = registry,
                                .clock = clock}};
  EmbeddedWebController* controller = nullptr;
};

TEST_F(EmbeddedWebLiveTest, OwnSiteIsSeededAndMayExpireTheLoginAnotherSiteNeither) {
  PageServer other;
  PageServer own(other.origin().toStdString() + "/ai-law");
  auto screen = open(own.origin() + u"/ai-law"_s);
  ASSERT_TRUE(screen->isReady());
  ASSERT_TRUE(waitUntil([&] { return view() != nullptr; }));
  EXPECT_EQ(registry.size(), 1);

  // The own page finds the seeded values before its scripts run.
  const QString ownReport = u"web page /ai-law at "_s + own.origin() + u" local storage: "_s;
  ASSERT_TRUE(waitUntil([&] { return own.sink->text().contains(ownReport); })) << own.sink->text().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !controller->isLoading(); }));
  const QString ownLine = own.sink->text().section(ownReport, 1).section(u'\n', 0, 0);
  EXPECT_TRUE(ownLine.contains(u"\"vellomir_os\":\"linux\""_s)) << ownLine.toStdString();
  EXPECT_TRUE(ownLine.contains(u"\"token\":\"[20 chars]\""_s)) << ownLine.toStdString();  // "Bearer login-token-1"
  EXPECT_TRUE(ownLine.contains(u"\"source\":\"vellomir\""_s));
  EXPECT_TRUE(ownLine.contains(u"\"vellomir_device_id\":\"device-1\""_s));
  EXPECT_TRUE(ownLine.contains(u"\\\"userName\\\":\\\"张三\\\""_s)) << ownLine.toStdString();
  screen->waitForFrame();
  screen->waitForFrame();
  screen->save(u"shell"_s, u"web_page"_s);

  // The link to another site: its page finds nothing seeded, and its expired-login message changes nothing.
  runInPage(u"document.getElementById('otherSite').click();"_s);
  const QString otherReport = u"web page /ai-law at "_s + other.origin() + u" local storage: "_s;
  ASSERT_TRUE(waitUntil([&] { return other.sink->text().contains(otherReport); })) << other.sink->text().toStdString();
  const QString otherLine = other.sink->text().section(otherReport, 1).section(u'\n', 0, 0);
  EXPECT_FALSE(otherLine.contains(u"token"_s)) << otherLine.toStdString();
  EXPECT_FALSE(otherLine.contains(u"vellomir"_s)) << otherLine.toStdString();
  bool menuAsked = false;
  QObject::connect(controller, &EmbeddedWebController::contextMenuRequested, controller,
                   [&] { menuAsked = true; });
  // Messages of one page arrive in order: once the menu request is here, the expired login was handled.
  runInPage(u"document.getElementById('authExpired').click();"
            u"window.vellomirHost.callHandler('embeddedWebContextMenu', {x: 1, y: 2});"_s);
  ASSERT_TRUE(waitUntil([&] { return menuAsked; }));
  // The page reports its click to its server by a request of its own, which may come after the bridge's message.
  EXPECT_TRUE(waitUntil([&] { return other.sink->text().contains(u"sent vellomirAuthExpired (bridge: yes)"_s); }));
  EXPECT_EQ(unauthorized, 0);
  controller->contextMenuClosed();

  // Back on the own site, the same message logs out.
  view()->setProperty("url", QUrl(own.origin() + u"/ai-law"_s));
  ASSERT_TRUE(waitUntil([&] { return own.sink->text().count(ownReport) == 2; })) << own.sink->text().toStdString();
  EXPECT_TRUE(viewUrl().startsWith(own.origin()));
  runInPage(u"document.getElementById('authExpired').click();"_s);
  ASSERT_TRUE(waitUntil([&] { return unauthorized == 1; }));
}

TEST_F(EmbeddedWebLiveTest, BlobDownloadsAreSavedOnceAndZoomStaysAtOne) {
  PageServer own;
  QTemporaryDir dir;
  files.saveAnswer = dir.filePath(u"saved.txt"_s);
  auto screen = open(own.origin() + u"/contract-review"_s);
  ASSERT_TRUE(screen->isReady());
  ASSERT_TRUE(waitUntil([&] { return view() != nullptr && !controller->isLoading(); }));

  view()->setProperty("zoomFactor", 2.0);
  EXPECT_EQ(view()->property("zoomFactor").toDouble(), 1.0);

  // Two quick clicks on a link that downloads a blob: one save dialog, the file's last name suggested.
  runInPage(uR"JS(
    var link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob(['第一条'], { type: 'text/plain' }));
    link.download = 'docs/合同.txt';
    document.body.appendChild(link);
    link.click();
    link.click();
  )JS"_s);
  // The file is written on a worker thread; the log line follows once the save has ended.
  ASSERT_TRUE(waitUntil([&] { return log.contains(u"INFO [EmbeddedWeb] 文件已保存: "_s + files.saveAnswer); }));
  QFile saved(files.saveAnswer);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(saved.readAll()), u"第一条");
  ASSERT_EQ(files.saveRequests.size(), 1);
  EXPECT_EQ(files.saveRequests[0].suggestedName, u"合同.txt");
  // A message sent after the second click has gone through: it brought no second dialog.
  bool menuAsked = false;
  QObject::connect(controller, &EmbeddedWebController::contextMenuRequested, controller, [&] { menuAsked = true; });
  runInPage(u"window.vellomirHost.callHandler('embeddedWebContextMenu', {x: 1, y: 2});"_s);
  ASSERT_TRUE(waitUntil([&] { return menuAsked; }));
  EXPECT_EQ(files.saveRequests.size(), 1);
}

// Each web destination's page opens its address on the configured web host (written with a trailing "/" here),
// loads it afresh on every visit, and keeps a page's request for a new window in its own view.
TEST_F(EmbeddedWebLiveTest, EachWebDestinationLoadsItsAddressOnEveryVisitAndKeepsNewWindowsInTheView) {
  PageServer web;
  const EnvConfig env(u"http://127.0.0.1:9/lawyer/"_s, web.origin() + u"/"_s);
  const struct {
    NavigationItem item;
    const char* path;
  } destinations[] = {
      {NavigationItem::legalConsultation, "/ai-law"},
      {NavigationItem::similarCaseSearch, "/ai-case"},
      {NavigationItem::legalSearch, "/legal-home"},
      {NavigationItem::contractReview, "/contract-review"},
      {NavigationItem::intelligentDocument, "/intelligent-document"},
  };
  for (const auto& destination : destinations) {
    const QString path = QString::fromLatin1(destination.path);
    SCOPED_TRACE(path.toStdString());
    const std::optional<WebFeaturePage> page = webFeaturePage(destination.item);
    ASSERT_TRUE(page.has_value());
    const QString address = webFeatureAddress(env, destination.item).value_or(QString());
    EXPECT_EQ(address, web.origin() + path);  // one "/" between host and path
    const QString report = u"web page "_s + path + u" at "_s + web.origin() + u" local storage: "_s;
    for (int visit = 1; visit <= 2; ++visit) {
      auto screen = open(address, QString::fromLatin1(page->screen));
      ASSERT_TRUE(screen->isReady());
      EXPECT_EQ(controller->popupPolicy(), static_cast<int>(EmbeddedWebPopupPolicy::SameWindow));
      EXPECT_TRUE(controller->extraLocalStorageItems().isEmpty());
      ASSERT_TRUE(waitUntil([&] { return web.sink->text().count(report) == visit; })) << web.sink->text().toStdString();
      EXPECT_EQ(viewUrl(), address);
      if (destination.item == NavigationItem::contractReview && visit == 1) {
        ASSERT_TRUE(waitUntil([&] { return !controller->isLoading(); }));
        // A grab right after the load is still white: wait for later frames.
        for (int i = 0; i < 10; ++i) screen->waitForFrame();
        screen->save(u"account"_s, u"web_contract_review"_s);
      }
      controller = nullptr;
    }
  }

  // A page that asks for a new window: the address opens in the same view, and no other view is made.
  auto screen = open(webFeatureAddress(env, NavigationItem::legalSearch).value_or(QString()),
                     QString::fromLatin1(webFeaturePage(NavigationItem::legalSearch)->screen));
  ASSERT_TRUE(screen->isReady());
  ASSERT_TRUE(waitUntil([&] { return view() != nullptr && !controller->isLoading(); }));
  const int reviews = web.sink->text().count(u"web page /contract-review at "_s);
  runInPage(u"window.open('/contract-review', '_blank');"_s);
  ASSERT_TRUE(waitUntil([&] { return viewUrl() == web.origin() + u"/contract-review"_s; })) << viewUrl().toStdString();
  ASSERT_TRUE(waitUntil([&] { return web.sink->text().count(u"web page /contract-review at "_s) == reviews + 1; }));
  EXPECT_EQ(registry.size(), 1);
}

// The registry's pause freezes the page only where the browser allows it: not while it is shown.
TEST_F(EmbeddedWebLiveTest, PauseFreezesTheViewOnlyWhileItIsHidden) {
  PageServer own;
  auto screen = open(own.origin() + u"/legal-home"_s);
  ASSERT_TRUE(screen->isReady());
  ASSERT_TRUE(waitUntil([&] { return view() != nullptr && !controller->isLoading(); }));
  const int active = 0;  // WebEngineView.LifecycleState.Active
  const int frozen = 1;
  registry.pauseAll();
  EXPECT_TRUE(controller->isPaused());
  EXPECT_EQ(view()->property("lifecycleState").toInt(), active);
  screen->window()->hide();
  ASSERT_TRUE(waitUntil([&] { return view()->property("lifecycleState").toInt() == frozen; }));
  registry.resumeAll();
  EXPECT_EQ(view()->property("lifecycleState").toInt(), active);
  EXPECT_TRUE(view()->property("visible").toBool());
  // Shown again while still paused, the page is visible and active at once.
  registry.pauseAll();
  screen->window()->show();
  EXPECT_TRUE(view()->property("visible").toBool());
  EXPECT_EQ(view()->property("lifecycleState").toInt(), active);
}

}  // namespace
}  // namespace dorvane

// The browser engine's own library frees some objects through a base of another size and keeps some to the
// end of the process; neither is this program's, and its own code never runs under those frames.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
  // A browser sandbox cannot start as root (CI); it is off only there.
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QtWebEngineQuick::initialize();
  testing::InitGoogleTest(&argc, argv);
  QGuiApplication app(argc, argv);
  dorvane::testing::startSoftwareSceneGraph();
  dorvane::AppLogger::configure({.writeFile = false});
  return RUN_ALL_TESTS();
}
