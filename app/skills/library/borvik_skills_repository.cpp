// The library half of BorvikSkillsRepository: the listing and the metadata files. The installers are in
// skills/install/.
#include "skills/library/borvik_skills_repository.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "backend/expert_paths.h"
#include "common/atomic_file.h"
#include "common/bounded_file_read.h"
#include "common/clock.h"
#include "common/off_thread.h"
#include "common/private_files.h"
#include "skills/library/library_size_limits.h"
#include "skills/library/skill_json_files.h"
#include "skills/library/skill_paths.h"

namespace dorvane {

namespace {

// The text of a file that must be UTF-8; nothing when it cannot be read or is not UTF-8.
std::optional<QString> readSkillUtf8File(const QString& path) {
  QByteArray bytes;
  try {
    bytes = readRegularFile(path, kSkillMarkdownMaxBytes);
  } catch (const BoundedFileReadError&) {
    return std::nullopt;
  }
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

// One listed folder as an installed skill; throws when its SKILL.md cannot be read or its metadata written.
InstalledSkillInfo readInstalledSkill(const QString& folderPath, const QString& id) {
  const QString skillMdPath = folderPath + QStringLiteral("/SKILL.md");
  const QDateTime modifiedAt = QFileInfo(skillMdPath).lastModified();
  const std::optional<QString> text = readSkillUtf8File(skillMdPath);
  if (!text) throw std::runtime_error("SKILL.md is unreadable or not UTF-8");
  const SkillMdMetadata parsed = parseSkillMdContent(*text);
  InstalledSkillInfo skill;
  skill.metadata =
      BorvikSkillsRepository::ensureSkillMetadata(modifiedAt.toMSecsSinceEpoch(), id, *text, folderPath, std::nullopt);
  skill.id = id;
  skill.name = firstNonEmptyTrimmed({skill.metadata.name, parsed.name, id});
  skill.description = firstNonEmptyTrimmed({skill.metadata.descriptionZh, parsed.descriptionZh, parsed.description});
  skill.skillMdPath = skillMdPath;
  skill.builtin = parsed.builtin;
  skill.modifiedAt = modifiedAt;
  return skill;
}

// Blocking: lists the skills folder, completes each skill's metadata and rewrites the index. Throws when the
// folder cannot be listed.
QList<InstalledSkillInfo> listInstalledSkills(const QString& skillsFolder, const QDateTime& now) {
  namespace fs = std::filesystem;
  if (!QFileInfo(skillsFolder).isDir()) return {};
  // A library an older version made readable by others is narrowed when it is next listed.
  const QString librariesRoot = ExpertPaths::librariesRootPath().value_or(QString());
  narrowOwnerOnlyFolders(librariesRoot, skillsFolder);
  QList<InstalledSkillInfo> skills;
  std::error_code error;
  fs::directory_iterator entries(fs::path(QFile::encodeName(skillsFolder).toStdString()), error);
  const auto failIf = [&skillsFolder](const std::error_code& code) {
    if (code) {
      throw std::runtime_error(
          QStringLiteral("cannot list %1: %2").arg(skillsFolder, QString::fromStdString(code.message())).toStdString());
    }
  };
  failIf(error);
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    failIf(error);
    const fs::directory_entry& entry = *entries;
    std::error_code statusError;
    // Links are not followed: only real folders are skills.
    if (entry.symlink_status(statusError).type() != fs::file_type::directory) continue;
    const QString id = QFile::decodeName(QByteArray::fromStdString(entry.path().filename().string()));
    // Hidden folders are the installers' staging and backup copies, never skills.
    if (id.startsWith(QLatin1Char('.'))) continue;
    const QString folderPath = skillsFolder + QLatin1Char('/') + id;
    if (!QFileInfo(folderPath + QStringLiteral("/SKILL.md")).isFile()) continue;
    try {
      skills.append(readInstalledSkill(folderPath, id));
    } catch (const std::exception&) {
      // One bad skill is left out; the others are listed.
    }
  }
  failIf(error);
  std::stable_sort(skills.begin(), skills.end(), [](const InstalledSkillInfo& a, const InstalledSkillInfo& b) {
    if (a.modifiedAt != b.modifiedAt) return a.modifiedAt > b.modifiedAt;
    return a.id < b.id;
  });
  try {
    writeOwnerOnlyFileAtomically(librariesRoot, skillsFolder + QStringLiteral("/skills_list.json"),
                                 skillsListFileBytes(skills, now));
  } catch (const std::exception&) {
    // The index is for other readers; the listing stands without it.
  }
  return skills;
}

}  // namespace

BorvikSkillsRepository::BorvikSkillsRepository() : BorvikSkillsRepository(systemClock()) {}

BorvikSkillsRepository::BorvikSkillsRepository(Clock& clock) : clock_(&clock) {}

QCoro::Task<QList<InstalledSkillInfo>> BorvikSkillsRepository::loadInstalled() {
  const std::optional<QString> folder = BorvikSkillsPaths::localSkillsDirectoryPath();
  if (!folder) co_return QList<InstalledSkillInfo>{};
  auto task = runOffThread([folder = *folder, now = clock_->now()] { return listInstalledSkills(folder, now); });
  co_return co_await task;
}

std::optional<QString> BorvikSkillsRepository::resolveInstalledSkillDirectoryPath(const QString& folderName) const {
  const std::optional<QString> name = validLibraryFolderName(folderName);
  const std::optional<QString> folder = BorvikSkillsPaths::localSkillsDirectoryPath();
  if (!name || !folder) return std::nullopt;
  return *folder + QLatin1Char('/') + *name;
}

SkorrelMetadata BorvikSkillsRepository::ensureSkillMetadata(qint64 installedAtMs, const QString& folderName,
                                                            const QString& skillMdText, const QString& skillDirectory,
                                                            const std::optional<SkillInstallMetadata>& installMetadata,
                                                            bool replaceInstalledAt) {
  const QString path = skillDirectory + QStringLiteral("/_skorrel_meta.json");
  std::optional<SkorrelMetadata> stored;
  try {
    stored = skorrelMetadataFromFileBytes(readRegularFile(path, kLibraryJsonFileMaxBytes));
  } catch (const BoundedFileReadError&) {
    // Missing, unreadable or oversized: no stored metadata.
  }
  const SkorrelMetadata existing = stored.value_or(SkorrelMetadata{});
  SkillInstallMetadata install;
  if (installMetadata) {
    install = *installMetadata;
  } else {
    install.source.clear();  // without an install every one of its values is empty, the source too
  }
  const SkillMdMetadata parsed = parseSkillMdContent(skillMdText);
  SkorrelMetadata metadata;
  metadata.name = firstNonEmptyTrimmed({install.name, existing.name, parsed.name, folderName});
  metadata.installedAt = existing.installedAt > 0 && !replaceInstalledAt ? existing.installedAt : installedAtMs;
  metadata.source = firstNonEmptyTrimmed({install.source, existing.source, parsed.source, QStringLiteral("local")});
  metadata.version = firstNonEmptyTrimmed({install.version, existing.version, parsed.version});
  metadata.iconSmall = firstNonEmptyTrimmed({install.iconSmall, existing.iconSmall, parsed.iconSmall});
  metadata.iconLarge = firstNonEmptyTrimmed({install.iconLarge, existing.iconLarge, parsed.iconLarge});
  metadata.skillId = firstNonEmptyTrimmed({install.skillId, existing.skillId});
  metadata.skillName = firstNonEmptyTrimmed({install.skillName, existing.skillName, parsed.name, folderName});
  metadata.descriptionZh =
      firstNonEmptyTrimmed({install.descriptionZh, existing.descriptionZh, parsed.descriptionZh, parsed.description});
  writeFileAtomically(path, skorrelMetadataFileBytes(metadata));
  return metadata;
}

}  // namespace dorvane
