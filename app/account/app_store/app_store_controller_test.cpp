// The app store page's flows against the stand-in backend: when it loads, how it sorts the apps by the folders on
// disk, what it shows for an empty list and for failures, and the install, open and uninstall attempts with the
// messages, log lines and tracked events they leave.
#include "account/app_store/app_store_controller.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "account/app_store/app_package_installer.h"
#include "account/app_store/app_store_api.h"
#include "common/completion.h"
#include "common/fake_frame_scheduler.h"
#include "common/message_bar_service.h"
#include "navigation/navigation_state.h"
#include "testing/detail_standin.h"
#include "testing/fake_event_tracker.h"
#include "testing/qt_printers.h"
#include "testing/recording_app_log.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::DetailStandin;

// The exception's prefix followed by installStoreApp's message; the flows are expected to pass
// this text on unchanged.
const QString kInstallError = u"Unsupported operation: 应用商店安装目前仅支持 Windows"_s;

// An installer whose install and uninstall wait until the test lets them fail, as the real ones do.
class HeldInstaller final : public AppPackageInstaller {
 public:
  using AppPackageInstaller::AppPackageInstaller;
  // Counts before it waits, so a call is visible in installs while it is still held. The base's
  // task then fails, and awaiting it passes that exception on to the controller.
  QCoro::Task<void> installStoreApp(StoreAppItem app) override {
    ++installs;
    co_await gate;
    co_await AppPackageInstaller::installStoreApp(std::move(app));
  }
  QCoro::Task<void> uninstallStoreApp(StoreAppItem app) override {
    ++uninstalls;
    co_await gate;
    co_await AppPackageInstaller::uninstallStoreApp(std::move(app));
  }
  // One gate serves both actions; resolving it lets a held call go on to its failure.
  Completion<void> gate;
  int installs = 0;
  int uninstalls = 0;
};

QStringList idsOf(const QList<StoreAppItem>& apps) {
  QStringList ids;
  for (const StoreAppItem& app : apps) ids.append(app.appId);
  return ids;
}

class AppStoreControllerTest : public ::testing::Test {
 protected:
  // Stops a test at once if the temporary home could not be created, since the install folders are
  // made inside it.
  void SetUp() override { ASSERT_TRUE(home.isValid()); }

  // Starts from an empty environment with only HOME in it, so appsRoot takes its HOME branch
  // whatever variables the machine running the test has.
  QProcessEnvironment environment(const QString& homePath) const {
    QProcessEnvironment env;
    env.insert(u"HOME"_s, homePath);
    return env;
  }
  // Builds the path that installBasePath computes, parents included: for "docScanner",
  // <home>/.vellomir/apps/docScanner.
  void makeInstallFolder(const QString& appId) { ASSERT_TRUE(QDir(home.path()).mkpath(u".vellomir/apps/"_s + appId)); }
  std::unique_ptr<AppStoreController> makeController(AppPackageInstaller& installer) {
    return std::make_unique<AppStoreController>(AppStoreController::Services{.api = api,
                                                                             .installer = installer,
                                                                             .tracker = tracker,
                                                                             .log = log,
                                                                             .messages = messages,
                                                                             .frames = frames,
                                                                             .navigation = navigation,
                                                                             .clock = standin.clock()});
  }
  // The page shown after its first frame, with the stand-in's list loaded.
  std::unique_ptr<AppStoreController> shownAndLoaded(AppPackageInstaller& installer) {
    // Set before the controller exists, so followNavigation does not see the switch. The page view
    // and the load then come from the frame callback alone, and only once.
    navigation.setCurrentNavigation(NavigationItem::appStore);
    auto controller = makeController(installer);
    frames.presentFrame();
    // loading() is true from construction, so the wait ends only when loadApps has stored a list
    // or a failure.
    testing::waitUntil([&] { return !controller->loading(); });
    return controller;
  }
  int listCalls() {
    return static_cast<int>(standin.state().requests.Query(0, "/lawyer/vellomir/apps/list")["requests"].size());
  }
  void answerList(const Json& body, int status = 200) {
    standin.overrideAnswer(u"/vellomir/apps/list"_s, body, status);
  }

