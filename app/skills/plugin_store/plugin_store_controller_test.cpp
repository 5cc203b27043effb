/*
 * Runs a PluginStoreController against a scripted fake world and checks what comes out on three
 * sides: the calls the world recorded, the texts the message bar showed, and the state and card
 * maps the controller publishes. A test scripts plugins, packages, failures and answers in
 * `world`, builds the controller from the world's services, then either awaits a flow with run()
 * or starts one through an entry point the view uses. Flows started that way are polled until
 * their key leaves the state, and closed gates hold them half-way so that the state in between can
 * be examined. The table-driven tests replace the world and controller for each case, while the
 * message bar, frame scheduler, navigation and log capture stay the same for the whole test.
 */
#include "skills/plugin_store/plugin_store_controller.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/fake_frame_scheduler.h"
#include "common/message_bar_service.h"
#include "navigation/navigation_state.h"
#include "skills/plugin_store/plugin_store_test_support.h"
#include "testing/log_capture.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

using namespace Qt::StringLiterals;

namespace dorvane {
namespace {

using testing::installedPlugin;
using testing::pluginSkill;
using testing::storePlugin;

// Works on its own copy, so the caller's item keeps its version and address. An empty `url` gives
// an offer without a package, which is how the tests send an install to the plugin's detail for
// its address.
StorePluginItem withPackage(StorePluginItem item, const QString& version, const QString& url) {
  item.version = version;
  item.packageUrl = url;
  return item;
}

// Member order matters here: members are destroyed in reverse, so the controller goes before the
// world, navigation, frames and messages it was built on, and the clock outlives the message bar
// and log capture that take it.
class PluginStoreControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every text is appended, none replaced, so comparing `shown` with a whole list also catches a
    // message shown twice or one too many.
    QObject::connect(&messages, &MessageBarService::messageShown, [this](const QString& text) { shown << text; });
  }

  void resetWorld() {
    // The controller goes first because its services came from the world that is about to be
    // replaced. `shown` is left alone here; the looping tests clear it themselves.
    controller.reset();
    messages.clear();  // a message still up would hold back the next case's
    world = std::make_unique<testing::FakePluginWorld>();
  }
  PluginStoreController& make() {
    // The new controller is constructed before the assignment destroys the old one, so on a second
    // call both exist for a moment. Its ports refer to the fixture's own objects, which is why
    // navigation done earlier in a test is visible to it.
    controller = std::make_unique<PluginStoreController>(
        world->services(), PluginStoreController::Ports{messages, frames, navigation});
    return *controller;
  }
  PluginStoreController& loaded() {
    make();
    run(controller->sync());
    // Drops the calls of the first load, so that a test can compare `calls` with exactly what its
    // own steps cause. Other records of the world, such as `statesAddedUnlisted`, keep their entry
    // from this load.
    world->calls.clear();
    return *controller;
  }
  static testing::TaskOutcome<void> run(QCoro::Task<void> task) {
    auto outcome = testing::runTask(std::move(task));
    // Only a flow that never completes is reported here. One that ends with an error counts as
    // finished, and a test that cares about it reads failed() on the returned outcome.
    EXPECT_TRUE(outcome.finished);
    return outcome;
  }
  QStringList storeCardKeys() const {
    QStringList keys;
    for (const QVariant& card : controller->storeCards()) keys << card.toMap().value(u"key"_s).toString();
    return keys;
  }
  QStringList installedCardKeys() const {
    QStringList keys;
    for (const QVariant& card : controller->installedCards()) keys << card.toMap().value(u"key"_s).toString();
    return keys;
  }

  testing::VirtualClock clock;
  MessageBarService messages{clock};
  FakeFrameScheduler frames;
  NavigationState navigation;
  QTemporaryDir logDir;
  testing::LogCapture log{logDir.path(), clock};
  // Made up front so that single-case tests can script it straight away; only the looping tests
  // need resetWorld().
  std::unique_ptr<testing::FakePluginWorld> world = std::make_unique<testing::FakePluginWorld>();
  std::unique_ptr<PluginStoreController> controller;
  QStringList shown;
};

// ---- the first load ----

TEST_F(PluginStoreControllerTest, FirstLoadRunsOnceAfterTheFrameInWhichThePageBecameTheDestination) {
  make();
  EXPECT_EQ(frames.pendingCount(), 0);
  // With the page elsewhere nothing was scheduled; becoming the destination schedules one frame
  // callback, and no service is asked before that frame is presented.
  navigation.setCurrentNavigation(NavigationItem::pluginStore);
  ASSERT_EQ(frames.pendingCount(), 1);
  EXPECT_TRUE(world->calls.isEmpty());
  frames.presentFrame();
  // The store mark is already set on a new controller, so this wait cannot pass before the load
  // has run. It is also the last mark to clear, since the store is fetched after the local
  // listing.
  ASSERT_TRUE(testing::waitUntil([&] { return !controller->storeLoading(); }));
  EXPECT_EQ(world->calls, (QStringList{u"loadInstalled"_s, u"loadComponentStates"_s, u"fetchStorePlugins"_s}));

  // Leaving and coming back does not load again by itself.
  navigation.setCurrentNavigation(NavigationItem::chat);
  // The same controller sees the page become the destination a second time, and its first load is
  // already spent, so no frame callback is queued.
  navigation.setCurrentNavigation(NavigationItem::pluginStore);
  EXPECT_EQ(frames.pendingCount(), 0);

  // A page made while the plugin centre is already shown schedules its load at once.
  make();
  EXPECT_EQ(frames.pendingCount(), 1);
}

