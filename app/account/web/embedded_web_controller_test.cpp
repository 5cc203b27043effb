/*
 * Checks the controller against fakes for its services, its view and its clock, so no browser,
 * dialog or real 20 s wait is involved. The fixture hands its fakes to one set of ports; a test
 * prepares a page, sends messages through the bridge or calls the controller directly, then reads
 * what the fakes recorded. The watchdog's time moves when a test advances the clock, and the
 * device id arrives when its gate is open. The download fixture adds a prepared page and a
 * temporary directory, where real files are written.
 */
#include "account/web/embedded_web_controller.h"

#include <optional>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/fake_clipboard.h"
#include "common/fake_file_picker.h"
#include "common/fake_frame_scheduler.h"
#include "account/web/embedded_web_bridge.h"
#include "account/web/embedded_web_scripts.h"
#include "testing/fake_web_view.h"
#include "testing/held_thread_pool.h"
#include "testing/fake_backend.h"
#include "testing/fake_engine_control.h"
#include "testing/fake_event_tracker.h"
#include "testing/fake_model_token_service.h"
#include "testing/fake_preferences.h"
#include "testing/fake_update_service.h"
#include "testing/log_capture.h"
#include "testing/qt_printers.h"
#include "testing/recording_app_log.h"
#include "testing/task_gate.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using testing::FakeWebView;

const QString kPageUrl = u"http://127.0.0.1:8080/ai-law"_s;

class EmbeddedWebControllerTest : public ::testing::Test {
 protected:
  // The ports refer to the fakes rather than copy them, so a test may change preferences or
  // answers after the services exist. The fakes named here must be declared before services, whose
  // initializer calls this while the fixture is being built.
  EmbeddedWebServices::Ports ports() {
    return {.preferences = preferences,
            .resolveDeviceId = [this]() -> QCoro::Task<QString> {
              // An open gate lets the id through at once; a closed one holds prepareTask at its
              // wait.
              co_await deviceIdGate.pass();
              co_return u"device-1"_s;
            },
            .appVersion = u"1.2.3"_s,
            .triggerUnauthorized = [this] { ++unauthorized; },
            .log = log,
            .tracker = tracker,
            .showMessage = [this](const QString& text, std::chrono::milliseconds duration) {
              messages.append({text, duration});
            },
            .files = files,
            .clipboard = clipboard,
            .views = registry,
            .clock = clock};
  }

  // A prepared page whose view shows `shown`.
  std::unique_ptr<EmbeddedWebController> preparedPage(const QString& shown = kPageUrl) {
    // EXPECT is used below because ASSERT needs a function returning void. The address of the view
    // is set apart from that of the page, so a test can show a foreign site in a page prepared for
    // its own.
    auto page = std::make_unique<EmbeddedWebController>();
    page->setServices(&services);
    page->setUrl(kPageUrl);
    EXPECT_TRUE(testing::runTask(page->prepareTask()).finished);
    view.url = QUrl(shown);
    page->setView(&view);
    return page;
  }

  testing::FakePreferences preferences;
  testing::TaskGate deviceIdGate;
  testing::RecordingAppLog log;
  testing::FakeEventTracker tracker;
  testing::VirtualClock clock;
  FakeFilePicker files;
  FakeClipboard clipboard;
  EmbeddedWebViewRegistry registry;
  int unauthorized = 0;
  QList<std::pair<QString, std::chrono::milliseconds>> messages;
  EmbeddedWebServices services{ports()};
  FakeWebView view;
};

TEST_F(EmbeddedWebControllerTest, APageTheWebEngineWouldDieOnIsNeverStarted) {
  EmbeddedWebServices::Ports refusing = ports();
  refusing.webEngineRefusesToStart = [] { return true; };
  EmbeddedWebServices refusingServices{refusing};
  EmbeddedWebController page;
  page.setServices(&refusingServices);
  page.setUrl(kPageUrl);
  ASSERT_TRUE(testing::runTask(page.prepareTask()).finished);
  // Still preparing: the screen never makes its view; no spinner either.
  EXPECT_TRUE(page.isPreparing());
  EXPECT_FALSE(page.isLoading());
  EXPECT_EQ(log.startingWith(u"WARNING [EmbeddedWeb] Running as root"_s).size(), 1);
}