  // The order matters: api and messages are built from standin, and installer from home, so those
  // two must be declared first. Members are also destroyed in reverse, after the controllers,
  // which are locals of the tests.
  QTemporaryDir home;
  DetailStandin standin;
  AppStoreApi api{standin.request()};
  AppPackageInstaller installer{environment(home.path())};
  testing::FakeEventTracker tracker;
  testing::RecordingAppLog log;
  MessageBarService messages{standin.clock()};
  FakeFrameScheduler frames;
  NavigationState navigation;
};

TEST_F(AppStoreControllerTest, AfterTheFirstFrameTheShownPageRecordsItsViewAndSortsTheAppsByDisk) {
  makeInstallFolder(u"docScanner"_s);
  navigation.setCurrentNavigation(NavigationItem::appStore);
  auto controller = makeController(installer);
  // Construction alone sends nothing: the page counts as loading, but the request waits for the
  // frame.
  EXPECT_TRUE(controller->loading());
  EXPECT_EQ(listCalls(), 0);
  frames.presentFrame();
  ASSERT_TRUE(testing::waitUntil([&] { return !controller->loading(); }));

  ASSERT_EQ(tracker.events.size(), 1u);
  EXPECT_EQ(tracker.events[0].id, u"$$_page_start");
  EXPECT_EQ(tracker.events[0].pageName, u"vellomir_app_store_entry");
  EXPECT_EQ(idsOf(controller->allApps()), (QStringList{u"caseNotes"_s, u"docScanner"_s, u"feeCalc"_s}));
  EXPECT_EQ(idsOf(controller->installedApps()), QStringList{u"docScanner"_s});
  EXPECT_EQ(idsOf(controller->notInstalledApps()), (QStringList{u"caseNotes"_s, u"feeCalc"_s}));
  EXPECT_EQ(controller->messageText(), QString());

  const QVariantMap installed = controller->installedCards().value(0).toMap();
  EXPECT_EQ(installed[u"name"_s].toString(), u"文书扫描");
  EXPECT_EQ(installed[u"letter"_s].toString(), u"文");
  EXPECT_EQ(installed[u"installed"_s].toBool(), true);
  EXPECT_FALSE(controller->notInstalledCards().value(0).toMap()[u"installed"_s].toBool());

  // The list call went out once, logged in, with nothing but the time stamp in its body.
  const nlohmann::json sent = standin.state().requests.Query(0, "/lawyer/vellomir/apps/list")["requests"];
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["auth"], "valid");
  // fetchStoreApps posts an empty object, so the single field was added on the request side.
  EXPECT_EQ(sent[0]["body"].size(), 1u) << sent[0]["body"].dump();
  EXPECT_TRUE(sent[0]["body"].contains("timeStamp"));
}

TEST_F(AppStoreControllerTest, SwitchingToThePageSynchronisesWithDiskAtOnceAndThenWithTheStore) {
  auto controller = makeController(installer);
  // The frame callback does run here, but returns at its destination check.
  frames.presentFrame();
  testing::processEvents();
  EXPECT_EQ(listCalls(), 0);  // another destination was shown
  EXPECT_TRUE(tracker.events.empty());

  navigation.setCurrentNavigation(NavigationItem::appStore);
  ASSERT_TRUE(testing::waitUntil([&] { return !controller->loading(); }));
  EXPECT_EQ(controller->notInstalledCount(), 3);

  // Away and back: the folder that appeared moves the app at once, before the store answers (held here).
  navigation.setCurrentNavigation(NavigationItem::chat);
  makeInstallFolder(u"feeCalc"_s);
  // Created after the first load, so it counts only the redraws of the second visit.
  QSignalSpy redraws(controller.get(), &AppStoreController::changed);
  navigation.setCurrentNavigation(NavigationItem::appStore);
  // No waiting is needed: the navigation signal runs the sync directly up to its first suspension,
  // which lies after the sort by disk and the first redraw.
  EXPECT_EQ(idsOf(controller->installedApps()), QStringList{u"feeCalc"_s});
  EXPECT_FALSE(controller->loading());
  EXPECT_EQ(redraws.count(), 1);
  ASSERT_TRUE(testing::waitUntil([&] { return redraws.count() == 2; }));  // the store's answer
  // One call per visit: the full load first, then the refresh.
  EXPECT_EQ(listCalls(), 2);
  // One page view per switch to the page; the frame presented earlier added none.
  EXPECT_EQ(tracker.eventsNamed(u"$$_page_start"_s).size(), 2u);
}

