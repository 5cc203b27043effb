#pragma once

// The skill library's JSON files, byte for byte: _skorrel_meta.json beside each SKILL.md (two-space indentation,
// final line break), skills_list.json in the skills folder and skills_state.json in the base folder (two-space
// indentation, no final line break). Keys keep their order; non-ASCII text is written as itself. Times are UTC,
// "yyyy-MM-ddTHH:mm:ss.zzzZ".
#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "backend/json_text.h"
#include "skills/library/skill_records.h"

namespace dorvane {

QString skillFileTimestamp(const QDateTime& time);

// {name, installedAt, source, version, icon_small, icon_large, skillId, skillName, description_zh}.
Json skorrelMetadataToJson(const SkorrelMetadata& metadata);
// Nothing for a value that is not an object. Texts are trimmed (missing or null: ""); "installedAt" from a number
// (truncated) or a decimal text, else 0; a "marketplace" skill without "skillId" takes its "skillName".
std::optional<SkorrelMetadata> skorrelMetadataFromJson(const Json& value);
// The file's text; nothing when it is not JSON or not such an object.
std::optional<SkorrelMetadata> skorrelMetadataFromFileBytes(QByteArrayView bytes);
QByteArray skorrelMetadataFileBytes(const SkorrelMetadata& metadata);

// {"version": 1, "updatedAt", "skills": [{"id", "name", "description", "createdAt", "skillId" when known}]}.
QByteArray skillsListFileBytes(const QList<InstalledSkillInfo>& skills, const QDateTime& now);

// {"version": 1, "updatedAt", "disabled": [paths as given]}.
QByteArray skillsStateFileBytes(const QStringList& disabledPaths, const QDateTime& now);
// The "disabled" entries' text forms, trimmed, blank ones dropped; empty when the text is not JSON, not an
// object, or "disabled" is not a list.
QStringList rawDisabledSkillPaths(QByteArrayView bytes);

}  // namespace dorvane
