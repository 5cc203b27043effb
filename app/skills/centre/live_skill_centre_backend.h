#pragma once

// The skill centre's backend in the application: a store client and a skill library of the page's own, and the
// application's skill host service. The store's downloads go through `downloads`, and end with them.
#include "skills/centre/skill_centre_backend.h"
#include "skills/library/borvik_skills_repository.h"
#include "skills/store/skills_api.h"

namespace dorvane {

class Request;
class SkillHostService;
class StoreDownloads;

class LiveSkillCentreBackend final : public SkillCentreBackend {
 public:
  // The request client and the host service outlive the backend (the application's).
  LiveSkillCentreBackend(Request& request, StoreDownloads& downloads, SkillHostService& host)
      : api_(request, downloads), host_(host) {}

  QCoro::Task<QList<StoreSkillItem>> fetchStoreSkillsList() override;
  QCoro::Task<StoreSkillDetail> fetchSkillDetail(QString skillId) override;
  QCoro::Task<QString> downloadMarkdownFromUrl(QString url) override;
  QCoro::Task<QByteArray> downloadSkillPackage(StoreSkillDetail detail) override;

  QCoro::Task<bool> registerInstalled(QList<InstalledSkillInfo> installed) override;
  QCoro::Task<QMap<QString, bool>> loadEnabledStates(QList<InstalledSkillInfo> installed) override;
  QCoro::Task<bool> registerSkill(QString folderName) override;
  QCoro::Task<bool> unregisterSkill(QString folderName) override;
  QCoro::Task<bool> setSkillEnabled(QString folderName, bool enabled) override;
  QCoro::Task<void> removeSkillState(QString folderName) override;

  QCoro::Task<QList<InstalledSkillInfo>> loadInstalled() override;
  std::optional<QString> resolveInstalledSkillDirectoryPath(const QString& folderName) const override;
  QCoro::Task<Failure> installSkillFromZipBytes(QString zipFileName, QByteArray bytes,
                                                SkillInstallMetadata metadata) override;
  QCoro::Task<Failure> replaceInstalledSkillFromZipBytes(QString installedFolderName, SkillInstallMetadata metadata,
                                                         QString zipFileName, QByteArray bytes) override;
  QCoro::Task<Failure> installFromPickerFile(QString path) override;
  QCoro::Task<Failure> installSkillFromDirectory(QString sourceDirectory) override;
  QCoro::Task<std::optional<ZipSkillPrecheckResult>> precheckZipFromPickerFile(QString path) override;
  QCoro::Task<Failure> uninstallInstalledSkill(QString folderName) override;
  QCoro::Task<QString> resolveSkillDisplayNameForInstall(QString fileName, QString path) override;

 private:
  SkillsApi api_;
  SkillHostService& host_;
  BorvikSkillsRepository library_;
};

}  // namespace dorvane
