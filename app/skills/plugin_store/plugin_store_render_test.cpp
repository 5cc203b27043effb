/*
 * Loads the PluginStoreScreen component with a real PluginStoreController behind it and checks
 * what the screen shows for prepared plugin data. The data sits in an in-memory world whose
 * services the controller calls, so a test shapes the world first, builds the controller, and then
 * loads the screen on top of it. State changes go through controller calls or clicks, each test
 * lets the controller settle and a frame pass, and then properties and visible texts are read from
 * items found by object name. Most faces are also saved under "skills", next to the assertions
 * about them.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "common/fake_frame_scheduler.h"
#include "common/message_bar_service.h"
#include "navigation/navigation_state.h"
#include "skills/plugin_store/plugin_store_controller.h"
#include "skills/plugin_store/plugin_store_test_support.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

using namespace Qt::StringLiterals;

namespace dorvane {
namespace {

using testing::storePlugin;

// Holds the world, the controller and its ports for one test. The order of calls matters: fill the
// world, then make(), then show(), because show() hands the screen the controller pointer that
// make() sets. Each test keeps its screen as a local, so the screen is gone before the fixture
// destroys the controller it points to.
class PluginStoreRenderTest : public ::testing::Test {
 protected:
  // Draws a 64 by 64 blue picture with a white square over pixels 16 to 47 in both directions and
  // saves it in the temporary folder. A failed save is fatal here, so googletest skips the test
  // body instead of running it without an icon.
  void SetUp() override {
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(QColor(0x1E, 0x88, 0xE5));
    for (int y = 16; y < 48; ++y) {
      for (int x = 16; x < 48; ++x) icon.setPixelColor(x, y, Qt::white);
    }
    iconPath = dir.filePath(u"icon.png"_s);
    ASSERT_TRUE(icon.save(iconPath));
  }

  // Two installed plugins (one with its own picture, one switched off) and three store plugins.
  void fillWorld() {
    StorePluginItem contract = storePlugin(u"contract-kit"_s, u"合同审查工具包"_s);
    contract.description = u"审查合同条款，标出风险并给出修改建议。"_s;
    contract.iconUrl = iconPath;
    // One skill has a summary and the other an empty one, so the detail page is drawn with both
    // kinds of row; the two servers below are split the same way.
    contract.skills = {skill(u"review"_s, u"Contract Review"_s, u"逐条审查合同并标注风险等级。"_s),
                       skill(u"draft"_s, u"Draft Clause"_s, u""_s)};
    contract.mcpServers = {server(u"docs"_s, u"文书检索"_s, u"检索本地与云端的合同范本。"_s),
                           server(u"sign"_s, u"电子签章"_s, u""_s)};
    PluginSettingItem account;
    account.name = u"账号绑定"_s;
    account.description = u"绑定电子签章服务的账号。"_s;
    account.actionLabel = u"去配置"_s;
    PluginSettingItem folder;
    folder.name = u"范本目录"_s;
    // A label of spaces only: InstalledPluginDetailFaces expects a single visible action text, the
    // one from the account setting.
    folder.actionLabel = u"  "_s;
    contract.settings = {account, folder};
    contract.infoItems = {info(u"功能"_s, u"合同审查、条款起草"_s), info(u"开发者"_s, u"Dorvane 团队"_s),
                          info(u"版本"_s, u"1.2.0"_s)};
    world->addInstalled(u"contract-kit"_s, contract, u"1.2.0"_s);

    StorePluginItem evidence = storePlugin(u"evidence"_s, u"证据整理"_s);
    evidence.description = u"把证据材料按时间线归档。"_s;
    world->addInstalled(u"evidence"_s, evidence, u"0.9.0"_s);
    // Stored states that differ from the default: evidence starts switched off, while contract-kit
    // has no entry and is shown switched on.
    PluginComponentStates off;
    off.enabled = false;
    world->states.insert(u"evidence"_s, off);

    StorePluginItem law = storePlugin(u"law-search"_s, u"法规检索"_s);
    law.description = u"按关键词检索法律法规与司法解释，支持按效力级别筛选，结果附带原文链接与施行日期。"_s;
    law.packageUrl = u"https://store.test/law-search.zip"_s;
    law.version = u"2.0.0"_s;
    law.skills = {skill(u"lookup"_s, u"Law Lookup"_s, u"检索法条原文。"_s)};
    law.mcpServers = {server(u"laws"_s, u"法规库"_s, u"连接法规数据库。"_s)};
    // The name is blank, so the card title falls back to the key and reads "court-calendar".
    StorePluginItem calendar = storePlugin(u"court-calendar"_s, u"  "_s);
    // No picture can be loaded from this path, so the card keeps its letter badge. The expected
    // letter is "P", which is not the first letter of the key.
    calendar.iconUrl = u"/nowhere/icon.png"_s;
    StorePluginItem nothing = storePlugin(u"bare"_s, u"空白插件"_s);
    // Same key as the installed contract-kit but version 1.3.0 against 1.2.0 on disk, which is
    // what makes the detail page offer an update.
    StorePluginItem newer = storePlugin(u"contract-kit"_s, u"合同审查工具包"_s);
    newer.version = u"1.3.0"_s;
    newer.packageUrl = u"https://store.test/contract-kit-1.3.0.zip"_s;
    // The newer contract-kit must stay last, because InstalledPluginDetailFaces drops it with
    // removeLast() to get a plugin without an update.
    world->store = {law, calendar, nothing, newer};
  }

  static PluginSkillItem skill(const QString& key, const QString& name, const QString& summary) {
    PluginSkillItem item = testing::pluginSkill(key);
    item.name = name;
    item.summary = summary;
    return item;
  }
  static PluginMcpServerItem server(const QString& id, const QString& name, const QString& description) {
    PluginMcpServerItem item = testing::mcpServer(id);
    item.name = name;
    item.description = description;
    return item;
  }
  static PluginInfoItem info(const QString& label, const QString& value) {
    PluginInfoItem item;
    item.label = label;
    item.value = value;
    return item;
  }

  // Builds the controller from the world as it is now. Nothing is loaded yet, so a screen shown
  // before sync() has the loading texts.
  PluginStoreController& make() {
    controller = std::make_unique<PluginStoreController>(
        world->services(), PluginStoreController::Ports{messages, frames, navigation});
    return *controller;
  }
  // Uses EXPECT rather than ASSERT because googletest's fatal assertions need a function returning
  // void; a screen that is not ready is reported and still returned.
  std::unique_ptr<testing::RenderedScreen> show() {
    auto screen = testing::RenderedScreen::load(
        u"PluginStoreScreen"_s,
        {.size = {1200, 820}, .properties = {{u"controller"_s, QVariant::fromValue(controller.get())}}});
    EXPECT_TRUE(screen->isReady());
    return screen;
  }
  // Checks only that the refresh ends, not how it went, so it also serves the failing store in
  // ListFaces, where the outcome is read from the panel text.
  void sync() { EXPECT_TRUE(testing::runTask(controller->sync()).finished); }
  // Opening a plugin may start loading its details, so this waits until no key is loading and then
  // for a frame, and only after that are items read. The fatal check leaves just this helper; the
  // calling test goes on.
  void openAndSettle(testing::RenderedScreen& screen, const QString& key) {
    controller->openPlugin(key);
    ASSERT_TRUE(testing::waitUntil([&] { return controller->state().detailLoadingKeys.isEmpty(); }));
    screen.waitForFrame();
  }
  // An item that does not exist and an item that is hidden both count as not shown.
  static bool shows(testing::RenderedScreen& screen, const QString& name) {
    QQuickItem* item = screen.item(name);
    return item && item->isVisible();
  }
  // Collects the texts of the visible items with this name, in the order findAll returns them.
  // Hidden items are skipped, so an expected list also proves that nothing else with that name is
  // on view.
  static QStringList texts(testing::RenderedScreen& screen, const QString& name) {
    QStringList result;
    for (QObject* object : screen.findAll(name)) {
      auto* item = qobject_cast<QQuickItem*>(object);
      if (item && item->isVisible()) result << object->property("text").toString();
    }
    return result;
  }

  QTemporaryDir dir;
  QString iconPath;
  // Declared before the message service, which is constructed with it.
  testing::VirtualClock clock;
  MessageBarService messages{clock};
  FakeFrameScheduler frames;
  NavigationState navigation;
  std::unique_ptr<testing::FakePluginWorld> world = std::make_unique<testing::FakePluginWorld>();
  // Declared last and so destroyed first, while the world and the ports it was built with still
  // exist.
  std::unique_ptr<PluginStoreController> controller;
};

TEST_F(PluginStoreRenderTest, ListFaces) {
  fillWorld();
  make();
  auto screen = show();
  EXPECT_EQ(screen->text(u"pluginStoreTitle"_s), u"插件市场"_s);
  EXPECT_EQ(screen->text(u"pluginStoreSubtitle"_s), u"安装和管理 Dorvane 插件"_s);
  // Before the first sync both lists show their loading panel, and refresh stays disabled until
  // loading is over.
  EXPECT_EQ(texts(*screen, u"emptyPanelText"_s),
            (QStringList{u"正在加载已安装插件..."_s, u"正在加载插件列表..."_s}));
  EXPECT_FALSE(screen->property(u"refreshButton"_s, "enabled").toBool());
  screen->save(u"skills"_s, u"plugin_store_loading"_s);

  sync();
  // The first card's picture is read off the GUI thread: wait until it is there.
  ASSERT_TRUE(testing::waitUntil([&] {
    for (QObject* image : screen->findAll(u"badgeImage"_s)) {
      if (image->property("status").toInt() == 1 /* Image.Ready */) return true;
    }
    return false;
  }));
  screen->waitForFrame();
  // The store holds four entries but the section counts 3: contract-kit is already installed and
  // is listed only there.
  EXPECT_EQ(texts(*screen, u"sectionCount"_s), (QStringList{u"2"_s, u"3"_s}));
  EXPECT_EQ(texts(*screen, u"cardTitle"_s),
            (QStringList{u"合同审查工具包"_s, u"证据整理"_s, u"法规检索"_s, u"court-calendar"_s, u"空白插件"_s}));
  // The first card shows its picture instead of its letter.
  EXPECT_EQ(texts(*screen, u"badgeLetter"_s), (QStringList{u"证"_s, u"法"_s, u"P"_s, u"空"_s}));
  EXPECT_TRUE(screen->property(u"refreshButton"_s, "enabled").toBool());
  screen->save(u"skills"_s, u"plugin_store_lists"_s);

  // Only the store fails now. The single expected panel text shows that the installed section
  // still has its cards.
  world->storeFailure = u"connect to store.test:443 failed: connection refused"_s;
  sync();
  screen->waitForFrame();
  EXPECT_EQ(texts(*screen, u"emptyPanelText"_s),
            QStringList{u"加载插件列表失败：connect to store.test:443 failed: connection refused"_s});
  screen->save(u"skills"_s, u"plugin_store_store_error"_s);

  world->storeFailure.reset();
  world->disk.clear();
  world->store.clear();
  sync();
  screen->waitForFrame();
  EXPECT_EQ(texts(*screen, u"emptyPanelText"_s), (QStringList{u"当前没有已安装插件。"_s, u"当前没有可安装插件。"_s}));
  EXPECT_EQ(texts(*screen, u"sectionCount"_s), (QStringList{u"0"_s, u"0"_s}));
  screen->save(u"skills"_s, u"plugin_store_empty"_s);
}

