/*
 * Turns the page state into the maps the QML draws. The installed cards, the store cards and the
 * detail view all start from cardOf(), so they build title, description and badge in the same way,
 * and then add the fields of their own. Three kinds of name are used for lookups and must not be
 * swapped: the store key for running installs, the registration's plugin id for running
 * uninstalls, and the engine name for stored states and pending switches. Nothing is kept between
 * calls, so a changed state needs a new call.
 */
#include "skills/plugin_store/plugin_store_view_data.h"

namespace dorvane {
namespace {

// Letter and colours go in whether or not the item has an icon address, so the drawing side has
// them at hand beside the image source.
void addBadge(QVariantMap& map, const StorePluginItem& item) {
  const auto [start, end] = pluginBadgeColors(pluginBadgeSeed(item));
  map.insert(QStringLiteral("badgeLetter"), pluginBadgeText(item.name));
  map.insert(QStringLiteral("badgeStart"), start);
  map.insert(QStringLiteral("badgeEnd"), end);
  map.insert(QStringLiteral("imageSource"), pluginBadgeImageSource(item.iconUrl));
}

QVariantMap cardOf(const StorePluginItem& item) {
  QVariantMap card{{QStringLiteral("key"), item.key},
                   {QStringLiteral("title"), pluginTitle(item)},
                   {QStringLiteral("description"), pluginDescriptionText(item.description)}};
  addBadge(card, item);
  return card;
}

}  // namespace

QVariantList installedPluginCards(const PluginStoreState& state) {
  QVariantList cards;
  for (const InstalledPluginInfo& info : state.installed) {
    // The texts and the badge come from the merged record, while the id and the switch fields
    // below come from the installed one.
    QVariantMap card = cardOf(mergeInstalledPlugin(state, info));
    const QString engineName = pluginEngineName(info);
    card.insert(QStringLiteral("pluginId"), info.registration.pluginId);
    card.insert(QStringLiteral("enabled"), isPluginEnabled(state, engineName));
    // Looks up the plugin's own switch key; the keys of its skills and servers are looked up in
    // pluginDetailView().
    card.insert(QStringLiteral("switching"), state.pendingSwitchKeys.contains(pluginSwitchKey(engineName)));
    cards.append(card);
  }
  return cards;
}

QVariantList storePluginCards(const PluginStoreState& state) {
  QVariantList cards;
  for (const StorePluginItem& item : uninstalledItems(state)) {
    QVariantMap card = cardOf(item);
    // Both the card and a running install go by the store key, as there is no installed folder to
    // name yet.
    card.insert(QStringLiteral("installing"), state.installingKeys.contains(item.key));
    cards.append(card);
  }
  return cards;
}

// The order matters: the engine name and `enabled` are settled first, because the skill and server
// lists further down build their switches from them.
QVariantMap pluginDetailView(const PluginStoreState& state) {
  const std::optional<StorePluginItem> resolved = resolveSelectedPlugin(state);
  if (!resolved) return {};
  const StorePluginItem& item = *resolved;
  // Null for a plugin that is not installed; the uses below test it before reading through it.
  const InstalledPluginInfo* installed = findInstalledPlugin(state, item.key);

  QVariantMap view = cardOf(item);
  view.insert(QStringLiteral("installed"), installed != nullptr);

  // Switch states: only an installed plugin has an engine name, stored states and switches that react.
  QString engineName;
  PluginComponentStates states;
  // Tells a plugin without a stored record from one that has it. Without a record its skills and
  // servers read as on; with one, componentEnabled() decides for each.
  bool hasStates = false;
  // Stays true without a stored record and for a plugin that is not installed, so "enabled" alone
  // does not say that a switch may react.
  bool enabled = true;
  if (installed) {
    engineName = pluginEngineName(*installed);
    if (const auto found = state.componentStates.constFind(engineName); found != state.componentStates.constEnd()) {
      states = *found;
      hasStates = true;
      enabled = found->enabled;
    }
  }
  const bool pluginPending = installed && state.pendingSwitchKeys.contains(pluginSwitchKey(engineName));
  view.insert(QStringLiteral("pluginId"), installed ? installed->registration.pluginId : QString());
  view.insert(QStringLiteral("enabled"), enabled);
  // Does not ask for `enabled`, since a plugin that is off must remain possible to turn on. The
  // switches of skills and servers do ask for it.
  view.insert(QStringLiteral("switchActive"), installed && !pluginPending);
  view.insert(QStringLiteral("uninstalling"),
              installed && state.uninstallingIds.contains(installed->registration.pluginId));

  // The install button: for a plugin not installed, or as "更新" when the store has a newer version.
  const std::optional<StorePluginItem> remote = installed ? findRemotePlugin(state, item.key) : std::nullopt;
  // The next line dereferences `remote` when this is true, so isPluginUpdateAvailable() may answer
  // true only for a remote that holds a value.
  const bool update = installed && isPluginUpdateAvailable(item, remote);
  const StorePluginItem& toInstall = update ? *remote : item;
  // An installed plugin without a newer version hides the button; its label then falls back to the
  // install text, which is not shown.
  view.insert(QStringLiteral("showInstall"), !installed || update);
  view.insert(QStringLiteral("installLabel"), update ? QStringLiteral("更新") : QStringLiteral("安装"));
  // Judges the record that would be installed, for an update the store's, under the key of the
  // plugin on display.
  view.insert(QStringLiteral("installEnabled"), isPluginInstallable(state, toInstall, item.key));
  view.insert(QStringLiteral("installing"), state.installingKeys.contains(item.key));

  QVariantList skills;
  for (const PluginSkillItem& skill : item.skills) {
    // A pending switch blocks its own row and leaves the other skills usable.
    const bool skillPending = installed && state.pendingSwitchKeys.contains(pluginSkillSwitchKey(engineName, skill.key));
    skills.append(QVariantMap{
        {QStringLiteral("key"), skill.key},
        {QStringLiteral("name"), skill.name},
        {QStringLiteral("summary"), skill.summary.trimmed()},
        {QStringLiteral("enabled"), !hasStates || componentEnabled(states.skillStates, skill.key)},
        {QStringLiteral("showSwitch"), installed != nullptr},
        {QStringLiteral("switchActive"), installed && enabled && !skillPending}});
  }
  QVariantList settings;
  for (const PluginSettingItem& setting : item.settings) {
    settings.append(QVariantMap{{QStringLiteral("name"), setting.name},
                                {QStringLiteral("description"), setting.description.trimmed()},
                                {QStringLiteral("actionLabel"), setting.actionLabel.trimmed()}});
  }
  QVariantList servers;
  for (const PluginMcpServerItem& server : item.mcpServers) {
    const bool serverPending = installed && state.pendingSwitchKeys.contains(pluginMcpSwitchKey(engineName, server.id));
    servers.append(QVariantMap{
        {QStringLiteral("id"), server.id},
        {QStringLiteral("name"), server.name},
        {QStringLiteral("description"), server.description.trimmed()},
        {QStringLiteral("enabled"), !hasStates || componentEnabled(states.mcpServerStates, server.id)},
        {QStringLiteral("showSwitch"), installed != nullptr},
        {QStringLiteral("switchActive"), installed && enabled && !serverPending}});
  }
  QVariantList infoItems;
  for (const PluginInfoItem& info : item.infoItems) {
    infoItems.append(QVariantMap{{QStringLiteral("label"), info.label}, {QStringLiteral("value"), info.value}});
  }
  view.insert(QStringLiteral("skills"), skills);
  view.insert(QStringLiteral("settings"), settings);
  view.insert(QStringLiteral("mcpServers"), servers);
  view.insert(QStringLiteral("infoItems"), infoItems);
  // Looks at the four lists alone: a plugin with a title and a description but no skills,
  // settings, servers or info items still counts as empty.
  view.insert(QStringLiteral("isEmpty"), skills.isEmpty() && settings.isEmpty() && servers.isEmpty() &&
                                             infoItems.isEmpty());
  return view;
}

}  // namespace dorvane
