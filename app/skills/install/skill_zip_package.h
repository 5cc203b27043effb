#pragma once

// A skill package (zip) examined and unpacked: which entries it holds and where each lands, whether its content
// sits in one top-level folder, the folder name it suggests and the SKILL.md at the skill's root. Blocking: the
// installers run these off the GUI thread.
#include <optional>
#include <stdexcept>

#include <QList>
#include <QString>

#include "common/zip_extract.h"
#include "skills/library/skill_records.h"

namespace dorvane {

// A package refused by its examination; the message is the text shown to the user.
class SkillZipFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SkillZipAnalysis {
  struct Entry {
    ZipEntryInfo info;
    QString path;  // the normalised stored name
  };
  QList<Entry> entries;        // in archive order
  bool stripTopLevel = false;  // the content sits in one top-level folder and goes straight into the skill folder
  QString suggestedDirName;    // sanitised, never empty
  bool hasSkillMd = false;     // a file entry is exactly SKILL.md at the skill's root
  QString skillMdName;         // the name that SKILL.md gives, or ""
};

// "\" becomes "/", blanks and leading "/" go, the path is normalised; nothing when it is empty, ".", or climbs out
// ("../…", "/../", a leading "/"). ".." alone passes: the unpack's bounds check stops it.
std::optional<QString> normalizeSkillZipEntryPath(const QString& storedName);

// Throws SkillZipFormatError with "zip 文件为空", "zip 包含非法路径：<stored name>", "zip 包含重复的文件：<stored
// name>" (two file entries for one path), "zip 中未找到可解压文件" or, for a SKILL.md beyond the markdown limit,
// "zip 中的 SKILL.md 超过 4 MB 的上限"; link entries count as illegal paths (nothing in a skill is unpacked as a link).
SkillZipAnalysis analyzeSkillZip(const ZipArchive& archive, const QString& zipFileName);

// Unpacks the analysed package into the existing `targetDirectory` and writes its _skorrel_meta.json (install time
// `nowMs`, `folderName`, `metadata`). Nothing on success, else the message to show; what was written stays.
std::optional<QString> extractSkillZip(const ZipArchive& archive, const SkillZipAnalysis& analysis,
                                       const QString& folderName, const SkillInstallMetadata& metadata,
                                       const QString& targetDirectory, qint64 nowMs);

}  // namespace dorvane