TEST_F(EmbeddedWebControllerTest, PreparingBuildsTheScriptsThenTheViewMayBeMade) {
  // The two values end up joined as "Bearer abc" under the single key token.
  preferences.values = {{u"token_type"_s, u"Bearer"_s}, {u"token"_s, u"abc"_s}};
  EmbeddedWebController page;
  page.setServices(&services);
  page.setUrl(kPageUrl);
  page.setExtraLocalStorageItems({{u"extra"_s, u"1"_s}});
  EXPECT_TRUE(page.isPreparing());
  EXPECT_TRUE(page.isLoading());
  ASSERT_TRUE(testing::runTask(page.prepareTask()).finished);
  EXPECT_FALSE(page.isPreparing());
  EXPECT_TRUE(page.isLoading());
  EXPECT_EQ(page.startUrl(), QUrl(kPageUrl));
  EXPECT_EQ(page.localStorageItems().first(), std::make_pair(u"token"_s, u"Bearer abc"_s));
  EXPECT_EQ(page.localStorageItems().last(), std::make_pair(u"extra"_s, u"1"_s));
  EXPECT_TRUE(page.localStorageItems().contains(std::make_pair(u"vellomir_device_id"_s, u"device-1"_s)));
  // The order is part of the check: the view gets the scripts in the order of this list.
  QStringList names;
  for (const QVariant& script : page.userScripts()) names << script.toMap().value(u"name"_s).toString();
  EXPECT_EQ(names, (QStringList{u"embeddedWebHostBridge"_s, u"embeddedWebStorageSeeding"_s, u"embeddedWebZoomLock"_s,
                                u"embeddedWebImeEnterGuard"_s, u"embeddedWebPageLifecycle"_s,
                                u"embeddedWebContextMenu"_s, u"embeddedWebBlobDownload"_s}));
  const QString seeding = page.userScripts().at(1).toMap().value(u"sourceCode"_s).toString();
  // The seeding script returns at once on a different origin, so the token is not stored for a
  // foreign site.
  EXPECT_TRUE(seeding.startsWith(u"(function(){if(location.origin!==\"http://127.0.0.1:8080\")return;"_s));
  EXPECT_TRUE(seeding.contains(u"localStorage.setItem(\"token\",\"Bearer abc\");"_s));
  // A later change of address or values changes nothing of the prepared page.
  page.setUrl(u"http://other.example/"_s);
  // The second task also finishes, but returns at its first check, so the start address stays.
  ASSERT_TRUE(testing::runTask(page.prepareTask()).finished);
  EXPECT_EQ(page.startUrl(), QUrl(kPageUrl));
}

TEST_F(EmbeddedWebControllerTest, APageGoneWhilePreparingStopsThere) {
  deviceIdGate.close();
  auto page = std::make_unique<EmbeddedWebController>();
  page->setServices(&services);
  page->setUrl(kPageUrl);
  // The task now waits at the gate; the page is destroyed under it, and on waking it has to notice
  // this before it touches a member.
  testing::RunningTask<void> preparing(page->prepareTask());
  EXPECT_EQ(deviceIdGate.waiting(), 1);
  page.reset();
  deviceIdGate.open();
  EXPECT_TRUE(preparing.wait().finished);
  EXPECT_FALSE(preparing.outcome().failed());
}

