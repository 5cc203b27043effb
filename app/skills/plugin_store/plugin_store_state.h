#pragma once

// The plugin centre page's state and what it derives: which installed plugin a key names, the store's data for a
// key, the item shown for an installed plugin (local data first, the store filling gaps), the store plugins not
// installed, the selection, the effective switch states, and the small text and layout rules of the cards. Plain
// values and functions, so every rule is tested without a screen.
#include <optional>
#include <utility>

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include "skills/host/plugin_host_service.h"
#include "skills/plugins/installed_plugin_info.h"
#include "skills/store/store_plugin_records.h"

namespace dorvane {

using PluginComponentStatesMap = QMap<QString, PluginComponentStates>;

struct PluginStoreState {
  QList<InstalledPluginInfo> installed;  // newest first, as the library lists them
  QList<StorePluginItem> store;          // the store's order, deleted entries already dropped
  QHash<QString, StorePluginItem> detailCache;  // store key -> the store's detail; never cleared
  QSet<QString> installedIds;
  QSet<QString> installingKeys;
  QSet<QString> uninstallingIds;
  QSet<QString> detailLoadingKeys;
  // "<engine name>/plugin", "<engine name>/skill/<skill key>", "<engine name>/mcp/<server id>"
  QSet<QString> pendingSwitchKeys;
  PluginComponentStatesMap componentStates;  // by engine name
  bool installedLoading = true;
  bool storeLoading = true;
  bool initialSyncScheduled = false;
  std::optional<QString> storeError;
  std::optional<QString> selectedKey;
};

// ---- lookups ----
// By the plugin id its manifest gives (the store's key): how the selection and the store's data find it.
const InstalledPluginInfo* findInstalledPlugin(const PluginStoreState& state, const QString& key);
// By its folder in the plugins folder (the registration's plugin id), which names one plugin even when its
// manifest id differs from the folder or repeats another plugin's.
const InstalledPluginInfo* findInstalledPluginFolder(const PluginStoreState& state, const QString& folderName);
// The cached detail of the key, else the first store plugin with it.
std::optional<StorePluginItem> findRemotePlugin(const PluginStoreState& state, const QString& key);
// The installed plugin's local item with its empty fields taken from the store's data; key and name stay local.
StorePluginItem mergeInstalledPlugin(const PluginStoreState& state, const InstalledPluginInfo& info);
// The store plugins whose key is not an installed plugin id, in store order.
QList<StorePluginItem> uninstalledItems(const PluginStoreState& state);
std::optional<StorePluginItem> resolveSelectedPlugin(const PluginStoreState& state);

// ---- switches ----
QString pluginEngineName(const InstalledPluginInfo& info);
QString pluginSwitchKey(const QString& engineName);
QString pluginSkillSwitchKey(const QString& engineName, const QString& skillKey);
QString pluginMcpSwitchKey(const QString& engineName, const QString& serverId);
// A plugin without stored component states counts as enabled.
bool isPluginEnabled(const PluginStoreState& state, const QString& engineName);
// The entry of a skill or server in its map; true when absent.
bool componentEnabled(const QMap<QString, bool>& states, const QString& key);

// ---- install ----
// An installed plugin has an update when the store knows a newer, non-empty version than the installed one.
bool isPluginUpdateAvailable(const StorePluginItem& installedItem, const std::optional<StorePluginItem>& remote);
// The install button reacts when the item to install has a package address or its detail was fetched.
bool isPluginInstallable(const PluginStoreState& state, const StorePluginItem& toInstall, const QString& key);

// ---- texts and layout ----
QString pluginDescriptionText(const QString& description);  // "暂无插件简介" when blank
QString pluginTitle(const StorePluginItem& item);           // the trimmed name, else the key
QString pluginBadgeSeed(const StorePluginItem& item);        // "key|name", "" when both are blank
QString pluginBadgeText(const QString& name);                // the first character upper-cased, "P" when blank
std::pair<QColor, QColor> pluginBadgeColors(const QString& seed);
// What the badge shows for an icon address: an http(s) address as it is, an existing local file as a file
// address, else "" (the letter view).
QString pluginBadgeImageSource(const QString& iconUrl);
int pluginCardColumns(double availableWidth);
double pluginCardWidth(double availableWidth);

}  // namespace dorvane
