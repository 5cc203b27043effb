/*
 * Flattens a skill entry into a map with one key per field, each spelled like the field; code that
 * reads the map finds values by these texts, so renaming one changes its contract.
 */
#include "skills/centre/skill_entry.h"

namespace dorvane {

QVariantMap SkillEntry::toVariant() const {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("name"), name},
          {QStringLiteral("description"), description},
          {QStringLiteral("body"), body},
          {QStringLiteral("source"), source},
          {QStringLiteral("version"), version},
          {QStringLiteral("builtin"), builtin},
          {QStringLiteral("enabled"), enabled},
          {QStringLiteral("storeSkillId"), storeSkillId},
          {QStringLiteral("largeIcon"), largeIcon}};
}

}  // namespace dorvane