// Messages of the expired login, from the page the view shows when they arrive.
TEST_F(EmbeddedWebControllerTest, AuthExpiredCountsOnlyFromTheScreensOwnSite) {
  const struct {
    const char* shown;
    int expected;
  } cases[] = {
      {"http://127.0.0.1:8080/ai-law", 1},
      {"http://127.0.0.1:8080/other/page?x=1#y", 1},
      {"http://127.0.0.1:8081/ai-law", 0},   // another port
      {"https://127.0.0.1:8080/ai-law", 0},  // another scheme
      {"http://localhost:8080/ai-law", 0},   // another host
      {"http://evil.example/ai-law", 0},
      {"about:blank", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    unauthorized = 0;
    auto page = preparedPage(QString::fromUtf8(c.shown));
    static_cast<EmbeddedWebBridge*>(page->bridge())->vellomirAuthExpired({});
    EXPECT_EQ(unauthorized, c.expected) << c.shown;
  }
  // Before a view exists there is no page to listen to.
  unauthorized = 0;
  // The address is the screen's own, so it is the lacking view alone that stops the message.
  EmbeddedWebController page;
  page.setServices(&services);
  page.setUrl(kPageUrl);
  static_cast<EmbeddedWebBridge*>(page.bridge())->vellomirAuthExpired({});
  EXPECT_EQ(unauthorized, 0);
}

TEST_F(EmbeddedWebControllerTest, LoadingEndsAtFullProgressStopFailureRestoreOrWatchdog) {
  auto page = preparedPage();
  // 99 is the last value that keeps the veil; no loadStarted is needed before, as a prepared page
  // counts as loading.
  page->loadProgress(99);
  EXPECT_TRUE(page->isLoading());
  page->loadProgress(100);
  EXPECT_FALSE(page->isLoading());

  page->loadStarted();
  EXPECT_TRUE(page->isLoading());
  page->loadStopped();
  EXPECT_FALSE(page->isLoading());
  // The zoom lock and the download bridge are run once more (each skips itself when installed).
  EXPECT_EQ(view.scripts, (QStringList{web_scripts::zoomLock(), web_scripts::blobDownloadBridge()}));

  page->loadStarted();
  page->loadFailed();
  EXPECT_FALSE(page->isLoading());

  page->loadStarted();
  static_cast<EmbeddedWebBridge*>(page->bridge())->embeddedWebPageRestored({});
  EXPECT_FALSE(page->isLoading());

  // A page that never finishes: the veil goes after 20 s, counted from the last start, with a warning.
  page->loadStarted();
  // The second start falls at 15 s, so the limit moves from 20 s to 35 s: at 34 s the veil is
  // still up and no warning is logged, one second later both change.
  clock.advance(15s);
  page->loadStarted();
  clock.advance(19s);
  EXPECT_TRUE(page->isLoading());
  EXPECT_TRUE(log.lines.isEmpty());
  clock.advance(1s);
  EXPECT_FALSE(page->isLoading());
  EXPECT_EQ(log.lines, (QStringList{u"WARNING [EmbeddedWeb] 加载超时，强制关闭加载遮罩: "_s + kPageUrl}));
  // Ended loading cancels the watchdog.
  page->loadStarted();
  page->loadStopped();
  // 30 s is well past the limit of 20 s, so a timer left running would have added a second line.
  clock.advance(30s);
  EXPECT_EQ(log.lines.size(), 1);
}

TEST_F(EmbeddedWebControllerTest, BlobNavigationsAreCancelledAndSavedThroughThePage) {
  auto page = preparedPage();
  EXPECT_TRUE(page->acceptNavigation(QUrl(u"http://127.0.0.1:8080/next"_s)));
  EXPECT_TRUE(page->acceptNavigation(QUrl(u"https://elsewhere.example/"_s)));
  EXPECT_TRUE(view.scripts.isEmpty());
  // The quote in the address checks the escaping: QUrl writes it as %22, so it cannot end the
  // string literal in the script.
  const QString blob = u"blob:http://127.0.0.1:8080/0b7c\"x"_s;
  EXPECT_FALSE(page->acceptNavigation(QUrl(blob)));
  ASSERT_EQ(view.scripts.size(), 1);
  EXPECT_EQ(view.scripts[0], web_scripts::blobDownloadFallback(QUrl(blob).toString()));
  EXPECT_TRUE(view.scripts[0].endsWith(u"})(\"blob:http://127.0.0.1:8080/0b7c%22x\");"_s));
}

TEST_F(EmbeddedWebControllerTest, PermissionsOnlyForTheOwnSite) {
  auto page = preparedPage();
  EXPECT_TRUE(page->isOwnSite(QUrl(u"http://127.0.0.1:8080/"_s)));
  EXPECT_FALSE(page->isOwnSite(QUrl(u"http://127.0.0.1:8081/"_s)));
  EXPECT_FALSE(page->isOwnSite(QUrl()));
}

TEST_F(EmbeddedWebControllerTest, ContextMenuReadsItsArgumentsAndOpensOnce) {
  auto page = preparedPage();
  struct Request {
    qreal x, y;
    bool canCopy, canPaste;
  };
  QList<Request> opened;
  QObject::connect(page.get(), &EmbeddedWebController::contextMenuRequested,
                   [&](qreal x, qreal y, bool copy, bool paste) { opened.append({x, y, copy, paste}); });
  auto* bridge = static_cast<EmbeddedWebBridge*>(page->bridge());

  // Rows in order: a full request; text coordinates, where " 7 " gives 7 and "abc" gives 0; a list
  // and a bool, neither of which is a number; an empty map, which still opens at 0, 0; and two
  // argument lists without a map, which open nothing. An isEditable of "true" or 1 does not allow
  // pasting.
  const struct {
    QVariantList args;
    bool opens;
    Request expected;
  } cases[] = {
      {{QVariantMap{{u"x"_s, 12.5}, {u"y"_s, 40}, {u"selectedText"_s, u"条款"_s}, {u"isEditable"_s, true}}},
       true, {12.5, 40, true, true}},
      {{QVariantMap{{u"x"_s, u" 7 "_s}, {u"y"_s, u"abc"_s}, {u"isEditable"_s, u"true"_s}}}, true, {7, 0, false, false}},
      {{QVariantMap{{u"x"_s, QVariantList{1}}, {u"y"_s, true}, {u"isEditable"_s, 1}}}, true, {0, 0, false, false}},
      {{QVariantMap{}}, true, {0, 0, false, false}},
      {{u"not an object"_s}, false, {}},
      {{}, false, {}},
  };
  for (const auto& c : cases) {
    opened.clear();
    bridge->embeddedWebContextMenu(c.args);
    ASSERT_EQ(opened.size(), c.opens ? 1 : 0);
    if (!c.opens) continue;
    EXPECT_EQ(opened[0].x, c.expected.x);
    EXPECT_EQ(opened[0].y, c.expected.y);
    EXPECT_EQ(opened[0].canCopy, c.expected.canCopy);
    EXPECT_EQ(opened[0].canPaste, c.expected.canPaste);
    EXPECT_TRUE(page->isContextMenuOpen());
    // A second request while the menu is open is ignored.
    bridge->embeddedWebContextMenu(c.args);
    EXPECT_EQ(opened.size(), 1);
    // Without this the next row would be ignored as a request to an open menu.
    page->contextMenuClosed();
    EXPECT_FALSE(page->isContextMenuOpen());
  }
}

TEST_F(EmbeddedWebControllerTest, ContextMenuActionsUseTheClipboardAndThePage) {
  auto page = preparedPage();
  auto* bridge = static_cast<EmbeddedWebBridge*>(page->bridge());
  bridge->embeddedWebContextMenu({QVariantMap{{u"selectedText"_s, u"第三条"_s}}});
  page->copySelection();
  EXPECT_EQ(clipboard.written, QStringList{u"第三条"_s});
  page->contextMenuClosed();

  // A request without selectedText clears the text remembered from the menu before, so the copy
  // that follows finds nothing.
  bridge->embeddedWebContextMenu({QVariantMap{{u"isEditable"_s, true}}});
  page->copySelection();  // nothing selected: nothing copied
  EXPECT_EQ(clipboard.written.size(), 1);
  clipboard.setText(QString());
  page->pasteClipboard();  // an empty clipboard pastes nothing
  EXPECT_TRUE(view.scripts.isEmpty());
  // The quote and the line break must be escaped to stay inside the string literal; the tag is
  // passed on unchanged.
  clipboard.setText(u"a\"b\n</script>"_s);
  page->pasteClipboard();
  page->selectAllText();
  EXPECT_EQ(view.scripts, (QStringList{web_scripts::pasteText(u"a\"b\n</script>"_s), web_scripts::selectAll()}));
  EXPECT_TRUE(view.scripts[0].endsWith(u"})(\"a\\\"b\\n</script>\");"_s));
}

// page is built by its default initializer after the base fixture and destroyed before it, so the
// services outlive it.
class EmbeddedWebDownloadTest : public EmbeddedWebControllerTest {
 protected:
  void save(const QVariantMap& download) {
    ASSERT_TRUE(testing::runTask(page->saveDownloadTask({download})).finished);
  }
  std::unique_ptr<EmbeddedWebController> page = preparedPage();
  QTemporaryDir dir;
};

TEST_F(EmbeddedWebDownloadTest, SavesToTheChosenPathWithTheNamesLastComponent) {
  // The file picker fake answers with this path whatever name is suggested, so the suggestion is
  // checked in saveRequests and not by the file's name.
  files.saveAnswer = dir.filePath(u"合同.txt"_s);
  // Trimming comes before the cut, and of the name only the part after the last slash survives.
  save({{u"filename"_s, u" ../../etc/合同.txt "_s}, {u"mimeType"_s, u"text/plain"_s},
        {u"data"_s, QString::fromLatin1(QByteArray("第一条").toBase64())}});
  ASSERT_EQ(files.saveRequests.size(), 1);
  EXPECT_EQ(files.saveRequests[0].title, u"保存文件");
  EXPECT_EQ(files.saveRequests[0].suggestedName, u"合同.txt");
  QFile saved(files.saveAnswer);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), QByteArray("第一条"));
  EXPECT_TRUE(log.contains(u"INFO [EmbeddedWeb] 文件已保存: "_s + files.saveAnswer));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].first, u"文件已保存至 "_s + files.saveAnswer);

  files.saveRequests.clear();
  // Backslashes cut as well, whatever platform the test runs on.
  save({{u"filename"_s, u"a\\b\\c.pdf"_s}, {u"data"_s, u"AAAA"_s}});
  EXPECT_EQ(files.saveRequests.at(0).suggestedName, u"c.pdf");
}

