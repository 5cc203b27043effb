#pragma once

// Names of skill folders: the sanitised name an install proposes, the first free variant of it in the skills
// folder (probed, or claimed by creating it), and the stems of picked file names.
#include <QString>

namespace dorvane {

// Lower case, trimmed; <>:"/\|?* and control characters become "_", runs of "_" collapse, trailing and leading
// dots go. May be empty: callers then use "skill".
QString sanitizeSkillDirName(const QString& name);

// The name itself, else name_1, name_2, …: the first for which no directory exists in `baseDirectory`.
QString probeFreeSkillDirName(const QString& baseDirectory, const QString& name);

// As the probe, but creates the folder exclusively, so that two installs never share one: a name taken by anything
// (also a file) moves on to the next suffix. Answers the name created; throws std::runtime_error when a folder
// cannot be created for another reason.
QString claimFreeSkillDir(const QString& baseDirectory, const QString& name);

// The name without a final ".zip" (respectively ".md") in any case; unchanged otherwise.
QString baseNameWithoutZip(const QString& fileName);
QString baseNameWithoutMd(const QString& fileName);

}  // namespace dorvane
