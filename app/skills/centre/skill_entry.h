#pragma once

// One card or detail of the skill centre: an installed skill, or a store skill being previewed.
#include <QString>
#include <QVariantMap>

namespace dorvane {

struct SkillEntry {
  QString id;  // the skill's folder name; "store:" + the store skill id for a preview
  QString name;
  QString description;
  QString body;  // the markdown body shown in the detail
  QString source;  // "local" or "marketplace"
  QString version;
  bool builtin = false;
  bool enabled = true;
  QString storeSkillId;  // empty for a local skill
  QString largeIcon;

  SkillEntry withEnabled(bool value) const {
    SkillEntry copy = *this;
    copy.enabled = value;
    return copy;
  }
  bool operator==(const SkillEntry&) const = default;

  // {id, name, description, body, source, version, builtin, enabled, storeSkillId, largeIcon}
  QVariantMap toVariant() const;
};

}  // namespace dorvane
