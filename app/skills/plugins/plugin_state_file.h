#pragma once

// The text of plugins_state.json and back:
//   {"version": 1, "updatedAt": "<UTC ISO 8601>Z", "plugins": {name: {"enabled", "disabledSkills",
//    "disabledMcpServers"}}}
// two-space indentation, disabled names sorted by code unit. Reading never fails: anything malformed reads as
// no stored states.
#include <QByteArray>
#include <QDateTime>

#include "skills/plugins/stored_plugin_state.h"

namespace dorvane {

StoredPluginStates parsePluginStateFile(const QByteArray& text);
QByteArray formatPluginStateFile(const StoredPluginStates& states, const QDateTime& updatedAt);

// A skill name the file can hold: non-empty, without "/" or "\".
bool isPluginSkillIdentifier(const QString& name);

}  // namespace dorvane
