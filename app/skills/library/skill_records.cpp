/*
 * Lookups on the skill records that treat blank text as absent and an install time of 0, the
 * field's default, as not recorded.
 */
#include "skills/library/skill_records.h"

namespace dorvane {

std::optional<QString> InstalledSkillInfo::storeSkillId() const {
  const QString id = metadata.skillId.trimmed();
  if (id.isEmpty()) return std::nullopt;
  return id;
}

QDateTime InstalledSkillInfo::createdAt() const {
  if (metadata.installedAt >= 1) return QDateTime::fromMSecsSinceEpoch(metadata.installedAt);
  return modifiedAt;
}

QString firstNonEmptyTrimmed(std::initializer_list<QString> texts) {
  for (const QString& text : texts) {
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) return trimmed;
  }
  return QString();
}

}  // namespace dorvane
