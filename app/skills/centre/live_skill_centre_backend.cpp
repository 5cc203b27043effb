/*
 * Answers the skill centre's calls by handing them to one of three members: `api_` for the store's
 * lists, details and downloads, `host_` for registration and enabled states, `library_` for the
 * installed skills. Nothing is checked, cached or translated on the way, so results and failures
 * are the member's own. Downloading a package, installing its bytes and registering the folder are
 * separate calls that nothing here links; their order is the caller's business.
 */
#include "skills/centre/live_skill_centre_backend.h"

#include "skills/host/skill_host_service.h"

namespace dorvane {

// Each forwards to its service; the backend object is kept alive by the flows that use it, the services live as
// long as the application.

QCoro::Task<QList<StoreSkillItem>> LiveSkillCentreBackend::fetchStoreSkillsList() {
  // A plain function and not a coroutine: the member is called at once and its own task is
  // returned, so no second coroutine frame holds `this`.
  return api_.fetchStoreSkillsList();
}
QCoro::Task<StoreSkillDetail> LiveSkillCentreBackend::fetchSkillDetail(QString skillId) {
  // The parameter is this call's own copy and is not read again, so it is moved on; the other
  // forwards do the same with theirs.
  return api_.fetchSkillDetail(std::move(skillId));
}
QCoro::Task<QString> LiveSkillCentreBackend::downloadMarkdownFromUrl(QString url) {
  return api_.downloadMarkdownFromUrl(std::move(url));
}
QCoro::Task<QByteArray> LiveSkillCentreBackend::downloadSkillPackage(StoreSkillDetail detail) {
  // Takes a whole detail and not an id, so the caller needs one first, such as the result of
  // fetchSkillDetail.
  return api_.downloadSkillPackage(std::move(detail));
}

QCoro::Task<bool> LiveSkillCentreBackend::registerInstalled(QList<InstalledSkillInfo> installed) {
  // `host_` is a reference, unlike `api_` and `library_`, which this object owns, so what is
  // changed there does not go away with the backend.
  return host_.registerInstalled(std::move(installed));
}
QCoro::Task<QMap<QString, bool>> LiveSkillCentreBackend::loadEnabledStates(QList<InstalledSkillInfo> installed) {
  return host_.loadEnabledStates(std::move(installed));
}
QCoro::Task<bool> LiveSkillCentreBackend::registerSkill(QString folderName) {
  return host_.registerSkill(std::move(folderName));
}
QCoro::Task<bool> LiveSkillCentreBackend::unregisterSkill(QString folderName) {
  return host_.unregisterSkill(std::move(folderName));
}
QCoro::Task<bool> LiveSkillCentreBackend::setSkillEnabled(QString folderName, bool enabled) {
  return host_.setSkillEnabled(std::move(folderName), enabled);
}
QCoro::Task<void> LiveSkillCentreBackend::removeSkillState(QString folderName) {
  // Reaches the host alone, as uninstallInstalledSkill reaches the library alone; a caller that
  // wants both has to make both calls.
  return host_.removeSkillState(std::move(folderName));
}

QCoro::Task<QList<InstalledSkillInfo>> LiveSkillCentreBackend::loadInstalled() { return library_.loadInstalled(); }
// Answers directly and not through a task, so it can be used without awaiting; the caller must
// handle an empty optional.
std::optional<QString> LiveSkillCentreBackend::resolveInstalledSkillDirectoryPath(const QString& folderName) const {
  return library_.resolveInstalledSkillDirectoryPath(folderName);
}
QCoro::Task<SkillCentreBackend::Failure> LiveSkillCentreBackend::installSkillFromZipBytes(
    QString zipFileName, QByteArray bytes, SkillInstallMetadata metadata) {
  return library_.installSkillFromZipBytes(std::move(zipFileName), std::move(bytes), std::move(metadata));
}
QCoro::Task<SkillCentreBackend::Failure> LiveSkillCentreBackend::replaceInstalledSkillFromZipBytes(
    QString installedFolderName, SkillInstallMetadata metadata, QString zipFileName, QByteArray bytes) {
  // The installed folder and the metadata come first here, while installSkillFromZipBytes starts
  // with the zip name. Folder and zip name are both QString, so swapping them would still compile.
  return library_.replaceInstalledSkillFromZipBytes(std::move(installedFolderName), std::move(metadata),
                                                    std::move(zipFileName), std::move(bytes));
}
QCoro::Task<SkillCentreBackend::Failure> LiveSkillCentreBackend::installFromPickerFile(QString path) {
  return library_.installFromPickerFile(std::move(path));
}
QCoro::Task<SkillCentreBackend::Failure> LiveSkillCentreBackend::installSkillFromDirectory(QString sourceDirectory) {
  return library_.installSkillFromDirectory(std::move(sourceDirectory));
}
QCoro::Task<std::optional<ZipSkillPrecheckResult>> LiveSkillCentreBackend::precheckZipFromPickerFile(QString path) {
  return library_.precheckZipFromPickerFile(std::move(path));
}
QCoro::Task<SkillCentreBackend::Failure> LiveSkillCentreBackend::uninstallInstalledSkill(QString folderName) {
  return library_.uninstallInstalledSkill(std::move(folderName));
}
QCoro::Task<QString> LiveSkillCentreBackend::resolveSkillDisplayNameForInstall(QString fileName, QString path) {
  return library_.resolveSkillDisplayNameForInstall(std::move(fileName), std::move(path));
}

}  // namespace dorvane
