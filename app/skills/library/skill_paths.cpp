/*
 * Finds the skills directory below the user's home and checks folder names for the library; both
 * give nothing when there is no usable value.
 */
#include "skills/library/skill_paths.h"

#include "backend/expert_paths.h"
#include "common/folder_name.h"

namespace dorvane {

std::optional<QString> BorvikSkillsPaths::localSkillsDirectoryPath() {
  const std::optional<QString> home = ExpertPaths::userHomeDirectory();
  if (!home) return std::nullopt;
  // A home of "/" gives "/.vellomir/skills" without a doubled slash.
  const QString separator = home->endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
  return *home + separator + QStringLiteral(".vellomir/skills");
}

std::optional<QString> validLibraryFolderName(const QString& name) {
  const QString trimmed = name.trimmed();
  if (!isSingleFolderName(trimmed)) return std::nullopt;
  // The check covered the trimmed name, so callers must use this result, not their argument.
  return trimmed;
}

}  // namespace dorvane
