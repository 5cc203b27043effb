/*
 * Keeps plugin states in a plain list searched from the front, so that the file's order survives
 * changes; set relies on names being unique and keeps them so.
 */
#include "skills/plugins/stored_plugin_state.h"

#include <algorithm>

namespace dorvane {

// Looks at the values and not at whether the maps are empty, so an entry holding true does not
// count as a deviation.
bool StoredPluginState::isDefault() const {
  const auto allTrue = [](const QMap<QString, bool>& states) {
    return std::all_of(states.cbegin(), states.cend(), [](bool value) { return value; });
  };
  return enabled && allTrue(skillStates) && allTrue(mcpServerStates);
}

// The pointer leads into entries_, so it must not be used after a set or remove.
const StoredPluginState* StoredPluginStates::find(const QString& name) const {
  for (const Entry& entry : entries_) {
    if (entry.first == name) return &entry.second;
  }
  return nullptr;
}

StoredPluginState StoredPluginStates::valueOrDefault(const QString& name) const {
  const StoredPluginState* state = find(name);
  return state ? *state : StoredPluginState{};
}

void StoredPluginStates::set(const QString& name, StoredPluginState state) {
  for (Entry& entry : entries_) {
    if (entry.first == name) {
      entry.second = std::move(state);
      return;
    }
  }
  entries_.append({name, std::move(state)});
}

void StoredPluginStates::remove(const QString& name) {
  entries_.removeIf([&name](const Entry& entry) { return entry.first == name; });
}

}  // namespace dorvane
