#pragma once

// What the skill centre page needs of the rest of the application: the skill store (SkillsApi), the engine's
// skill registrations (SkillHostService) and the local skill library with its installers
// (BorvikSkillsRepository). The page talks to them only through this interface, so its flows are tested with a
// scripted one; LiveSkillCentreBackend is the application's.
#include <optional>

#include <QByteArray>
#include <QMap>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "skills/library/skill_records.h"
#include "skills/store/store_skill_records.h"

namespace dorvane {

class SkillCentreBackend {
 public:
  using Failure = std::optional<QString>;  // the message to show; nothing on success

  virtual ~SkillCentreBackend() = default;

  // ---- the store
  virtual QCoro::Task<QList<StoreSkillItem>> fetchStoreSkillsList() = 0;
  virtual QCoro::Task<StoreSkillDetail> fetchSkillDetail(QString skillId) = 0;
  virtual QCoro::Task<QString> downloadMarkdownFromUrl(QString url) = 0;
  virtual QCoro::Task<QByteArray> downloadSkillPackage(StoreSkillDetail detail) = 0;

  // ---- the engine's registrations and the stored switches
  virtual QCoro::Task<bool> registerInstalled(QList<InstalledSkillInfo> installed) = 0;
  // Skill id -> enabled.
  virtual QCoro::Task<QMap<QString, bool>> loadEnabledStates(QList<InstalledSkillInfo> installed) = 0;
  virtual QCoro::Task<bool> registerSkill(QString folderName) = 0;
  virtual QCoro::Task<bool> unregisterSkill(QString folderName) = 0;
  virtual QCoro::Task<bool> setSkillEnabled(QString folderName, bool enabled) = 0;
  virtual QCoro::Task<void> removeSkillState(QString folderName) = 0;

  // ---- the library
  virtual QCoro::Task<QList<InstalledSkillInfo>> loadInstalled() = 0;
  virtual std::optional<QString> resolveInstalledSkillDirectoryPath(const QString& folderName) const = 0;
  virtual QCoro::Task<Failure> installSkillFromZipBytes(QString zipFileName, QByteArray bytes,
                                                        SkillInstallMetadata metadata) = 0;
  virtual QCoro::Task<Failure> replaceInstalledSkillFromZipBytes(QString installedFolderName,
                                                                 SkillInstallMetadata metadata, QString zipFileName,
                                                                 QByteArray bytes) = 0;
  virtual QCoro::Task<Failure> installFromPickerFile(QString path) = 0;
  virtual QCoro::Task<Failure> installSkillFromDirectory(QString sourceDirectory) = 0;
  virtual QCoro::Task<std::optional<ZipSkillPrecheckResult>> precheckZipFromPickerFile(QString path) = 0;
  virtual QCoro::Task<Failure> uninstallInstalledSkill(QString folderName) = 0;
  virtual QCoro::Task<QString> resolveSkillDisplayNameForInstall(QString fileName, QString path) = 0;
};

}  // namespace dorvane