TEST_F(PluginStoreRenderTest, InstalledPluginDetailFaces) {
  fillWorld();
  world->store.removeLast();  // no newer version in the store for now
  make();
  sync();
  auto screen = show();
  openAndSettle(*screen, u"contract-kit"_s);
  EXPECT_EQ(screen->text(u"detailTitle"_s), u"合同审查工具包"_s);
  EXPECT_TRUE(shows(*screen, u"detailSwitch"_s));
  EXPECT_TRUE(shows(*screen, u"detailMenu"_s));
  EXPECT_FALSE(shows(*screen, u"installButton"_s));
  EXPECT_EQ(texts(*screen, u"detailSectionTitle"_s),
            (QStringList{u"技能"_s, u"设置"_s, u"MCP 服务器"_s, u"信息"_s}));
  EXPECT_EQ(texts(*screen, u"skillName"_s), (QStringList{u"Contract Review"_s, u"Draft Clause"_s}));
  EXPECT_EQ(texts(*screen, u"settingAction"_s), QStringList{u"去配置"_s});
  EXPECT_TRUE(screen->property(u"detailBadge"_s, "imageSource").toString().endsWith(u"icon.png"_s));
  screen->save(u"skills"_s, u"plugin_detail_installed_enabled"_s);

  // A skill switch pending: only that one is inert.
  world->switchGate.close();
  // The gate was closed first, so this switch stays pending and the state in between can be looked
  // at; with an open gate it could be over before the frame is drawn.
  controller->toggleSelectedSkill(u"review"_s);
  screen->waitForFrame();
  const QList<QObject*> switches = screen->findAll(u"skillSwitch"_s);
  ASSERT_EQ(switches.size(), 2);
  EXPECT_FALSE(switches[0]->property("active").toBool());
  EXPECT_TRUE(switches[1]->property("active").toBool());
  controller->toggleSelectedPlugin();
  screen->waitForFrame();
  EXPECT_FALSE(screen->property(u"detailSwitch"_s, "active").toBool());
  screen->save(u"skills"_s, u"plugin_detail_pending_switch"_s);
  // Lets both held changes finish: the review skill goes off and then the whole plugin. The checks
  // below rely on both, with review off and draft still on.
  world->switchGate.open();
  ASSERT_TRUE(testing::waitUntil([&] { return controller->state().pendingSwitchKeys.isEmpty(); }));
  screen->waitForFrame();

  // Switched off: the component switches keep their positions and do not react.
  EXPECT_FALSE(screen->property(u"detailSwitch"_s, "value").toBool());
  for (QObject* toggle : screen->findAll(u"mcpSwitch"_s)) EXPECT_FALSE(toggle->property("active").toBool());
  EXPECT_FALSE(screen->findAll(u"skillSwitch"_s)[0]->property("value").toBool());
  EXPECT_TRUE(screen->findAll(u"skillSwitch"_s)[1]->property("value").toBool());
  screen->save(u"skills"_s, u"plugin_detail_installed_disabled"_s);

  // The menu with its two entries.
  screen->click(u"detailMenuButton"_s);
  screen->waitForFrame();
  EXPECT_EQ(texts(*screen, u"menuText"_s), (QStringList{u"打开文件夹"_s, u"卸载"_s}));
  screen->save(u"skills"_s, u"plugin_detail_menu"_s);
}