// ---- loading ----

TEST_F(PluginStoreControllerTest, LoadingFillsBothSectionsAndAStoreFailureKeepsTheInstalledPlugins) {
  world->addInstalled(u"alpha"_s, storePlugin(u"alpha"_s, u"Alpha"_s), u"1.0.0"_s);
  // Alpha is both installed and offered, beta only offered. The store section leaves out what is
  // installed, so it shows beta alone and the uninstalled count is 1, not 2.
  world->store = {storePlugin(u"alpha"_s, u"Alpha"_s), storePlugin(u"beta"_s, u"Beta"_s)};
  make();
  // Both marks are set before any load starts, so a new page shows as loading and not as empty.
  EXPECT_TRUE(controller->installedLoading());
  EXPECT_TRUE(controller->storeLoading());
  run(controller->sync());
  EXPECT_FALSE(controller->installedLoading());
  EXPECT_FALSE(controller->storeLoading());
  EXPECT_EQ(installedCardKeys(), QStringList{u"alpha"_s});
  EXPECT_EQ(storeCardKeys(), QStringList{u"beta"_s});
  EXPECT_EQ(controller->uninstalledCount(), 1);

  world->storeFailure = u"connection refused"_s;
  // A store failure stays inside the flow: the task succeeds, while the error text goes to the
  // state and the log. The store cards vanish, but the installed ones come from the local listing
  // and stay.
  const auto outcome = run(controller->sync());
  EXPECT_FALSE(outcome.failed());
  EXPECT_FALSE(controller->storeLoading());
  EXPECT_TRUE(controller->hasStoreError());
  EXPECT_EQ(controller->storeErrorText(), u"connection refused"_s);
  EXPECT_TRUE(controller->storeCards().isEmpty());
  EXPECT_EQ(installedCardKeys(), QStringList{u"alpha"_s});
  EXPECT_TRUE(log.contains(u"[PLUGIN] 加载插件列表失败: connection refused"_s));

  // The next refresh clears the error first.
  world->storeFailure.reset();
  run(controller->sync());
  EXPECT_FALSE(controller->hasStoreError());
}

TEST_F(PluginStoreControllerTest, AFailedListingKeepsThePreviousListClearsBothLoadingMarksAndIsPassedOn) {
  world->addInstalled(u"alpha"_s, storePlugin(u"alpha"_s, u"Alpha"_s), u"1.0.0"_s);
  loaded();
  world->listingFailure = u"permission denied"_s;
  // Beta is added only after the first load. Had the failing refresh taken over a new list, beta
  // would appear, so seeing alpha alone shows that the old list was kept.
  world->addInstalled(u"beta"_s, storePlugin(u"beta"_s, u"Beta"_s), u"1.0.0"_s);
  const auto outcome = run(controller->sync());
  EXPECT_TRUE(outcome.failed());
  EXPECT_EQ(outcome.errorText(), "permission denied");
  EXPECT_FALSE(controller->installedLoading());
  EXPECT_FALSE(controller->storeLoading());
  EXPECT_EQ(installedCardKeys(), QStringList{u"alpha"_s});
  // The listing comes before the store in a refresh, so its failure ends the flow before the store
  // is asked, and the store's loading mark has to be cleared on this path too.
  EXPECT_FALSE(world->calls.contains(u"fetchStorePlugins"_s));
}

TEST_F(PluginStoreControllerTest, ASelectionThatNoLongerResolvesIsClearedByTheNextRefresh) {
  world->store = {storePlugin(u"beta"_s, u"Beta"_s)};
  loaded();
  controller->openPlugin(u"beta"_s);
  // Opening a plugin also starts its detail fetch. The world has no detail for beta, so once the
  // fetch is over nothing is cached and the store list alone keeps the selection resolvable.
  ASSERT_TRUE(testing::waitUntil([&] { return controller->state().detailLoadingKeys.isEmpty(); }));
  EXPECT_TRUE(controller->detailOpen());

  world->store.clear();
  run(controller->sync());
  EXPECT_FALSE(controller->detailOpen());
  EXPECT_FALSE(controller->state().selectedKey.has_value());

  // A fetched detail keeps the selection alive although the list lost the plugin.
  world->store = {storePlugin(u"gamma"_s, u"Gamma"_s)};
  // The detail's title differs from the list's, so the title checked at the end can only come from
  // the cached detail.
  world->details.insert(u"gamma"_s, storePlugin(u"gamma"_s, u"Gamma 详情"_s));
  run(controller->sync());
  controller->openPlugin(u"gamma"_s);
  ASSERT_TRUE(testing::waitUntil([&] { return controller->state().detailCache.contains(u"gamma"_s); }));
  world->store.clear();
  run(controller->sync());
  EXPECT_TRUE(controller->detailOpen());
  EXPECT_EQ(controller->detail().value(u"title"_s).toString(), u"Gamma 详情"_s);
}

