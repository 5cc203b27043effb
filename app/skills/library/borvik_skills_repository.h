#pragma once

// The local skill library below ~/.vellomir/skills: one folder a skill, each with its SKILL.md at the root. The
// listing and the metadata files live in borvik_skills_repository.cpp, the installers (packages, picked files,
// markdown, folders, replace and uninstall) in skills/install/. Every operation does its file work off the GUI
// thread; the user-facing ones answer nothing on success and otherwise the message to show.
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "skills/library/skill_records.h"

namespace dorvane {

class Clock;

class BorvikSkillsRepository {
 public:
  using Failure = std::optional<QString>;

  // `clock` stamps the index and the installs; the system clock by default.
  BorvikSkillsRepository();
  explicit BorvikSkillsRepository(Clock& clock);
  Clock& clock() const { return *clock_; }

  // ---- the library (skills/library) ----
  // One entry a folder of the skills folder holding SKILL.md, newest SKILL.md first; empty without the folder.
  // Makes sure each folder has its _skorrel_meta.json and rewrites skills_list.json on the way.
  QCoro::Task<QList<InstalledSkillInfo>> loadInstalled();
  // The skills folder joined with the validated folder name; nothing without HOME or for a rejected name.
  std::optional<QString> resolveInstalledSkillDirectoryPath(const QString& folderName) const;
  // Writes the folder's _skorrel_meta.json and answers what it wrote; blocking (call it off the GUI thread);
  // throws std::runtime_error when the file cannot be written.
  static SkorrelMetadata ensureSkillMetadata(qint64 installedAtMs, const QString& folderName,
                                             const QString& skillMdText, const QString& skillDirectory,
                                             const std::optional<SkillInstallMetadata>& installMetadata,
                                             bool replaceInstalledAt = false);

  // ---- the installers (skills/install) ----
  QCoro::Task<Failure> installSkillFromZipBytes(QString zipFileName, QByteArray bytes,
                                                SkillInstallMetadata metadata = {});
  QCoro::Task<Failure> replaceInstalledSkillFromZipBytes(QString installedFolderName, SkillInstallMetadata metadata,
                                                         QString zipFileName, QByteArray bytes);
  // A file the user picked (its absolute path): ".md" or ".zip". Like the precheck and the display name, it reads
  // only a regular file within the size limits (library_size_limits.h), checked before anything is read.
  QCoro::Task<Failure> installFromPickerFile(QString path);
  QCoro::Task<Failure> installSkillFromMarkdown(QString markdown, QString fileName);
  // Refuses a folder that holds the skills folder; the copy stops at a package's unpack limits.
  QCoro::Task<Failure> installSkillFromDirectory(QString sourceDirectory);
  // Nothing when the name does not end in ".zip".
  QCoro::Task<std::optional<ZipSkillPrecheckResult>> precheckZipFromPickerFile(QString path);
  QCoro::Task<Failure> uninstallInstalledSkill(QString folderName);
  // The name to show for a skill being installed; never empty.
  QCoro::Task<QString> resolveSkillDisplayNameForInstall(QString fileName, QString path);

 private:
  Clock* clock_;
};

}  // namespace dorvane