TEST_F(AppStoreControllerTest, AnEmptyListOrOneThatIsNoListShowsTheWindowsNotice) {
  // fetchStoreApps returns an empty list for the object and the string, so all three cases meet
  // the same empty check in loadApps.
  for (const Json& data : {Json::array(), Json::object(), Json("apps")}) {
    SCOPED_TRACE(data.dump());
    answerList({{"code", "10000"}, {"data", data}});
    auto controller = shownAndLoaded(installer);
    EXPECT_EQ(controller->messageText(), u"应用商店当前仅支持 Windows 平台");
    EXPECT_TRUE(controller->allApps().isEmpty());
  }
  // Entries the parser refuses leave an empty list too.
  answerList({{"code", "10000"}, {"data", {{{"appId", "bad-id"}, {"downUrl", "u"}}, {{"appId", "ok"}}}}});
  // Neither entry gets through tryParse: the first has a downUrl but the id "bad-id", the second
  // the id "ok" but no downUrl. The list that reaches loadApps is therefore empty.
  EXPECT_EQ(shownAndLoaded(installer)->messageText(), u"应用商店当前仅支持 Windows 平台");
}

TEST_F(AppStoreControllerTest, AFailedLoadReplacesTheSectionsAndIsRecordedAsAWarning) {
  struct Case {
    const char* label;
    Json body;
    int status;
    QString shown;
  } cases[] = {
      // A code the request client passes through is a failure with the envelope's message.
      {"passed-through envelope",
       {{"code", "50005"}, {"msg", "应用服务维护中"}},
       200,
       u"加载应用列表失败：应用服务维护中"_s},
      {"business failure", {{"code", "20001"}, {"msg", "列表不可用"}}, 200, u"加载应用列表失败：列表不可用"_s},
  };
  // The two failures arise at different depths, one from a passed-through envelope and one in the
  // request client, yet both end in loadApps' handler and show the same lead followed by the
  // store's message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tracker.exceptions.clear();
    answerList(c.body, c.status);
    auto controller = shownAndLoaded(installer);
    EXPECT_EQ(controller->messageText(), c.shown);
    EXPECT_FALSE(controller->loading());
    // Filters by type, level and page, so the count covers only the page's own record and ignores
    // others made during the call.
    const auto warnings = std::count_if(tracker.exceptions.begin(), tracker.exceptions.end(), [](const auto& e) {
      return e.type == u"应用列表加载失败" && e.level == u"警告" && e.pageName == u"vellomir_app_store_entry" &&
             e.hasCause;
    });
    EXPECT_EQ(warnings, 1);
  }
}

TEST_F(AppStoreControllerTest, AFailedRefreshKeepsTheDiskSortedListAndOnlyLogs) {
  auto controller = shownAndLoaded(installer);
  ASSERT_EQ(controller->allApps().size(), 3);
  // The folder appears only after the first sort, so finding the app under installed below proves
  // that the failed sync sorted again.
  makeInstallFolder(u"caseNotes"_s);
  answerList({{"code", "20001"}, {"msg", "列表不可用"}});
  testing::runTask(controller->syncAppsWithRemoteAndDisk());
  // Sorted before the request went out, so the failure that followed did not undo it.
  EXPECT_EQ(idsOf(controller->installedApps()), QStringList{u"caseNotes"_s});
  // A failed refresh sets no message; one would replace the sections that are still usable.
  EXPECT_EQ(controller->messageText(), QString());
  EXPECT_EQ(log.startingWith(u"WARNING 刷新应用列表失败，沿用本地磁盘比对结果: "_s).size(), 1);
}

