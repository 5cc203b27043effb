#pragma once

// Where the user's own libraries live: the skills, plugins and experts folders sit below ".vellomir" in the
// folder named by HOME alone (without HOME there are none). The experts folder holds one folder an expert with
// one role file a version: HOME/.vellomir/experts/<sanitised id>/role_v<sanitised version, or 0>.md.
#include <optional>

#include <QString>

namespace dorvane::ExpertPaths {

// The HOME variable, trimmed; nothing when it is unset or blank.
std::optional<QString> userHomeDirectory();

// HOME/.vellomir, the folder of the user's libraries (the root from which they are made the user's alone);
// nothing without HOME.
std::optional<QString> librariesRootPath();
// HOME/.vellomir/experts; nothing without HOME.
std::optional<QString> expertsRootPath();
// `value` made a safe single path segment: trimmed, the characters < > : " / \ | ? * and controls replaced by
// "_", trailing dots removed, runs of "_" made one, trimmed again; "expert" when nothing is left.
QString sanitizeId(const QString& value);
// The experts folder joined with the sanitised id; nothing without HOME, and nothing for an id that cleans to "."
// or ".." (it would name the experts folder itself or its parent).
std::optional<QString> expertDirPath(const QString& expertId);
// The part of a role file's name that names its version: the sanitised version, or "0" for a blank one.
QString roleVersionPart(const QString& version);
// "role_v" + roleVersionPart(version) + ".md".
QString roleFileName(const QString& version);
// The expert's folder joined with roleFileName(version); nothing without HOME or an expert folder.
std::optional<QString> roleFilePath(const QString& expertId, const QString& version);

}  // namespace dorvane::ExpertPaths