// The page decides how large a download is: its decoding and its writing wait for a worker thread, and the window
// goes on meanwhile.
TEST_F(EmbeddedWebDownloadTest, DecodingAndWritingRunOffTheGuiThread) {
  files.saveAnswer = dir.filePath(u"大文件.bin"_s);
  const QByteArray content(1 << 20, 'x');
  // Optional because the task has to start while the pool is held but be awaited after the block
  // has ended.
  std::optional<testing::RunningTask<void>> saving;
  {
    testing::HeldThreadPool pool;
    saving.emplace(page->saveDownloadTask(
        {QVariantMap{{u"filename"_s, u"大文件.bin"_s}, {u"data"_s, QString::fromLatin1(content.toBase64())}}}));
    // Events are handled and the task still has not moved past the decoding: no dialog has been
    // asked for, which shows that the work is not done on this thread.
    testing::processEvents();
    EXPECT_FALSE(saving->finished());
    EXPECT_TRUE(files.saveRequests.isEmpty()) << "the data is still being decoded";
    pool.release();
  }
  saving->wait();
  ASSERT_TRUE(saving->finished());
  ASSERT_EQ(files.saveRequests.size(), 1);
  QFile saved(files.saveAnswer);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), content);
}

TEST_F(EmbeddedWebDownloadTest, IncompleteRequestsAndACancelledDialogDoNothing) {
  // A name of spaces is empty once trimmed, then come empty data and a missing name; each ends the
  // task before the dialog.
  const QVariantMap incomplete[] = {
      {{u"filename"_s, u"  "_s}, {u"data"_s, u"AAAA"_s}},
      {{u"filename"_s, u"a.txt"_s}, {u"data"_s, u""_s}},
      {{u"data"_s, u"AAAA"_s}},
  };
  for (const QVariantMap& request : incomplete) save(request);
  ASSERT_TRUE(testing::runTask(page->saveDownloadTask({u"text"_s})).finished);
  EXPECT_TRUE(files.saveRequests.isEmpty());
  // The data is decoded and the dialog asked once, but an empty path ends the task with no
  // message, log line or tracked exception.
  files.saveAnswer = QString();  // cancelled
  save({{u"filename"_s, u"a.txt"_s}, {u"data"_s, u"AAAA"_s}});
  EXPECT_EQ(files.saveRequests.size(), 1);
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_TRUE(log.lines.isEmpty());
  EXPECT_TRUE(tracker.exceptions.empty());
}

