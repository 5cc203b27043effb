#pragma once

// What the plugin centre's QML draws, derived from the page state: one map a card and one map for the detail view,
// with every rule (titles, badge, switch states, which controls react) already applied.
//
// Card: key, pluginId, title, description, badgeLetter, badgeStart, badgeEnd, imageSource; installed cards add
// enabled and switching, store cards installing.
// Detail: key, title, description, badge fields, installed, enabled, switchActive, uninstalling, showInstall,
// installLabel, installEnabled, installing, skills [{key, name, summary, enabled, showSwitch, switchActive}],
// settings [{name, description, actionLabel}], mcpServers [{id, name, description, enabled, showSwitch,
// switchActive}], infoItems [{label, value}], isEmpty.
#include <QVariantList>
#include <QVariantMap>

#include "skills/plugin_store/plugin_store_state.h"

namespace dorvane {

QVariantList installedPluginCards(const PluginStoreState& state);
QVariantList storePluginCards(const PluginStoreState& state);
// Empty when nothing is selected or the selection does not resolve.
QVariantMap pluginDetailView(const PluginStoreState& state);

}  // namespace dorvane