// ---- the detail fetch ----

TEST_F(PluginStoreControllerTest, ADetailIsFetchedOnceWhileItSucceedsAndAgainWhenItGaveNothing) {
  world->store = {storePlugin(u"beta"_s, u"Beta"_s)};
  loaded();
  run(controller->loadPluginDetail(u"beta"_s));  // nothing answered: not cached
  // The key is trimmed before use, so this asks for the same plugin. The first answer was empty
  // and was not remembered, hence a second fetch.
  run(controller->loadPluginDetail(u" beta "_s));
  EXPECT_EQ(world->calls.count(u"fetchPluginDetail beta"_s), 2);

  world->details.insert(u"beta"_s, storePlugin(u"beta"_s, u"Beta 详情"_s));
  run(controller->loadPluginDetail(u"beta"_s));
  // Answered from the cache: the count rises from 2 to 3 for these two loads, not to 4.
  run(controller->loadPluginDetail(u"beta"_s));
  EXPECT_EQ(world->calls.count(u"fetchPluginDetail beta"_s), 3);

  world->detailFailure = u"timeout"_s;
  // A failed fetch is logged and leaves neither a cache entry nor a loading key behind, so a later
  // load of the same key is not blocked.
  run(controller->loadPluginDetail(u"delta"_s));
  EXPECT_TRUE(log.contains(u"[PLUGIN] 加载插件详情失败: timeout"_s));
  EXPECT_FALSE(controller->state().detailCache.contains(u"delta"_s));
  EXPECT_TRUE(controller->state().detailLoadingKeys.isEmpty());
  // A key that is blank after trimming starts no fetch. The total of 4 is three for beta and one
  // for delta.
  run(controller->loadPluginDetail(u"  "_s));
  EXPECT_EQ(world->calls.filter(u"fetchPluginDetail"_s).size(), 4);
}

// ---- switches ----

TEST_F(PluginStoreControllerTest, PluginSwitchChangesTheShownStateOnlyWhenTheHostAcceptsAndOneRequestAtATime) {
  world->addInstalled(u"alpha"_s, storePlugin(u"alpha"_s, u"Alpha"_s), u"1.0.0"_s);
  PluginComponentStates stored;
  stored.enabled = true;
  // A stored value of false for one skill makes it visible whether switching the whole plugin
  // leaves the skill map intact.
  stored.skillStates.insert(u"draft"_s, false);
  world->states.insert(u"alpha"_s, stored);
  loaded();

  // The closed gate holds the first request open, so the second tap meets a pending key and is
  // dropped; the single recorded call below proves it.
  world->switchGate.close();
  controller->switchInstalledPlugin(u"alpha"_s, false);
  controller->switchInstalledPlugin(u"alpha"_s, false);  // a second tap while the first runs
  EXPECT_TRUE(controller->installedCards().at(0).toMap().value(u"switching"_s).toBool());
  world->switchGate.open();
  ASSERT_TRUE(testing::waitUntil([&] { return controller->state().pendingSwitchKeys.isEmpty(); }));
  EXPECT_EQ(world->calls, QStringList{u"setPluginEnabled alpha false"_s});
  const PluginComponentStates after = controller->state().componentStates.value(u"alpha"_s);
  EXPECT_FALSE(after.enabled);
  // The fallback is true on purpose: if the entry had been lost, the lookup would give true and
  // the check would fail.
  EXPECT_EQ(after.skillStates.value(u"draft"_s, true), false);  // the maps stay
  EXPECT_FALSE(controller->installedCards().at(0).toMap().value(u"enabled"_s).toBool());

  // From here the host refuses. The plugin is off by now, and asking to turn it on must leave it
  // off and show the message.
  world->switchAnswer = false;
  controller->switchInstalledPlugin(u"alpha"_s, true);
  ASSERT_TRUE(testing::waitUntil([&] { return controller->state().pendingSwitchKeys.isEmpty(); }));
  EXPECT_EQ(shown, QStringList{u"插件状态更新失败，请稍后重试"_s});
  EXPECT_FALSE(controller->state().componentStates.value(u"alpha"_s).enabled);
}

