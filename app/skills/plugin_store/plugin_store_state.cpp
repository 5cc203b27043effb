/*
 * Derives what the plugin page shows from a PluginStoreState, without changing it. A selected key
 * is looked up among the installed plugins first and then in the store's data, where a cached
 * detail goes before the list entry. An installed plugin's item is completed from that same store
 * lookup. The remaining functions build the switch keys and their defaults, the install rules, the
 * texts and badge of a card, and the measures of the card grid.
 */
#include "skills/plugin_store/plugin_store_state.h"

#include <cmath>

#include <QFileInfo>
#include <QUrl>

#include "skills/centre/skill_badge_colors.h"
#include "skills/library/skill_version.h"

namespace dorvane {
namespace {

// A slot is a card of at least 280 plus one gap of 10, so n columns need a width of 290 * n - 10.
constexpr double kCardSlot = 290;
constexpr double kCardGap = 10;

template <typename T>
void fillIfEmpty(T& local, const T& remote) {
  if (local.isEmpty()) local = remote;
}

}  // namespace

// The pointer refers into state.installed and holds only until that list changes. If two plugins
// share a manifest id, the first in the list is returned.
const InstalledPluginInfo* findInstalledPlugin(const PluginStoreState& state, const QString& key) {
  for (const InstalledPluginInfo& info : state.installed) {
    if (info.pluginId == key) return &info;
  }
  return nullptr;
}

const InstalledPluginInfo* findInstalledPluginFolder(const PluginStoreState& state, const QString& folderName) {
  for (const InstalledPluginInfo& info : state.installed) {
    if (info.registration.pluginId == folderName) return &info;
  }
  return nullptr;
}

std::optional<StorePluginItem> findRemotePlugin(const PluginStoreState& state, const QString& key) {
  // A cached detail is returned whole: fields it leaves empty are not filled from the list entry.
  if (const auto cached = state.detailCache.constFind(key); cached != state.detailCache.constEnd()) return *cached;
  for (const StorePluginItem& item : state.store) {
    if (item.key == key) return item;
  }
  return std::nullopt;
}

StorePluginItem mergeInstalledPlugin(const PluginStoreState& state, const InstalledPluginInfo& info) {
  StorePluginItem merged = info.item;
  const std::optional<StorePluginItem> remote = findRemotePlugin(state, info.pluginId);
  if (!remote) return merged;
  // Local data wins wherever it exists (texts are not trimmed for this test); the store only fills gaps.
  fillIfEmpty(merged.packageUrl, remote->packageUrl);
  fillIfEmpty(merged.description, remote->description);
  // With 1.0.0 installed and 2.0.0 in the store the merged item says 1.0.0, so an update shows
  // only in a comparison with the store's own item.
  fillIfEmpty(merged.version, remote->version);
  fillIfEmpty(merged.source, remote->source);
  fillIfEmpty(merged.detailUrl, remote->detailUrl);
  fillIfEmpty(merged.isDeleted, remote->isDeleted);
  fillIfEmpty(merged.developer, remote->developer);
  fillIfEmpty(merged.category, remote->category);
  fillIfEmpty(merged.iconUrl, remote->iconUrl);
  fillIfEmpty(merged.capabilities, remote->capabilities);
  fillIfEmpty(merged.skills, remote->skills);
  fillIfEmpty(merged.settings, remote->settings);
  fillIfEmpty(merged.mcpServers, remote->mcpServers);
  fillIfEmpty(merged.infoItems, remote->infoItems);
  return merged;
}

QList<StorePluginItem> uninstalledItems(const PluginStoreState& state) {
  QList<StorePluginItem> items;
  for (const StorePluginItem& item : state.store) {
    // The test reads installedIds, not the installed list, so the two have to be kept in step; an
    // id missing from the set would put the plugin in both lists.
    if (!state.installedIds.contains(item.key)) items.append(item);
  }
  return items;
}

std::optional<StorePluginItem> resolveSelectedPlugin(const PluginStoreState& state) {
  if (!state.selectedKey) return std::nullopt;
  if (const InstalledPluginInfo* info = findInstalledPlugin(state, *state.selectedKey)) {
    return mergeInstalledPlugin(state, *info);
  }
  return findRemotePlugin(state, *state.selectedKey);
}

QString pluginEngineName(const InstalledPluginInfo& info) { return info.registration.name(); }
// The middle part of these keys keeps a skill and a server with the same id apart.
// pendingSwitchKeys holds the same strings, so a changed format must change there too.
QString pluginSwitchKey(const QString& engineName) { return engineName + QStringLiteral("/plugin"); }
QString pluginSkillSwitchKey(const QString& engineName, const QString& skillKey) {
  return engineName + QStringLiteral("/skill/") + skillKey;
}
QString pluginMcpSwitchKey(const QString& engineName, const QString& serverId) {
  return engineName + QStringLiteral("/mcp/") + serverId;
}

bool isPluginEnabled(const PluginStoreState& state, const QString& engineName) {
  const auto states = state.componentStates.constFind(engineName);
  return states == state.componentStates.constEnd() || states->enabled;
}

bool componentEnabled(const QMap<QString, bool>& states, const QString& key) { return states.value(key, true); }

bool isPluginUpdateAvailable(const StorePluginItem& installedItem, const std::optional<StorePluginItem>& remote) {
  return remote && isNewerSkillVersion(remote->version, installedItem.version);
}

bool isPluginInstallable(const PluginStoreState& state, const StorePluginItem& toInstall, const QString& key) {
  // An address of blanks counts as none, but a cached detail makes the item installable even then.
  return !toInstall.packageUrl.trimmed().isEmpty() || state.detailCache.contains(key);
}

QString pluginDescriptionText(const QString& description) {
  const QString text = description.trimmed();
  return text.isEmpty() ? QStringLiteral("暂无插件简介") : text;
}

QString pluginTitle(const StorePluginItem& item) {
  const QString name = item.name.trimmed();
  return name.isEmpty() ? item.key : name;
}

QString pluginBadgeSeed(const StorePluginItem& item) {
  const QString key = item.key.trimmed();
  const QString name = item.name.trimmed();
  if (key.isEmpty() && name.isEmpty()) return {};
  // The separator stays when one side is blank, as in "key|". The seed decides the badge colours,
  // so another format would recolour the plugins.
  return key + QLatin1Char('|') + name;
}

QString pluginBadgeText(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("P");
  // The first code point, never half of a surrogate pair.
  const int length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
  // A lone high surrogate gives length 1, so left() never asks for a second unit that is not
  // there.
  return trimmed.left(length).toUpper();
}

std::pair<QColor, QColor> pluginBadgeColors(const QString& seed) {
  const SkillBadgeColors colors = badgeColorsForSeed(seed.trimmed());
  return {colors.background, colors.border};
}

QString pluginBadgeImageSource(const QString& iconUrl) {
  const QString reference = iconUrl.trimmed();
  if (reference.isEmpty()) return {};
  const QUrl url(reference);
  const QString scheme = url.scheme().toLower();
  if (scheme == u"http" || scheme == u"https") return reference;
  // Anything but http, https and file is tried as a local path. That covers plain paths, which
  // have no scheme, and Windows paths, whose drive letter parses as one.
  const QString path = scheme == u"file" ? url.toLocalFile() : reference;
  if (path.isEmpty() || !QFileInfo(path).isFile()) return {};
  return QUrl::fromLocalFile(path).toString();
}

int pluginCardColumns(double availableWidth) {
  // Below 280 the formula would give 0 columns or fewer, and pluginCardWidth() divides by this
  // result.
  if (availableWidth < kCardSlot) return 1;
  // The last card needs no gap after it, so one gap is added before dividing: 569 gives 579 / 290,
  // rounded down to 1, and 570 gives exactly 2.
  return static_cast<int>(std::floor((availableWidth + kCardGap) / kCardSlot));
}

double pluginCardWidth(double availableWidth) {
  const int columns = pluginCardColumns(availableWidth);
  // The cards share what the gaps between them leave: 900 has 3 columns and 2 gaps, so each card
  // is 880 / 3 wide.
  return (availableWidth - kCardGap * (columns - 1)) / columns;
}

}  // namespace dorvane
