#pragma once

// Where the installed plugins live: <HOME>/.vellomir/plugins, resolved from HOME alone.
#include <optional>

#include <QString>

namespace dorvane::BorvikPluginsPaths {

// Nothing when HOME is unset or blank; nothing is created.
std::optional<QString> localPluginsDirectoryPath();

}  // namespace dorvane::BorvikPluginsPaths
