#pragma once

// The records of the local skill library: what a skill's SKILL.md says of itself, what the library keeps beside
// it (_skorrel_meta.json), one installed skill as the library lists it, and what an install knows besides the
// skill's own files.
#include <initializer_list>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace dorvane {

// The front matter of a SKILL.md (or what its body gives without one); texts trimmed, never absent.
struct SkillMdMetadata {
  QString name;
  QString description;
  QString descriptionZh;
  QString source;
  QString version;
  QString iconSmall;
  QString iconLarge;
  bool builtin = false;
};

// Reads a SKILL.md text; never fails.
SkillMdMetadata parseSkillMdContent(const QString& text);

// The first of `texts` that is not empty once trimmed, trimmed; "" when there is none.
QString firstNonEmptyTrimmed(std::initializer_list<QString> texts);

// _skorrel_meta.json: {name, installedAt, source, version, icon_small, icon_large, skillId, skillName,
// description_zh} in this order.
struct SkorrelMetadata {
  QString name;
  qint64 installedAt = 0;  // milliseconds since the epoch
  QString source;
  QString version;
  QString iconSmall;
  QString iconLarge;
  QString skillId;
  QString skillName;
  QString descriptionZh;
};

struct InstalledSkillInfo {
  QString id;  // the folder name
  QString name;
  QString description;
  QString skillMdPath;
  bool builtin = false;
  QDateTime modifiedAt;  // of its SKILL.md
  SkorrelMetadata metadata;

  // The metadata's store skill id, trimmed; nothing when empty.
  std::optional<QString> storeSkillId() const;
  // The metadata's install time when it is at least 1, else the modification time of SKILL.md.
  QDateTime createdAt() const;
};

struct SkillInstallMetadata {
  QString name;
  QString source = QStringLiteral("local");  // "local" or "marketplace"
  QString version;
  QString iconSmall;  // always empty
  QString iconLarge;
  QString skillId;
  QString skillName;
  QString descriptionZh;
};

// The answer of the check of a picked zip file before it is installed.
struct ZipSkillPrecheckResult {
  bool ok = false;  // the zip can be installed
  QString message;  // the text to show
  std::optional<QString> targetDirName;  // absent when the check failed before the analysis finished
};

}  // namespace dorvane
