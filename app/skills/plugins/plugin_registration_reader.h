#pragma once

// Which of a plugin folder's versions is in force, and the removal of the others. Blocking file work: call it off
// the GUI thread.
#include <optional>

#include <QString>

#include "skills/plugins/plugin_registration.h"

namespace dorvane {

// The candidates are the plugin folder itself (versioned by its manifest's "version") and each direct subfolder
// other than .zandrel-plugin (versioned by its name), links not followed, each only with a usable (non-empty)
// manifest. The highest version wins; among equal versions the most recently modified directory. Nothing when
// the folder does not exist or has no candidate; a listing error throws std::filesystem::filesystem_error.
std::optional<PluginRegistration> readPluginRegistration(const QString& pluginFolder);

// Deletes what `keptDirectory` supersedes in `pluginFolder`: when it is the plugin folder itself, the subfolders
// holding a manifest (the manifest folder stays); otherwise every other entry (links themselves, never their
// targets). Answers nothing on success, else the text to show.
std::optional<QString> removeSupersededPluginVersions(const QString& pluginFolder, const QString& keptDirectory);

}  // namespace dorvane
