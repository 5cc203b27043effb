#pragma once

// The installed plugins as the plugin library lists them. Blocking file work: call it off the GUI thread.
#include <QList>
#include <QString>

#include "skills/plugins/installed_plugin_info.h"

namespace dorvane {

// One entry a direct subfolder of `pluginsFolder` (links not followed) with a registration, newest version
// directory first; empty when the folder does not exist. A listing error throws
// std::filesystem::filesystem_error.
QList<InstalledPluginInfo> readInstalledPlugins(const QString& pluginsFolder);

// The skills found in <versionDirectory>/skills: every file named exactly SKILL.md at any depth (links not
// followed), keyed by its folder's name, sorted by name.
QList<PluginSkillItem> readLocalPluginSkills(const QString& versionDirectory);

// The manifest's skills joined with the local ones by key: local skills in their order (texts the manifest gives
// win, the markdown is the local one), then the manifest skills no local skill matched.
QList<PluginSkillItem> mergeLocalPluginSkills(const QList<PluginSkillItem>& manifestSkills,
                                              const QList<PluginSkillItem>& localSkills);

// An icon reference of a manifest as something to show: http(s) addresses unchanged, file addresses and relative
// paths as an existing file inside the version directory; anything else (another scheme, a path leaving the
// directory, a missing file) gives "".
QString resolveLocalPluginAssetPath(const QString& reference, const QString& versionDirectory);

}  // namespace dorvane
