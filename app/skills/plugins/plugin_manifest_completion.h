#pragma once

// The last step of a plugin install: the unpacked package's manifest is checked against the store key and gets
// the plugin id and the installed version. Blocking file work.
#include <QString>

namespace dorvane {

// Throws std::runtime_error with the text to show: no manifest, not a usable object, no "name", or a "name"
// other than the trimmed key (when the key is not blank). Sets "pluginId" (the trimmed key) and "version"
// (existing members keep their place, new ones are appended) and replaces the file atomically, indented by two.
void completeInstalledPluginManifest(const QString& versionFolder, const QString& storeKey, const QString& version);

}  // namespace dorvane