TEST_F(PluginStoreRenderTest, UpdateAndInstallButtons) {
  fillWorld();
  make();
  sync();
  auto screen = show();

  openAndSettle(*screen, u"contract-kit"_s);
  EXPECT_TRUE(shows(*screen, u"installButton"_s));
  EXPECT_EQ(screen->text(u"installButtonLabel"_s), u"更新"_s);
  EXPECT_TRUE(screen->property(u"installButton"_s, "active").toBool());
  screen->save(u"skills"_s, u"plugin_detail_update"_s);
  // The same screen is used for all three plugins, so each detail is closed before the next one is
  // opened.
  controller->closeDetail();

  openAndSettle(*screen, u"law-search"_s);
  EXPECT_FALSE(shows(*screen, u"detailSwitch"_s));
  EXPECT_FALSE(shows(*screen, u"detailMenu"_s));
  EXPECT_EQ(screen->text(u"installButtonLabel"_s), u"安装"_s);
  EXPECT_TRUE(screen->property(u"installButton"_s, "active").toBool());
  EXPECT_FALSE(shows(*screen, u"skillSwitch"_s));
  EXPECT_FALSE(shows(*screen, u"mcpSwitch"_s));
  screen->save(u"skills"_s, u"plugin_detail_install_enabled"_s);
  controller->closeDetail();

  // No package address and no fetched detail: a disabled "安装"; nothing to show: the empty-information panel.
  openAndSettle(*screen, u"bare"_s);
  EXPECT_EQ(screen->text(u"installButtonLabel"_s), u"安装"_s);
  EXPECT_FALSE(screen->property(u"installButton"_s, "active").toBool());
  EXPECT_TRUE(shows(*screen, u"detailEmptyPanel"_s));
  EXPECT_EQ(screen->text(u"detailDescription"_s), u"暂无插件简介"_s);
  screen->save(u"skills"_s, u"plugin_detail_install_disabled"_s);
}

