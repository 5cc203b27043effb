// The app store page as the user sees it: loading, the failed load, the empty store and the two sections with
// their cards (one install running). Pictures go to screens/account/.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QTemporaryDir>

#include "account/app_store/app_package_installer.h"
#include "account/app_store/app_store_api.h"
#include "account/app_store/app_store_controller.h"
#include "common/completion.h"
#include "common/fake_frame_scheduler.h"
#include "common/message_bar_service.h"
#include "navigation/navigation_state.h"
#include "testing/detail_standin.h"
#include "testing/fake_event_tracker.h"
#include "testing/recording_app_log.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

// Installs wait for the test, so a card shows its busy button.
class WaitingInstaller final : public AppPackageInstaller {
 public:
  using AppPackageInstaller::AppPackageInstaller;
  // Suspends before the real installer runs, so whatever the base class does, its failure
  // included, comes only after the gate is resolved. The item is taken by value and therefore
  // lives in the coroutine frame during the wait.
  QCoro::Task<void> installStoreApp(StoreAppItem app) override {
    co_await gate;
    co_await AppPackageInstaller::installStoreApp(std::move(app));
  }
  Completion<void> gate;
};

class AppStoreRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A default-constructed environment is empty, so HOME is its one variable and the installer
    // looks for installed apps under the temporary folder instead of the real user's home.
    QProcessEnvironment env;
    env.insert(u"HOME"_s, home.path());
    installer = std::make_unique<WaitingInstaller>(env);
    navigation.setCurrentNavigation(NavigationItem::appStore);
    // The installer has to exist by now, since the services are filled from the dereferenced
    // pointer.
    controller = std::make_unique<AppStoreController>(AppStoreController::Services{.api = api,
                                                                                   .installer = *installer,
                                                                                   .tracker = tracker,
                                                                                   .log = log,
                                                                                   .messages = messages,
                                                                                   .frames = frames,
                                                                                   .navigation = navigation,
                                                                                   .clock = standin.clock()});
  }
  // Releases an install that a test left waiting, so its coroutine is not still suspended at the
  // gate when the fixture's members are destroyed.
  void TearDown() override { installer->gate.resolve(); }

  // The screen receives the controller as a raw pointer and does not own it. Tests keep the screen
  // in a local variable, which is gone before the fixture destroys the controller. Showing a
  // second screen reuses the same controller and its state.
  std::unique_ptr<RenderedScreen> show(QSize size = {1000, 720}) {
    auto screen = RenderedScreen::load(
        u"AppStoreScreen"_s, {.size = size, .properties = {{u"controller"_s, QVariant::fromValue(controller.get())}}});
    return screen;
  }
  // Loading is set off by a presented frame, which the fake scheduler delivers only on request;
  // the wait then lasts until the controller stops reporting loading. It returns void because
  // ASSERT_TRUE needs that.
  void load() {
    frames.presentFrame();
    ASSERT_TRUE(testing::waitUntil([&] { return !controller->loading(); }));
  }

  QTemporaryDir home;
  testing::DetailStandin standin;
  AppStoreApi api{standin.request()};
  std::unique_ptr<WaitingInstaller> installer;
  testing::FakeEventTracker tracker;
  testing::RecordingAppLog log;
  MessageBarService messages{standin.clock()};
  FakeFrameScheduler frames;
  NavigationState navigation;
  // Declared last and so destroyed first, while the services it was built from still exist.
  std::unique_ptr<AppStoreController> controller;
};

// Neither presents a frame nor waits for the load, which catches the page in its loading state.
TEST_F(AppStoreRenderTest, LoadingShowsASpinnerUnderTheTitle) {
  auto screen = show();
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->text(u"appStoreTitle"_s), u"应用商店");
  EXPECT_TRUE(screen->item(u"appStoreSpinner"_s)->isVisible());
  EXPECT_FALSE(screen->item(u"appStoreSections"_s)->isVisible());
  screen->save(u"account"_s, u"app_store_loading"_s);
}