TEST_F(AppStoreControllerTest, InstallFailsWithTheWindowsNoticeAndRecordsTheAttempt) {
  auto controller = shownAndLoaded(installer);
  tracker.events.clear();
  // With no install folder present, the first app not installed is caseNotes.
  testing::runTask(controller->installApp(controller->notInstalledApps().at(0)));

  // The message bar text joins lead and error with a full-width colon, the log line with an ASCII
  // colon and a space.
  EXPECT_EQ(messages.text(), u"安装应用失败："_s + kInstallError);
  EXPECT_TRUE(log.contains(u"ERROR 安装应用失败: "_s + kInstallError));
  // The click is recorded before the action starts and the result after it ends, hence this order.
  ASSERT_EQ(tracker.events.size(), 2u);
  EXPECT_EQ(tracker.events[0].id, u"vellomir_app_store_click");
  EXPECT_EQ(tracker.events[0].properties.dump(), R"({"vellomir_app_id":"caseNotes"})");
  EXPECT_EQ(tracker.events[1].id, u"vellomir_app_store_install_result");
  EXPECT_EQ(tracker.events[1].pageName, u"vellomir_app_store_entry");
  EXPECT_EQ(tracker.events[1].properties.dump(),
            R"({"vellomir_app_id":"caseNotes","vellomir_is_success":false,"vellomir_duration_ms":0,)"
            R"("vellomir_fail_reason":"Unsupported operation: 应用商店安装目前仅支持 Windows"})");
  ASSERT_EQ(tracker.exceptions.size(), 1u);
  EXPECT_EQ(tracker.exceptions[0].level, u"错误");
  EXPECT_EQ(tracker.exceptions[0].message, kInstallError);
  EXPECT_EQ(tracker.exceptions[0].type, u"应用安装失败");
  // A failed attempt must clear its mark too, or the app could not be installed again from this
  // page.
  EXPECT_TRUE(controller->installingIds().isEmpty());
}

TEST_F(AppStoreControllerTest, InstallDoesNothingForAFolderThatAppearedOrABusyApp) {
  HeldInstaller held(environment(home.path()));
  auto controller = shownAndLoaded(held);
  const StoreAppItem notes = controller->notInstalledApps().at(0);
  tracker.events.clear();

  makeInstallFolder(notes.appId);  // appeared since the last sort
  testing::runTask(controller->installApp(notes));
  EXPECT_EQ(held.installs, 0);
  EXPECT_TRUE(tracker.events.empty());
  // Removing the folder again lets the next attempt pass the folder guard, so that only the busy
  // mark is left to stop one.
  ASSERT_TRUE(QDir(home.path()).rmdir(u".vellomir/apps/"_s + notes.appId));

  // Runs up to the gate and stays there, with the app marked busy.
  testing::RunningTask first(controller->installApp(notes));
  EXPECT_TRUE(controller->installingIds().contains(notes.appId));
  EXPECT_TRUE(controller->notInstalledCards().value(0).toMap()[u"installing"_s].toBool());
  // This finishes although the gate is still closed, because it returns at the busy guard without
  // reaching the installer.
  testing::runTask(controller->installApp(notes));  // a second tap while it runs
  EXPECT_EQ(held.installs, 1);
  // The start time was read before the gate, so advancing the clock while the install is held
  // gives a duration of exactly 1250 ms.
  standin.clock().advance(std::chrono::milliseconds(1250));
  held.gate.resolve();
  ASSERT_TRUE(first.wait().finished);
  EXPECT_FALSE(controller->installingIds().contains(notes.appId));
  const auto results = tracker.eventsNamed(u"vellomir_app_store_install_result"_s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].properties["vellomir_duration_ms"], 1250);
}

TEST_F(AppStoreControllerTest, WithoutAHomeNothingIsInstalledAndInstallStillReportsTheFailure) {
  // HOME is present but empty, so appsRoot gives none, installBasePath gives none, and
  // hasInstallFolder is false for all three apps.
  AppPackageInstaller homeless{environment(QString())};
  auto controller = shownAndLoaded(homeless);
  EXPECT_EQ(controller->installedCount(), 0);
  EXPECT_EQ(controller->notInstalledCount(), 3);
  tracker.events.clear();
  controller->install(u"feeCalc"_s);
  // install() starts the flow detached and returns nothing to await, so the test waits for its two
  // events, click and result. The message is shown before the result is recorded, so it can be
  // read straight after.
  ASSERT_TRUE(testing::waitUntil([&] { return tracker.events.size() == 2; }));
  EXPECT_EQ(messages.text(), u"安装应用失败："_s + kInstallError);
}