TEST_F(PluginStoreRenderTest, TheCardSwitchReachesAPluginWhoseFolderDiffersFromItsId) {
  // The store's key "My Plugin" installs in the folder "my plugin"; local manifests turn "-" into "_".
  world->addInstalled(u"my plugin"_s, storePlugin(u"My Plugin"_s, u"我的插件"_s), u"1.0.0"_s);
  world->addInstalled(u"case-kit"_s, storePlugin(u"case_kit"_s, u"案件工具"_s), u"1.0.0"_s);
  make();
  sync();
  auto screen = show();
  ASSERT_EQ(screen->findAll(u"installedCardSwitch"_s).size(), 2);
  for (int card = 0; card < 2; ++card) {
    // The cards are made again after each change: find the switch afresh.
    screen->waitForFrame();
    // value() gives null for an index past the end, so a missing card fails the next check instead
    // of reading outside the list.
    auto* item = qobject_cast<QQuickItem*>(screen->findAll(u"installedCardSwitch"_s).value(card));
    ASSERT_NE(item, nullptr);
    // The click is sent to the window, so the middle of the switch is converted from item to scene
    // coordinates.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(screen->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    ASSERT_TRUE(testing::waitUntil([&] { return controller->state().pendingSwitchKeys.isEmpty(); }));
  }
  // The calls must carry the folder names, "my plugin" and "case-kit", not the ids "My Plugin" and
  // "case_kit".
  EXPECT_TRUE(world->calls.contains(u"setPluginEnabled my plugin false"_s)) << world->calls.join(u'\n').toStdString();
  EXPECT_TRUE(world->calls.contains(u"setPluginEnabled case-kit false"_s)) << world->calls.join(u'\n').toStdString();
  screen->waitForFrame();
  for (QObject* toggle : screen->findAll(u"installedCardSwitch"_s)) EXPECT_FALSE(toggle->property("value").toBool());
}

TEST_F(PluginStoreRenderTest, UninstallQuestion) {
  fillWorld();
  make();
  sync();
  auto screen = show();
  openAndSettle(*screen, u"contract-kit"_s);
  controller->chooseMenuAction(PluginStoreController::Uninstall);
  // The frame scheduler is stepped by hand: the test presents a frame between choosing the menu
  // entry and looking for the dialog.
  frames.presentFrame();
  screen->waitForFrame();
  ASSERT_TRUE(screen->find(u"uninstallDialog"_s)->property("visible").toBool());
  EXPECT_EQ(screen->text(u"uninstallMessage"_s), u"确定卸载“合同审查工具包”吗？此操作将删除本地插件目录。"_s);
  screen->save(u"skills"_s, u"plugin_uninstall_question"_s);
  screen->click(u"uninstallCancel"_s);
  ASSERT_TRUE(testing::waitUntil([&] { return controller->uninstallPrompt().isEmpty(); }));
  // Runs events still queued after the prompt has closed, so that an uninstall set off by the
  // click would have a chance to show before the disk is checked.
  testing::processEvents();
  EXPECT_TRUE(world->disk.contains(u"contract-kit"_s));
}

}  // namespace
}  // namespace dorvane
