/*
 * Checks the rules of the plugin page's state on hand-built PluginStoreState values, with no
 * store, engine or screen behind them. The first tests cover merging, listing and selection, the
 * next ones the texts, badge and card grid, and the last ones the view data of the detail panel.
 * Several tests change one state step by step, so their order of statements matters. Lists such as
 * `installed` and `installedIds` are set separately by hand, because the functions read them
 * independently.
 */
#include "skills/plugin_store/plugin_store_state.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "skills/plugin_store/plugin_store_test_support.h"
#include "skills/plugin_store/plugin_store_view_data.h"

using namespace Qt::StringLiterals;

namespace dorvane {
namespace {

using testing::installedPlugin;
using testing::storePlugin;

// The local item and the store's item differ in each field both of them set, so every expectation
// shows which side a value came from. The info is passed in directly, and state.installed can stay
// empty.
TEST(PluginStoreStateTest, InstalledPluginKeepsLocalDataAndTakesOnlyGapsFromTheStore) {
  PluginStoreState state;
  StorePluginItem local = storePlugin(u"contract-kit"_s, u"合同工具"_s);
  local.description = u"本地简介"_s;
  local.version = u"1.0.0"_s;
  local.capabilities = {u"审查"_s};
  InstalledPluginInfo info = installedPlugin(u"contract-kit"_s, local);

  StorePluginItem listed = storePlugin(u"contract-kit"_s, u"商店名称"_s);
  listed.description = u"商店简介"_s;
  listed.version = u"2.0.0"_s;
  listed.developer = u"列表开发者"_s;
  listed.packageUrl = u"https://store.test/list.zip"_s;
  listed.capabilities = {u"商店功能"_s};
  listed.skills = {testing::pluginSkill(u"review"_s)};
  state.store = {listed};

  StorePluginItem merged = mergeInstalledPlugin(state, info);
  EXPECT_EQ(merged.name, u"合同工具"_s);  // key and name always stay local
  EXPECT_EQ(merged.description, u"本地简介"_s);
  EXPECT_EQ(merged.version, u"1.0.0"_s);
  EXPECT_EQ(merged.capabilities, QStringList{u"审查"_s});
  // Developer, package address and skills were not set on the local item above, so these come from
  // the list entry.
  EXPECT_EQ(merged.developer, u"列表开发者"_s);
  EXPECT_EQ(merged.packageUrl, u"https://store.test/list.zip"_s);
  ASSERT_EQ(merged.skills.size(), 1);

  // A fetched detail fills the gaps in preference to the list entry; a blank (not empty) local text stays.
  StorePluginItem detail = listed;
  detail.developer = u"详情开发者"_s;
  state.detailCache.insert(u"contract-kit"_s, detail);
  info.item.category = u" "_s;
  detail.category = u"法律"_s;
  // Inserting under an existing key replaces the value, so the merge below sees the detail with
  // both the new developer and the category.
  state.detailCache.insert(u"contract-kit"_s, detail);
  merged = mergeInstalledPlugin(state, info);
  EXPECT_EQ(merged.developer, u"详情开发者"_s);
  EXPECT_EQ(merged.category, u" "_s);

  // Without store data the local item shows unchanged.
  state.store.clear();
  // Both sources have to go: with only the list cleared, the cached detail would still answer, as
  // it is asked first.
  state.detailCache.clear();
  merged = mergeInstalledPlugin(state, info);
  EXPECT_TRUE(merged.developer.isEmpty());
  EXPECT_TRUE(merged.packageUrl.isEmpty());
}

TEST(PluginStoreStateTest, StorePluginWithAnInstalledIdIsListedOnlyAsInstalled) {
  PluginStoreState state;
  state.installed = {installedPlugin(u"alpha"_s, storePlugin(u"alpha"_s, u"Alpha"_s))};
  // uninstalledItems() filters by this set, so filling `installed` alone would leave the store's
  // alpha in the result.
  state.installedIds = {u"alpha"_s};
  // Alpha stands between the other two, so the expected keys show both that it is skipped and that
  // the store's order is kept.
  state.store = {storePlugin(u"beta"_s, u"Beta"_s), storePlugin(u"alpha"_s, u"Alpha 商店"_s),
                 storePlugin(u"gamma"_s, u"Gamma"_s)};
  QStringList keys;
  for (const StorePluginItem& item : uninstalledItems(state)) keys << item.key;
  EXPECT_EQ(keys, (QStringList{u"beta"_s, u"gamma"_s}));
  EXPECT_EQ(installedPluginCards(state).size(), 1);
  EXPECT_EQ(storePluginCards(state).size(), 2);
}

// The same state is taken through the lookup order, and the differing names tell which source
// answered.
TEST(PluginStoreStateTest, SelectionResolvesToInstalledThenDetailThenStoreElseNothing) {
  PluginStoreState state;
  state.installed = {installedPlugin(u"alpha"_s, storePlugin(u"alpha"_s, u"本地 Alpha"_s))};
  state.installedIds = {u"alpha"_s};
  state.store = {storePlugin(u"beta"_s, u"列表 Beta"_s)};
  EXPECT_FALSE(resolveSelectedPlugin(state));

  // The store has nothing for alpha here, so the merge returns the local item as it is.
  state.selectedKey = u"alpha"_s;
  EXPECT_EQ(resolveSelectedPlugin(state)->name, u"本地 Alpha"_s);
  state.selectedKey = u"beta"_s;
  EXPECT_EQ(resolveSelectedPlugin(state)->name, u"列表 Beta"_s);
  // Beta is still in the store list, so the changed name proves that the cached detail goes before
  // the list entry.
  state.detailCache.insert(u"beta"_s, storePlugin(u"beta"_s, u"详情 Beta"_s));
  EXPECT_EQ(resolveSelectedPlugin(state)->name, u"详情 Beta"_s);
  // A selection may name a plugin that no source knows. It resolves to nothing, and the detail
  // view is then a map without entries.
  state.selectedKey = u"gone"_s;
  EXPECT_FALSE(resolveSelectedPlugin(state));
  EXPECT_TRUE(pluginDetailView(state).isEmpty());
}

TEST(PluginStoreStateTest, TextRules) {
  EXPECT_EQ(pluginDescriptionText(u"  简介  "_s), u"简介"_s);
  // The line break is trimmed like the blanks, which leaves nothing and brings up the placeholder.
  EXPECT_EQ(pluginDescriptionText(u" \n "_s), u"暂无插件简介"_s);

  StorePluginItem blankName = storePlugin(u"k-1"_s, u"   "_s);
  EXPECT_EQ(pluginTitle(blankName), u"k-1"_s);
  EXPECT_EQ(pluginBadgeText(blankName.name), u"P"_s);
  EXPECT_EQ(pluginBadgeText(u" alpha"_s), u"A"_s);
  // Characters without an upper case form pass through unchanged.
  EXPECT_EQ(pluginBadgeText(u"合同"_s), u"合"_s);
  EXPECT_EQ(pluginBadgeText(u"😀x"_s), u"😀"_s);  // a whole code point, never half a pair

  // Key and name are trimmed separately before they are joined, so no blank remains next to the
  // separator.
  EXPECT_EQ(pluginBadgeSeed(storePlugin(u" key "_s, u" 名称 "_s)), u"key|名称"_s);
  EXPECT_EQ(pluginBadgeSeed(storePlugin(u""_s, u" "_s)), u""_s);
  EXPECT_EQ(pluginBadgeSeed(storePlugin(u"key"_s, u""_s)), u"key|"_s);
}

TEST(PluginStoreStateTest, BadgeColoursFollowTheSeedHash) {
  // `start` is compared with the first colour of the returned pair, the background, and `end` with
  // the second, the border.
  struct Case {
    QString seed;
    QRgb start;
    QRgb end;
  };
  const std::vector<Case> cases = {
      {u""_s, 0xFFE53935, 0xFFF0625D},     // empty: the first pair
      {u"   "_s, 0xFFE53935, 0xFFF0625D},  // blank counts as empty
      {u"A"_s, 0xFFD81B60, 0xFFEC407A},    // 65 mod 18 = 11
      {u" A "_s, 0xFFD81B60, 0xFFEC407A},  // trimmed first
      {u"ab"_s, 0xFF5E35B1, 0xFF7E57C2},   // 97 * 31 + 98 = 3105, mod 18 = 9
      // long enough for the hash to pass 2^31: 1825050914 mod 18 = 8
      {u"contract-review|合同审查工具包"_s, 0xFF3949AB, 0xFF5C6BC0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed.toStdString());
    const auto [start, end] = pluginBadgeColors(c.seed);
    // rgba() includes the alpha byte, so a colour matches these 0xFF values only when it is fully
    // opaque.
    EXPECT_EQ(start.rgba(), c.start);
    EXPECT_EQ(end.rgba(), c.end);
  }
}

// Local icons are accepted only when the file exists, so the test needs a real one; the temporary
// folder is removed when `dir` goes out of scope.
TEST(PluginStoreStateTest, BadgePictureSource) {
  QTemporaryDir dir;
  const QString icon = dir.filePath(u"icon.png"_s);
  QFile file(icon);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The content is never read as a picture, so any bytes will do.
  file.write("png");
  file.close();
  struct Case {
    QString iconUrl;
    QString expected;
  };
  // A web address comes back trimmed but with its own upper and lower case, and without any
  // request. The plain path and the file address of the same icon must give the same result.
  const std::vector<Case> cases = {
      {u""_s, u""_s},
      {u"https://cdn.test/a.png"_s, u"https://cdn.test/a.png"_s},
      {u" HTTP://cdn.test/a.png "_s, u"HTTP://cdn.test/a.png"_s},
      {icon, QUrl::fromLocalFile(icon).toString()},
      {QUrl::fromLocalFile(icon).toString(), QUrl::fromLocalFile(icon).toString()},
      {dir.filePath(u"missing.png"_s), u""_s},
      {dir.path(), u""_s},  // a folder is no picture
      {u"data:image/png;base64,AAAA"_s, u""_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iconUrl.toStdString());
    EXPECT_EQ(pluginBadgeImageSource(c.iconUrl), c.expected);
  }
}

TEST(PluginStoreStateTest, CardColumnsAndWidths) {
  struct Case {
    double width;
    int columns;
    double cardWidth;
  };
  // The widths sit on both sides of the limits: 569 still holds one card, while 570 holds two of
  // (570 - 10) / 2 = 280. For 2000, 2010 / 290 rounds down to 6 columns, and 5 gaps take 50.
  const std::vector<Case> cases = {
      {120, 1, 120}, {289, 1, 289}, {290, 1, 290}, {569, 1, 569}, {570, 2, 280}, {900, 3, 880.0 / 3},
      {2000, 6, (2000 - 50) / 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(pluginCardColumns(c.width), c.columns);
    // Widths such as 880 / 3 have no exact binary value, so the comparison allows the usual few
    // units of rounding.
    EXPECT_DOUBLE_EQ(pluginCardWidth(c.width), c.cardWidth);
  }
}

// Each row builds one selected plugin and reads the button from the detail view: whether it shows,
// what it says and whether it reacts.
TEST(PluginStoreStateTest, InstallButtonOfTheDetailView) {
  struct Case {
    const char* name;
    bool installed;
    QString installedVersion;
    QString storeVersion;
    QString packageUrl;
    bool detailFetched;
    bool showInstall;
    QString label;
    bool enabled;
  };
  // Showing and reacting are separate rules. A newer store version shows the update button even
  // without a package address, but then it is disabled. An installed plugin with no version of its
  // own gets no update button at all.
  const std::vector<Case> cases = {
      {"not installed with a package", false, {}, u"1.0.0"_s, u"https://p.test/a.zip"_s, false, true, u"安装"_s, true},
      {"not installed, blank package", false, {}, u"1.0.0"_s, u"  "_s, false, true, u"安装"_s, false},
      {"not installed, detail fetched", false, {}, u"1.0.0"_s, u""_s, true, true, u"安装"_s, true},
      {"installed, same version", true, u"1.0.0"_s, u"1.0.0"_s, u"https://p.test/a.zip"_s, false, false, {}, false},
      {"installed, older in store", true, u"1.2.0"_s, u"1.1.9"_s, u"https://p.test/a.zip"_s, false, false, {}, false},
      {"installed, newer in store", true, u"1.0.0"_s, u"1.10.0"_s, u"https://p.test/a.zip"_s, false, true, u"更新"_s,
       true},
      {"installed, newer without package", true, u"1.0.0"_s, u"2.0.0"_s, u""_s, false, true, u"更新"_s, false},
      {"installed without a version", true, u""_s, u"2.0.0"_s, u"https://p.test/a.zip"_s, false, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginStoreState state;
    StorePluginItem remote = storePlugin(u"alpha"_s, u"Alpha"_s);
    remote.version = c.storeVersion;
    remote.packageUrl = c.packageUrl;
    // The remote item goes either into the cache or into the list, never both. Being in the cache
    // is itself enough to enable the button, which is why the row with an empty address and a
    // fetched detail expects true.
    if (c.detailFetched) {
      state.detailCache.insert(u"alpha"_s, remote);
    } else {
      state.store = {remote};
    }
    if (c.installed) {
      StorePluginItem local = storePlugin(u"alpha"_s, u"Alpha"_s);
      local.version = c.installedVersion;
      state.installed = {installedPlugin(u"alpha"_s, local)};
      state.installedIds = {u"alpha"_s};
    }
    state.selectedKey = u"alpha"_s;
    const QVariantMap view = pluginDetailView(state);
    EXPECT_EQ(view.value(u"showInstall"_s).toBool(), c.showInstall);
    // Label and enabled state are compared only when the button shows, so their values in the
    // other rows have no effect.
    if (c.showInstall) {
      EXPECT_EQ(view.value(u"installLabel"_s).toString(), c.label);
      EXPECT_EQ(view.value(u"installEnabled"_s).toBool(), c.enabled);
    }
  }
}

TEST(PluginStoreStateTest, SwitchStatesOfTheDetailView) {
  PluginStoreState state;
  StorePluginItem local = storePlugin(u"alpha"_s, u"Alpha"_s);
  local.skills = {testing::pluginSkill(u"draft"_s), testing::pluginSkill(u"review"_s)};
  local.mcpServers = {testing::mcpServer(u"srv"_s), testing::mcpServer(u"other"_s)};
  // The engine name differs from the plugin id on purpose: stored states and pending keys count
  // only under "alpha-engine", and a lookup by "alpha" would miss them.
  state.installed = {installedPlugin(u"alpha"_s, local, u"alpha-engine"_s)};
  state.installedIds = {u"alpha"_s};
  state.selectedKey = u"alpha"_s;

  // Reads one row of a list in the view. The index must exist, since at() does no fallback for a
  // missing row or list.
  auto row = [](const QVariantMap& view, const char* list, int index) {
    return view.value(QString::fromLatin1(list)).toList().at(index).toMap();
  };

  // No stored states: everything on and reacting.
  QVariantMap view = pluginDetailView(state);
  EXPECT_TRUE(view.value(u"enabled"_s).toBool());
  EXPECT_TRUE(view.value(u"switchActive"_s).toBool());
  EXPECT_TRUE(row(view, "skills", 0).value(u"enabled"_s).toBool());
  EXPECT_TRUE(row(view, "skills", 0).value(u"switchActive"_s).toBool());

  // One skill pending: only its switch is inert; a stored off skill shows off.
  PluginComponentStates states;
  states.enabled = true;
  // Only review and srv get an entry; draft and other are left out, so they take the default,
  // which is on.
  states.skillStates.insert(u"review"_s, false);
  states.mcpServerStates.insert(u"srv"_s, false);
  state.componentStates.insert(u"alpha-engine"_s, states);
  // The key has the form pluginSkillSwitchKey() builds, and it names draft, the row at index 0.
  state.pendingSwitchKeys = {u"alpha-engine/skill/draft"_s};
  view = pluginDetailView(state);
  EXPECT_FALSE(row(view, "skills", 0).value(u"switchActive"_s).toBool());
  EXPECT_TRUE(row(view, "skills", 1).value(u"switchActive"_s).toBool());
  EXPECT_FALSE(row(view, "skills", 1).value(u"enabled"_s).toBool());
  EXPECT_FALSE(row(view, "mcpServers", 0).value(u"enabled"_s).toBool());
  EXPECT_TRUE(row(view, "mcpServers", 1).value(u"enabled"_s).toBool());

  // The plugin switched off: the component switches keep their positions and do not react.
  states.enabled = false;
  // The map holds its own copy of the states, so the change to `enabled` takes effect only with
  // this second insert.
  state.componentStates.insert(u"alpha-engine"_s, states);
  // The assignment replaces the whole set, so draft's own key is gone. What makes its switch inert
  // now comes from the plugin, which is both off and pending.
  state.pendingSwitchKeys = {u"alpha-engine/plugin"_s};
  view = pluginDetailView(state);
  EXPECT_FALSE(view.value(u"enabled"_s).toBool());
  EXPECT_FALSE(view.value(u"switchActive"_s).toBool());
  for (const char* list : {"skills", "mcpServers"}) {
    EXPECT_FALSE(row(view, list, 0).value(u"switchActive"_s).toBool());
    EXPECT_FALSE(row(view, list, 1).value(u"switchActive"_s).toBool());
    // An inert switch is still shown; only a plugin that is not installed loses its switches.
    EXPECT_TRUE(row(view, list, 0).value(u"showSwitch"_s).toBool());
  }
  // Review keeps its stored off position while the plugin is off.
  EXPECT_FALSE(row(view, "skills", 1).value(u"enabled"_s).toBool());

  // A store plugin that is not installed shows no switches.
  state = {};
  // The reset also cleared the selection and the stored states. The same item serves as a store
  // entry, so the view still has skill and server rows to look at.
  state.store = {local};
  state.selectedKey = u"alpha"_s;
  view = pluginDetailView(state);
  EXPECT_FALSE(view.value(u"installed"_s).toBool());
  EXPECT_FALSE(row(view, "skills", 0).value(u"showSwitch"_s).toBool());
  EXPECT_FALSE(row(view, "mcpServers", 0).value(u"showSwitch"_s).toBool());
}

TEST(PluginStoreStateTest, DetailBodyRows) {
  PluginStoreState state;
  StorePluginItem item = storePlugin(u"alpha"_s, u"Alpha"_s);
  state.store = {item};
  state.selectedKey = u"alpha"_s;
  // This is the view's own "isEmpty" entry, true for a plugin with nothing to list in its body.
  // The map itself has entries here, unlike the one for an unknown selection.
  EXPECT_TRUE(pluginDetailView(state).value(u"isEmpty"_s).toBool());

  PluginSettingItem blankLabel;
  blankLabel.name = u"路径"_s;
  // A label of blanks must come out as an empty text, while a real one only loses the blanks
  // around it.
  blankLabel.actionLabel = u"   "_s;
  PluginSettingItem withLabel;
  withLabel.name = u"账号"_s;
  withLabel.actionLabel = u" 配置 "_s;
  item.settings = {blankLabel, withLabel};
  // The list holds a copy of the item made before the settings were added, so it has to be set
  // again.
  state.store = {item};
  const QVariantMap view = pluginDetailView(state);
  EXPECT_FALSE(view.value(u"isEmpty"_s).toBool());
  const QVariantList settings = view.value(u"settings"_s).toList();
  // Stops the test here on a wrong count, because the lines below index both rows.
  ASSERT_EQ(settings.size(), 2);
  EXPECT_EQ(settings[0].toMap().value(u"actionLabel"_s).toString(), u""_s);
  EXPECT_EQ(settings[1].toMap().value(u"actionLabel"_s).toString(), u"配置"_s);
}

}  // namespace
}  // namespace dorvane