TEST_F(AppStoreControllerTest, UninstallAsksFirstAndOpenFailsWithoutEvents) {
  makeInstallFolder(u"docScanner"_s);
  auto controller = shownAndLoaded(installer);
  tracker.events.clear();

  controller->uninstall(u"docScanner"_s);
  // uninstall() runs the flow up to its wait for the answer, so the prompt is there as soon as the
  // call returns.
  EXPECT_EQ(controller->uninstallPrompt()[u"title"_s].toString(), u"卸载应用");
  EXPECT_EQ(controller->uninstallPrompt()[u"message"_s].toString(), u"确定卸载「文书扫描」吗？");
  controller->answerUninstallPrompt(false);
  // Gives a declined flow the chance to go on, so that the empty event list below means something.
  testing::processEvents();
  EXPECT_TRUE(controller->uninstallPrompt().isEmpty());
  EXPECT_TRUE(tracker.events.empty());

  // Asking again works because the first answer cleared the pending prompt.
  controller->uninstall(u"docScanner"_s);
  controller->answerUninstallPrompt(true);
  ASSERT_TRUE(testing::waitUntil([&] { return !tracker.events.empty(); }));
  EXPECT_EQ(messages.text(), u"卸载应用失败：Unsupported operation: 应用商店卸载目前仅支持 Windows");
  EXPECT_TRUE(log.contains(u"ERROR 卸载应用失败: Unsupported operation: 应用商店卸载目前仅支持 Windows"_s));
  // Unlike an install, an uninstall records no click event, so the result is the only one.
  ASSERT_EQ(tracker.events.size(), 1u);
  EXPECT_EQ(tracker.events[0].id, u"vellomir_app_store_uninstall_result");
  EXPECT_EQ(tracker.events[0].properties.dump(),
            R"({"vellomir_app_id":"docScanner","vellomir_is_success":false,"vellomir_duration_ms":0,)"
            R"("vellomir_fail_reason":"Unsupported operation: 应用商店卸载目前仅支持 Windows"})");
  EXPECT_EQ(tracker.exceptions.back().type, u"应用卸载失败");

  // Message and exceptions are cleared so that what follows belongs to the open attempt. The
  // events are kept: the count at the end is still the uninstall's one.
  messages.clear();
  tracker.exceptions.clear();
  testing::runTask(controller->openApp(controller->installedApps().at(0)));
  EXPECT_EQ(messages.text(), u"启动应用失败：Unsupported operation: 应用商店启动目前仅支持 Windows");
  EXPECT_TRUE(log.contains(u"ERROR 启动应用失败: Unsupported operation: 应用商店启动目前仅支持 Windows"_s));
  ASSERT_EQ(tracker.exceptions.size(), 1u);
  EXPECT_EQ(tracker.exceptions[0].type, u"应用启动失败");
  EXPECT_EQ(tracker.exceptions[0].level, u"错误");
  EXPECT_EQ(tracker.events.size(), 1u);  // opening tracks no event of its own
}

TEST_F(AppStoreControllerTest, AnAttemptThatEndsAfterThePageWentIsRecordedButShowsNothing) {
  HeldInstaller held(environment(home.path()));
  auto controller = shownAndLoaded(held);
  testing::RunningTask install(controller->installApp(controller->notInstalledApps().at(0)));
  // Destroys the controller while the install waits at the gate. The installer lives on, as the
  // held call still runs in it.
  controller.reset();
  held.gate.resolve();
  ASSERT_TRUE(install.wait().finished);
  // Recorded through the flow's own copy of the services, which does not need the controller.
  EXPECT_EQ(tracker.eventsNamed(u"vellomir_app_store_install_result"_s).size(), 1u);
  // Showing a message goes through the controller, so with the page gone the step is left out.
  EXPECT_FALSE(messages.isShowing());
  EXPECT_TRUE(log.contains(u"ERROR 安装应用失败: "_s + kInstallError));

  // A load that answers after the page went ends without touching it.
  auto loading = makeController(installer);
  // Called directly, without a frame, so this is the only load this controller starts.
  testing::RunningTask load(loading->loadApps());
  loading.reset();
  ASSERT_TRUE(load.wait().finished);
  // The flow returns at its check of the page pointer, so it ends normally and not with an
  // exception.
  EXPECT_FALSE(load.outcome().failed());
}

}  // namespace
}  // namespace dorvane