// Both cases run through one controller, so the second also shows that a failed load replaces the
// message of an earlier empty one.
TEST_F(AppStoreRenderTest, MessagesReplaceTheSections) {
  struct Case {
    const char* name;
    Json body;
    QString text;
  } cases[] = {
      {"app_store_empty", {{"code", "10000"}, {"data", Json::array()}}, u"应用商店当前仅支持 Windows 平台"_s},
      {"app_store_error", {{"code", "20001"}, {"msg", "应用列表暂不可用"}}, u"加载应用列表失败：应用列表暂不可用"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The override must be in place before loadApps, which is called directly here and run to its
    // end, without a frame to start it.
    standin.overrideAnswer(u"/vellomir/apps/list"_s, c.body);
    ASSERT_NO_FATAL_FAILURE(testing::runTask(controller->loadApps()));
    auto screen = show();
    ASSERT_TRUE(screen->isReady());
    EXPECT_FALSE(screen->item(u"appStoreSpinner"_s)->isVisible());
    EXPECT_TRUE(screen->item(u"appStoreMessage"_s)->isVisible());
    EXPECT_FALSE(screen->item(u"appStoreSections"_s)->isVisible());
    EXPECT_EQ(screen->text(u"appStoreMessageText"_s), c.text);
    screen->save(u"account"_s, QString::fromLatin1(c.name));
  }
}

// Covers the split into installed and not installed, the counts, the fallback description and the
// card sizes at two widths. Of five entries, docScanner alone has a folder, which gives counts of
// 1 and 4.
TEST_F(AppStoreRenderTest, SectionsShowTheirCardsAndCounts) {
  // The folder is what marks docScanner as installed; it is created before the load so that the
  // controller finds it.
  ASSERT_TRUE(QDir(home.path()).mkpath(u".vellomir/apps/docScanner"_s));
  // Each entry carries a downUrl because StoreAppItem::tryParse drops entries without one. feeCalc
  // has no toolDec, and longName1 has texts too long for its card.
  standin.overrideAnswer(u"/vellomir/apps/list"_s,
                         {{"code", "10000"},
                          {"data",
                           {{{"appId", "caseNotes"},
                             {"toolName", "案件笔记"},
                             {"toolDec", "随手记录案件要点，按案件整理归档"},
                             {"downUrl", "u"}},
                            {{"appId", "docScanner"},
                             {"toolName", "文书扫描"},
                             {"toolDec", "把纸质材料扫描成清晰的电子文档"},
                             {"downUrl", "u"}},
                            {{"appId", "feeCalc"}, {"toolName", "诉讼费计算器"}, {"downUrl", "u"}},
                            {{"appId", "longName1"},
                             {"toolName", "一个名字非常非常长的应用程序"},
                             {"toolDec", "说明文字也很长，长到两行都放不下，所以要在第二行的末尾省略"},
                             {"downUrl", "u"}},
                            {{"appId", "x9"}, {"toolName", "x-ray viewer"}, {"downUrl", "u"}}}}});
  load();
  controller->install(u"caseNotes"_s);  // held: its button shows "安装中"
  auto screen = show();
  ASSERT_TRUE(screen->isReady());
  screen->waitForFrame();
  EXPECT_TRUE(screen->item(u"appStoreSections"_s)->isVisible());
  const QList<QObject*> titles = screen->findAll(u"sectionTitle"_s);
  ASSERT_EQ(titles.size(), 2);
  EXPECT_EQ(titles[0]->property("text").toString(), u"已安装");
  EXPECT_EQ(titles[1]->property("text").toString(), u"未安装");
  const QList<QObject*> counts = screen->findAll(u"sectionCount"_s);
  EXPECT_EQ(counts[0]->property("text").toString(), u"1");
  // caseNotes still counts as not installed while its install is held, beside feeCalc, longName1
  // and x9.
  EXPECT_EQ(counts[1]->property("text").toString(), u"4");
  QQuickItem* installedCard = screen->item(u"appCard_docScanner"_s);
  ASSERT_NE(installedCard, nullptr);
  EXPECT_DOUBLE_EQ(installedCard->width(), 124);  // 1000 less 48 of margins: six columns
  EXPECT_DOUBLE_EQ(installedCard->height(), 186);
  const QList<QObject*> descriptions = screen->findAll(u"appDescription"_s);
  // The installed section comes first: index 0 is docScanner, 1 is caseNotes and 2 is feeCalc.
  ASSERT_EQ(descriptions.size(), 5);
  EXPECT_EQ(descriptions[2]->property("text").toString(), u"暂无描述");  // feeCalc, second card of "未安装"
  screen->save(u"account"_s, u"app_store_grid"_s);

  // A narrow page: fewer, smaller columns.
  auto narrow = show({420, 720});
  ASSERT_TRUE(narrow->isReady());
  // 390 / 106 gives 3 columns, and (372 − 2 × 18) / 3 = 112.
  EXPECT_DOUBLE_EQ(narrow->item(u"appCard_docScanner"_s)->width(), 112);  // 372 wide: three columns
  narrow->save(u"account"_s, u"app_store_grid_narrow"_s);
}

}  // namespace
}  // namespace dorvane
