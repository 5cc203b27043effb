#include "skills/library/skill_paths.h"

#include "backend/expert_paths.h"

namespace dorvane {

std::optional<QString> BorvikSkillsPaths::localSkillsDirectoryPath() {
  const std::optional<QString> home = ExpertPaths::userHomeDirectory();
  if (!home) return std::nullopt;
  const QString separator = home->endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
  return *home + separator + QStringLiteral(".vellomir/skills");
}

std::optional<QString> validLibraryFolderName(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String("..")) return std::nullopt;
  if (trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char('\\'))) return std::nullopt;
  return trimmed;
}

}  // namespace dorvane
