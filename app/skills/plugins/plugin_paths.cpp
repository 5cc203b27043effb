/*
 * Derives the plugins folder from the user's home directory as a cleaned path, without checking
 * that it exists.
 */
#include "skills/plugins/plugin_paths.h"

#include <QDir>

#include "backend/expert_paths.h"

namespace dorvane::BorvikPluginsPaths {

std::optional<QString> localPluginsDirectoryPath() {
  const std::optional<QString> home = ExpertPaths::userHomeDirectory();
  if (!home) return std::nullopt;
  return QDir::cleanPath(*home + QStringLiteral("/.vellomir/plugins"));
}

}  // namespace dorvane::BorvikPluginsPaths
