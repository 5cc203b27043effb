#pragma once

// Where the skill library lives: HOME/.vellomir/skills, HOME taken alone (ExpertPaths::userHomeDirectory).
#include <optional>

#include <QString>

namespace dorvane {

namespace BorvikSkillsPaths {

// The skills folder (not normalised, nothing created); nothing when HOME is unset or blank.
std::optional<QString> localSkillsDirectoryPath();

}  // namespace BorvikSkillsPaths

// The trimmed name when it can name one folder of a library (skills, plugins): not empty, not "." or "..", no
// "/" or "\"; nothing otherwise.
std::optional<QString> validLibraryFolderName(const QString& name);

}  // namespace dorvane