TEST_F(PluginStoreControllerTest, SkillAndServerSwitches) {
  struct Case {
    const char* name;
    bool skill;
    bool answer;
    QString call;
    QString message;
  };
  const std::vector<Case> cases = {
      {"skill accepted", true, true, u"setPluginSkillEnabled alpha draft false"_s, {}},
      {"skill refused", true, false, u"setPluginSkillEnabled alpha draft false"_s, u"技能状态更新失败，请稍后重试"_s},
      {"server accepted", false, true, u"setPluginMcpServerEnabled alpha srv false"_s, {}},
      {"server refused", false, false, u"setPluginMcpServerEnabled alpha srv false"_s,
       u"MCP 状态更新失败，请稍后重试"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetWorld();
    shown.clear();
    StorePluginItem item = storePlugin(u"alpha"_s, u"Alpha"_s);
    // One skill and one server, both without a stored state. They start as enabled, so a tap asks
    // for false.
    item.skills = {pluginSkill(u"draft"_s)};
    item.mcpServers = {testing::mcpServer(u"srv"_s)};
    world->addInstalled(u"alpha"_s, item, u"1.0.0"_s);
    loaded();
    controller->openPlugin(u"alpha"_s);
    world->switchAnswer = c.answer;
    world->switchGate.close();
    for (int tap = 0; tap < 2; ++tap) {
      c.skill ? controller->toggleSelectedSkill(u"draft"_s) : controller->toggleSelectedMcpServer(u"srv"_s);
    }
    const QString list = c.skill ? u"skills"_s : u"mcpServers"_s;
    // While its request is pending the row's switch is inactive; it becomes active again below
    // whether the host accepted or refused.
    EXPECT_FALSE(controller->detail().value(list).toList().at(0).toMap().value(u"switchActive"_s).toBool());
    world->switchGate.open();
    ASSERT_TRUE(testing::waitUntil([&] { return controller->state().pendingSwitchKeys.isEmpty(); }));
    // Opening the plugin fetched its detail as well, and the filter keeps only switch calls. Two
    // taps must leave one of them.
    EXPECT_EQ(world->calls.filter(u"Enabled"_s), QStringList{c.call});
    EXPECT_EQ(shown, c.message.isEmpty() ? QStringList{} : QStringList{c.message});
    const QVariantMap row = controller->detail().value(list).toList().at(0).toMap();
    // The request was to switch off, so an accepted one leaves the row disabled and a refused one
    // leaves it enabled: the opposite of the answer in both cases.
    EXPECT_EQ(row.value(u"enabled"_s).toBool(), !c.answer);
    EXPECT_TRUE(row.value(u"switchActive"_s).toBool());
    if (c.answer) {
      // The plugin had no stored states, so the accepted change creates them. Switching off one
      // component must not switch off the plugin with it.
      EXPECT_TRUE(controller->state().componentStates.value(u"alpha"_s).enabled);
    }
  }
}

TEST_F(PluginStoreControllerTest, ComponentSwitchesOfASwitchedOffPluginDoNotReact) {
  StorePluginItem item = storePlugin(u"alpha"_s, u"Alpha"_s);
  item.skills = {pluginSkill(u"draft"_s)};
  item.mcpServers = {testing::mcpServer(u"srv"_s)};
  world->addInstalled(u"alpha"_s, item, u"1.0.0"_s);
  PluginComponentStates off;
  off.enabled = false;
  world->states.insert(u"alpha"_s, off);
  loaded();
  controller->openPlugin(u"alpha"_s);
  controller->toggleSelectedSkill(u"draft"_s);
  controller->toggleSelectedMcpServer(u"srv"_s);
  // Gives a request started by mistake the chance to reach the world before the call list is
  // checked.
  testing::processEvents();
  EXPECT_TRUE(world->calls.filter(u"Enabled"_s).isEmpty());
}

// ---- install and update: every row of the failure table ----

struct InstallCase {
  const char* name;
  bool installedBefore;
  // False offers the plugin with an empty address. As the world has no detail for it either, the
  // flow finds nothing to download.
  bool packageAddress;
  bool downloadFails;
  std::optional<QString> unpackFailure;
  // The engine's answers to taking the old version out and putting the new one in. A refusal of
  // either must leave the disk as it was before the install.
  bool unregisterAnswer;
  bool registerAnswer;
  QString message;
  QStringList versionsOnDisk;  // of the plugin's folder afterwards (empty: no folder)
  QString engineVersion;       // the engine's registration afterwards ("" none)
};

TEST_F(PluginStoreControllerTest, InstallAndUpdateOutcomes) {
  const QString url = u"https://store.test/alpha-2.0.0.zip"_s;
  const std::vector<InstallCase> cases = {
      {"first install", false, true, false, {}, true, true, u"插件安装成功"_s, {u"2.0.0"_s}, u"2.0.0"_s},
      {"update", true, true, false, {}, true, true, u"插件已更新"_s, {u"2.0.0"_s}, u"2.0.0"_s},
      {"no package address", false, false, false, {}, true, true, u"该插件暂时没有可用安装包"_s, {}, u""_s},
      {"download fails", true, true, true, {}, true, true, u"安装插件失败: HTTP 404"_s, {u"1.0.0"_s}, u"1.0.0"_s},
      {"unpack fails", true, true, false, u"插件包缺少 .zandrel-plugin/plugin.json"_s, true, true,
       u"安装插件失败: 插件包缺少 .zandrel-plugin/plugin.json"_s, {u"1.0.0"_s}, u"1.0.0"_s},
      {"old version cannot be unregistered", true, true, false, {}, false, true,
       u"安装插件失败: 旧版本插件运行时注销失败"_s, {u"1.0.0"_s}, u"1.0.0"_s},
      {"new version cannot be registered, first install", false, true, false, {}, true, false,
       u"安装插件失败: 插件运行时注册失败"_s, {}, u""_s},
  };
  for (const InstallCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetWorld();
    shown.clear();
    world->unpackFailure = c.unpackFailure;
    world->unregisterAnswer = c.unregisterAnswer;
    world->registerAnswer = c.registerAnswer;
    if (c.installedBefore) world->addInstalled(u"alpha"_s, storePlugin(u"alpha"_s, u"Alpha"_s), u"1.0.0"_s);
    // A download failure is made by leaving the package out of the world; the fake then reports
    // HTTP 404 for the address.
    if (!c.downloadFails) world->packages.insert(url, "zip");
    StorePluginItem offered = withPackage(storePlugin(u"alpha"_s, u"Alpha"_s), u"2.0.0"_s, c.packageAddress ? url : u""_s);
    world->store = {offered};
    loaded();
    // The update flag follows the case, because an installed plugin offered without it is skipped
    // before any call.
    run(controller->installPlugin(offered, c.installedBefore));
    EXPECT_EQ(shown, QStringList{c.message});
    // value() gives a default for a missing key, so after a failed first install the absent folder
    // reads as an empty version list and the absent registration as an empty version.
    EXPECT_EQ(world->disk.value(u"alpha"_s).versions, c.versionsOnDisk);
    EXPECT_EQ(world->engine.value(u"alpha"_s), c.engineVersion);
    // The installing key must go on every path, success or failure, or the plugin could not be
    // installed again from this page.
    EXPECT_TRUE(controller->state().installingKeys.isEmpty());
    // The message for a missing package address starts differently, so that case is left out of
    // the log check.
    if (c.message.startsWith(u"安装插件失败"_s)) {
      EXPECT_TRUE(log.contains(u"[PLUGIN] 安装插件失败: "_s));
    }
  }
}

TEST_F(PluginStoreControllerTest, ANewVersionTheEngineRefusesIsRemovedAndTheOldOneRegisteredAgain) {
  const QString url = u"https://store.test/alpha-2.0.0.zip"_s;
  world->addInstalled(u"alpha"_s, storePlugin(u"alpha"_s, u"Alpha"_s), u"1.0.0"_s);
  world->packages.insert(url, "zip");
  world->registerAnswer = false;
  loaded();
  run(controller->installPlugin(withPackage(storePlugin(u"alpha"_s, u"Alpha"_s), u"2.0.0"_s, url), true));
  // The whole order counts: the new version is unpacked beside the old one, the old is
  // unregistered, the new is refused, then the engine is cleared again, the 2.0.0 folder removed
  // and the old version registered. The roll-back names the version folder, not the plugin's,
  // since 1.0.0 lies next to it. The list is complete, so no refresh follows the failure.
  EXPECT_EQ(world->calls, (QStringList{u"downloadPluginPackage "_s + url, u"installStorePlugin alpha 2.0.0"_s,
                                      u"unregisterPlugin alpha"_s, u"registerPlugin alpha"_s,
                                      u"unregisterPlugin alpha"_s, u"rollbackInstallation /plugins/alpha/2.0.0"_s,
                                      u"registerPlugin alpha"_s}));
  EXPECT_EQ(world->disk.value(u"alpha"_s).versions, QStringList{u"1.0.0"_s});
  EXPECT_EQ(shown, QStringList{u"安装插件失败: 插件运行时注册失败"_s});
}

TEST_F(PluginStoreControllerTest, InstallsThatDoNothing) {
  const QString url = u"https://store.test/alpha.zip"_s;
  world->addInstalled(u"alpha"_s, storePlugin(u"alpha"_s, u"Alpha"_s), u"1.0.0"_s);
  world->packages.insert(url, "zip");
  loaded();

  // Already installed and not an update.
  run(controller->installPlugin(withPackage(storePlugin(u"alpha"_s, u"Alpha"_s), u"2.0.0"_s, url), false));
  EXPECT_TRUE(world->calls.isEmpty());

  // An update whose fetched detail is not newer finishes quietly.
  world->details.insert(u"alpha"_s, withPackage(storePlugin(u"alpha"_s, u"Alpha"_s), u"1.0.0"_s, url));
  // The offer says 2.0.0 but has no address, so the detail is fetched and decides. It has 1.0.0,
  // the same as the installed version, so the flow stops before the download without a message,
  // and the fetched detail stays cached.
  run(controller->installPlugin(withPackage(storePlugin(u"alpha"_s, u"Alpha"_s), u"2.0.0"_s, u""_s), true));
  EXPECT_EQ(world->calls, QStringList{u"fetchPluginDetail alpha"_s});
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_TRUE(controller->state().detailCache.contains(u"alpha"_s));
  EXPECT_EQ(world->disk.value(u"alpha"_s).versions, QStringList{u"1.0.0"_s});
}

TEST_F(PluginStoreControllerTest, ASecondPressWhileInstallingStartsNothing) {
  const QString url = u"https://store.test/beta.zip"_s;
  world->packages.insert(url, "zip");
  const StorePluginItem beta = withPackage(storePlugin(u"beta"_s, u"Beta"_s), u"1.0.0"_s, url);
  world->store = {beta};
  loaded();
  world->downloadGate.close();
  controller->installStoreCard(u"beta"_s);
  // An assertion, because the next line reads the first card. While the download waits, beta is
  // still a store card, now marked as installing.
  ASSERT_EQ(controller->storeCards().size(), 1);
  EXPECT_TRUE(controller->storeCards().at(0).toMap().value(u"installing"_s).toBool());
  controller->installStoreCard(u"beta"_s);
  world->downloadGate.open();
  ASSERT_TRUE(testing::waitUntil([&] { return controller->state().installingKeys.isEmpty(); }));
  EXPECT_EQ(world->calls.count(u"installStorePlugin beta 1.0.0"_s), 1);
  // The install refreshes the lists before it gives up its installing key, so once the key is gone
  // beta has already moved from the store section to the installed one.
  EXPECT_EQ(installedCardKeys(), QStringList{u"beta"_s});
  EXPECT_TRUE(storeCardKeys().isEmpty());
}

// A refresh adds the plugins the engine lacks, except while an install or uninstall takes plugins out of the engine
// and puts them in.
TEST_F(PluginStoreControllerTest, ARefreshAddsUnlistedPluginsOnlyWhileNoInstallOrUninstallRuns) {
  const QString url = u"https://store.test/beta.zip"_s;
  world->packages.insert(url, "zip");
  world->store = {withPackage(storePlugin(u"beta"_s, u"Beta"_s), u"1.0.0"_s, url)};
  world->addInstalled(u"alpha"_s, storePlugin(u"alpha"_s, u"Alpha"_s), u"1.0.0"_s);
  loaded();
  // The record is not cleared by loaded(), so it holds the entry of the first load, made with
  // nothing running.
  EXPECT_EQ(world->statesAddedUnlisted, QList<bool>{true});

  world->downloadGate.close();
  controller->installStoreCard(u"beta"_s);
  ASSERT_FALSE(controller->state().installingKeys.isEmpty());
  // This refresh falls in the middle of the held install. Adding unlisted plugins now could
  // register one that the install has just taken out or is about to put in.
  run(controller->sync());
  world->downloadGate.open();
  ASSERT_TRUE(testing::waitUntil([&] { return controller->state().installingKeys.isEmpty(); }));

  world->uninstallGate.close();
  // The task is held here instead of run to its end, so that a refresh can happen while it waits
  // at the gate. Its id is in the state as soon as it has started. Which of the two installed
  // plugins comes first makes no difference.
  testing::RunningTask<void> uninstalling(controller->uninstallPlugin(controller->state().installed.first()));
  ASSERT_FALSE(controller->state().uninstallingIds.isEmpty());
  run(controller->sync());
  world->uninstallGate.open();
  uninstalling.wait();

  run(controller->sync());
  // The first load; the refresh during the install and the install's own; the refresh during the uninstall and
  // the uninstall's own; the last refresh.
  EXPECT_EQ(world->statesAddedUnlisted, (QList<bool>{true, false, false, false, false, true}));
}

TEST_F(PluginStoreControllerTest, APackageFoundOnlyInTheDetailIsInstalledFromTheDetail) {
  const QString url = u"https://store.test/beta.zip"_s;
  world->packages.insert(url, "zip");
  world->store = {storePlugin(u"beta"_s, u"Beta"_s)};
  world->details.insert(u"beta"_s, withPackage(storePlugin(u"beta"_s, u"Beta"_s), u"3.1.0"_s, url));
  loaded();
  controller->openPlugin(u"beta"_s);
  // The store's entry has no package address, so the button becomes enabled only when the fetched
  // detail supplies one.
  ASSERT_TRUE(testing::waitUntil([&] { return controller->detail().value(u"installEnabled"_s).toBool(); }));
  controller->installSelected();
  ASSERT_TRUE(testing::waitUntil([&] { return !shown.isEmpty(); }));
  EXPECT_EQ(shown, QStringList{u"插件安装成功"_s});
  // The version comes from the detail, which shows that the install used the detail and not the
  // list's entry.
  EXPECT_EQ(world->engine.value(u"beta"_s), u"3.1.0"_s);
  // The detail page now shows the installed plugin: no install button.
  EXPECT_TRUE(controller->detail().value(u"installed"_s).toBool());
  EXPECT_FALSE(controller->detail().value(u"showInstall"_s).toBool());
}

// ---- uninstall ----

TEST_F(PluginStoreControllerTest, UninstallOutcomes) {
  struct Case {
    const char* name;
    bool confirm;
    bool unregisterAnswer;
    std::optional<QString> deleteFailure;
    QStringList message;
    bool folderLeft;
    bool registered;
    bool statesLeft;
  };
  const QString deleteFailure = u"删除失败：busy。若插件含浏览器扩展，请先关闭浏览器后重试"_s;
  const std::vector<Case> cases = {
      {"declined", false, true, {}, {}, true, true, true},
      {"done", true, true, {}, {}, false, false, false},
      {"engine refuses", true, false, {}, {u"插件运行时注销失败，请稍后重试"_s}, true, true, true},
      {"folder cannot be deleted", true, true, deleteFailure, {deleteFailure}, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetWorld();
    shown.clear();
    world->addInstalled(u"alpha"_s, storePlugin(u"alpha"_s, u"合同工具"_s), u"1.0.0"_s);
    // A stored state that differs from the default, so that it can be told whether the uninstall
    // removed it or a refusal left it in place.
    world->states.insert(u"alpha"_s, PluginComponentStates{false, {}, {}});
    world->store = {storePlugin(u"alpha"_s, u"合同工具"_s)};
    world->unregisterAnswer = c.unregisterAnswer;
    world->uninstallFailure = c.deleteFailure;
    loaded();
    controller->openPlugin(u"alpha"_s);
    controller->chooseMenuAction(PluginStoreController::Uninstall);
    EXPECT_TRUE(controller->uninstallPrompt().isEmpty());  // only after the menu's frame
    frames.presentFrame();
    ASSERT_EQ(controller->uninstallPrompt().value(u"title"_s).toString(), u"卸载插件"_s);
    EXPECT_EQ(controller->uninstallPrompt().value(u"message"_s).toString(),
              u"确定卸载“合同工具”吗？此操作将删除本地插件目录。"_s);
    controller->answerUninstallPrompt(c.confirm);
    // In the declined case no uninstall starts and this passes at once; handling the remaining
    // events then lets the flow behind the prompt end before the results are read.
    ASSERT_TRUE(testing::waitUntil([&] { return controller->state().uninstallingIds.isEmpty(); }));
    testing::processEvents();
    EXPECT_EQ(shown, c.message);
    EXPECT_EQ(world->disk.contains(u"alpha"_s), c.folderLeft);
    // If the folder cannot be deleted, the engine has already dropped the plugin by then, so the
    // flow has to register it again for this to hold.
    EXPECT_EQ(world->engine.contains(u"alpha"_s), c.registered);
    EXPECT_EQ(world->states.contains(u"alpha"_s), c.statesLeft);
    // The name is a C string; comparing with a std::string compares the text and not the
    // addresses.
    if (c.name == std::string("done")) {
      // The page shows the store's entry of the plugin now.
      EXPECT_TRUE(controller->detailOpen());
      EXPECT_FALSE(controller->detail().value(u"installed"_s).toBool());
      EXPECT_EQ(controller->detail().value(u"installLabel"_s).toString(), u"安装"_s);
    }
  }
}

TEST_F(PluginStoreControllerTest, OpenFolderRunsAfterTheMenusFrame) {
  world->addInstalled(u"alpha"_s, storePlugin(u"alpha"_s, u"Alpha"_s), u"1.0.0"_s);
  loaded();
  controller->openPlugin(u"alpha"_s);
  world->calls.clear();
  controller->chooseMenuAction(PluginStoreController::OpenFolder);
  EXPECT_TRUE(world->calls.filter(u"openFolder"_s).isEmpty());
  frames.presentFrame();
  ASSERT_TRUE(testing::waitUntil([&] { return !world->calls.filter(u"openFolder"_s).isEmpty(); }));
  // The menu opens the plugin's folder, not the folder of the installed version inside it.
  EXPECT_EQ(world->calls.filter(u"openFolder"_s), QStringList{u"openFolder /plugins/alpha"_s});
}

// ---- a plugin skill's detail ----

TEST_F(PluginStoreControllerTest, SkillDetailSources) {
  struct Case {
    const char* name;
    bool installed;
    QString body;
    QString contentUrl;
    QString summary;
    bool storeAnswers;
    bool markdownAvailable;
    // The rows show the order of sources: the skill's own body wins and needs no call, a plugin
    // that is not installed asks the store, and an installed one downloads from the content
    // address. Without any of these the summary serves as the text. A failed download does not
    // fall back to the summary, though one is given.
    QString expectedCall;     // the store or download call made ("" none)
    QString dialogMarkdown;   // "" no dialog
    QString message;
  };
  const std::vector<Case> cases = {
      {"store plugin asks the store", false, u""_s, u""_s, u"摘要"_s, true, false,
       u"fetchPluginSkillDetail alpha review"_s, u"# 商店正文"_s, {}},
      {"installed plugin downloads its content", true, u""_s, u"https://cdn.test/review.md"_s, u""_s, false, true,
       u"downloadSkillMarkdown https://cdn.test/review.md"_s, u"# 下载正文"_s, {}},
      {"own body needs no call", false, u"# 本地正文"_s, u""_s, u""_s, false, false, u""_s, u"# 本地正文"_s, {}},
      {"only a summary", true, u""_s, u""_s, u"只有摘要"_s, false, false, u""_s, u"只有摘要"_s, {}},
      {"nothing at all", true, u""_s, u""_s, u""_s, false, false, u""_s, u""_s, u"暂无技能详情内容"_s},
      {"download fails", true, u""_s, u"https://cdn.test/missing.md"_s, u"摘要"_s, false, false,
       u"downloadSkillMarkdown https://cdn.test/missing.md"_s, u""_s, u"技能详情加载失败"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetWorld();
    shown.clear();
    PluginSkillItem skill = pluginSkill(u"review"_s);
    skill.name = u"Review"_s;
    skill.markdownBody = c.body;
    skill.contentUrl = c.contentUrl;
    skill.summary = c.summary;
    StorePluginItem item = storePlugin(u"alpha"_s, u"Alpha"_s);
    item.skills = {skill};
    if (c.installed) {
      world->addInstalled(u"alpha"_s, item, u"1.0.0"_s);
    } else {
      world->store = {item};
    }
    if (c.storeAnswers) {
      PluginSkillItem answer = pluginSkill(u""_s);
      // Key and name are both empty in the answer, so the checks on the dialog show that its empty
      // fields do not overwrite those of the skill that was opened.
      answer.name = u""_s;
      answer.version = u"2.1"_s;
      answer.markdownBody = u"# 商店正文"_s;
      world->skillDetails.insert(u"alpha/review"_s, answer);
    }
    if (c.markdownAvailable) world->markdown.insert(c.contentUrl, u"# 下载正文"_s);
    loaded();
    controller->openPlugin(u"alpha"_s);
    world->calls.clear();
    // Calls the flow directly, not through the row's entry point, so that its end can be awaited
    // before the dialog is read.
    run(controller->openSkillDetail(item, skill));
    // The match is case-sensitive: it keeps the skill detail and markdown calls and drops plugin
    // detail fetches, which have no "Skill" in their name.
    const QStringList made = world->calls.filter(u"Skill"_s);
    EXPECT_EQ(made, c.expectedCall.isEmpty() ? QStringList{} : QStringList{c.expectedCall});
    // A closed dialog is an empty map, so its markdown reads as empty and equals the table's value
    // for "no dialog".
    EXPECT_EQ(controller->skillDialog().value(u"markdown"_s).toString(), c.dialogMarkdown);
    EXPECT_EQ(shown, c.message.isEmpty() ? QStringList{} : QStringList{c.message});
    if (!c.dialogMarkdown.isEmpty()) {
      const QVariantMap dialog = controller->skillDialog();
      EXPECT_EQ(dialog.value(u"key"_s).toString(), u"review"_s);  // an empty answer keeps the given
      EXPECT_EQ(dialog.value(u"name"_s).toString(), u"Review"_s);
      if (c.storeAnswers) {
        EXPECT_EQ(dialog.value(u"version"_s).toString(), u"2.1"_s);
      }
    }
    controller->closeSkillDialog();
  }
}

TEST_F(PluginStoreControllerTest, FlowsEndQuietlyWhenThePageGoesWhileTheyWait) {
  world->addInstalled(u"alpha"_s, storePlugin(u"alpha"_s, u"Alpha"_s), u"1.0.0"_s);
  loaded();
  world->switchGate.close();
  // The running task is owned here and not by the controller, so it survives the reset below and
  // resumes after its page is gone.
  testing::RunningTask<void> running(controller->setPluginEnabled(testing::installedPlugin(
                                         u"alpha"_s, storePlugin(u"alpha"_s, u"Alpha"_s)), false));
  controller.reset();
  // The world is still alive, so the host's answer does arrive. The flow must then notice that the
  // controller is gone and return without touching its state or showing a message.
  world->switchGate.open();
  const auto& outcome = running.wait();
  EXPECT_TRUE(outcome.finished);
  EXPECT_FALSE(outcome.failed());
  EXPECT_TRUE(shown.isEmpty());
}

}  // namespace
}  // namespace dorvane