TEST_F(EmbeddedWebDownloadTest, BadDataOrAFailedWriteIsLoggedTrackedAndShown) {
  // Decoding precedes the dialog, so bad data never asks for a path; the other row decodes well
  // and fails on a folder that does not exist.
  const struct {
    const char* name;
    QString data;
    QString path;
    bool asksForPath;
  } cases[] = {
      {"bad Base64", u"%%%not base64"_s, dir.filePath(u"a.txt"_s), false},
      {"unwritable", u"AAAA"_s, dir.filePath(u"missing/folder/a.txt"_s), true},
  };
  for (const auto& c : cases) {
    files.saveRequests.clear();
    messages.clear();
    log.lines.clear();
    tracker.exceptions.clear();
    files.saveAnswer = c.path;
    save({{u"filename"_s, u"a.txt"_s}, {u"data"_s, c.data}});
    EXPECT_EQ(files.saveRequests.size(), c.asksForPath ? 1 : 0) << c.name;
    EXPECT_EQ(log.lines, QStringList{u"ERROR [EmbeddedWeb] 保存下载文件失败"_s}) << c.name;
    ASSERT_EQ(tracker.exceptions.size(), 1u) << c.name;
    EXPECT_EQ(tracker.exceptions[0].level, u"错误");
    EXPECT_EQ(tracker.exceptions[0].type, u"WebView保存文件失败");
    EXPECT_FALSE(tracker.exceptions[0].message.isEmpty());
    ASSERT_EQ(messages.size(), 1) << c.name;
    EXPECT_EQ(messages[0], std::make_pair(u"保存文件失败"_s, std::chrono::milliseconds(4s)));
  }
}

TEST_F(EmbeddedWebControllerTest, RegisteredWhileItHasAViewAndPausedThroughTheRegistry) {
  // The page joins the registry by getting a view, not by being prepared.
  auto page = preparedPage();
  EXPECT_EQ(registry.size(), 1);
  registry.pauseAll();
  EXPECT_TRUE(page->isPaused());
  registry.resumeAll();
  EXPECT_FALSE(page->isPaused());
  page->setView(nullptr);
  EXPECT_EQ(registry.size(), 0);
  page->setView(&view);
  EXPECT_EQ(registry.size(), 1);
  // The destructor takes the page out, though its view is still set.
  page.reset();
  EXPECT_EQ(registry.size(), 0);
}

}  // namespace
}  // namespace dorvane

