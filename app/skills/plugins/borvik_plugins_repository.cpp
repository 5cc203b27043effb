/*
 * Does the work on the local plugin library: listing, reading, installing, rolling back and
 * deleting version folders. Operations on an existing plugin first turn its id into a folder path
 * and stop there when the id is refused. The file work then runs on another thread in lambdas that
 * hold copies of the paths and not the repository. Uninstalling is the one operation with several
 * awaited steps: end the processes, wait, delete, and go round once more if the delete failed.
 */
#include "skills/plugins/borvik_plugins_repository.h"

#include <filesystem>

#include <QFile>
#include <QFileInfo>
#include <QObject>

#include "backend/expert_paths.h"
#include "common/clock_delay.h"
#include "common/off_thread.h"
#include "common/private_files.h"
#include "skills/plugins/installed_plugin_info.h"
#include "skills/plugins/installed_plugin_reader.h"
#include "skills/plugins/plugin_folder_names.h"
#include "skills/plugins/plugin_fs_path.h"
#include "skills/plugins/plugin_package_installer.h"
#include "skills/plugins/plugin_paths.h"
#include "skills/plugins/plugin_process_release.h"
#include "skills/plugins/plugin_registration_reader.h"
#include "skills/store/store_plugin_records.h"

namespace dorvane {

namespace {

// Spent once per round, so an uninstall that needs its second round waits 800 ms in all.
constexpr std::chrono::milliseconds kProcessEndWait{400};

// Deletes the folder with everything in it; links inside are removed themselves, never followed.
QCoro::Task<std::optional<QString>> deleteTree(QString folder) {
  auto task = runOffThread([folder]() -> std::optional<QString> {
    // The throwing form of remove_all is used for its message; catching it here lets the caller
    // try again. A folder that is already gone is no error to it.
    try {
      std::filesystem::remove_all(toFsPath(folder));
      return std::nullopt;
    } catch (const std::exception& error) {
      return QString::fromUtf8(error.what());
    }
  });
  co_return co_await task;
}

// Asks the processes holding the folder to end, then gives them a moment to let go of their files.
QCoro::Task<void> releaseFolder(Clock* clock, QString folder) {
  // The answer is dropped, because the delete that follows shows whether the folder could be
  // freed. The wait below happens even when no process was found.
  auto task = runOffThread([path = normalizedAbsolutePath(folder)] { return terminateProcessesUsingFolder(path); });
  co_await task;
  // Lives in the coroutine's frame, so it lasts until the wait is over.
  QObject anchor;
  co_await delayFor(*clock, kProcessEndWait, &anchor);
}

}  // namespace

// Operations on one existing plugin get their path here, so an id such as "../kit" is turned away
// before it becomes part of a path.
std::optional<QString> BorvikPluginsRepository::resolveInstalledPluginDirectoryPath(const QString& pluginId) const {
  const std::optional<QString> root = BorvikPluginsPaths::localPluginsDirectoryPath();
  const std::optional<QString> name = validatePluginFolderName(pluginId);
  if (!root || !name) return std::nullopt;
  return *root + QLatin1Char('/') + *name;
}

QCoro::Task<std::optional<PluginRegistration>> BorvikPluginsRepository::loadRegistration(QString pluginId) {
  const std::optional<QString> folder = resolveInstalledPluginDirectoryPath(pluginId);
  if (!folder) co_return std::nullopt;
  auto task = runOffThread([folder = *folder] { return readPluginRegistration(folder); });
  co_return co_await task;
}

QCoro::Task<QList<InstalledPluginInfo>> BorvikPluginsRepository::loadInstalled() {
  const std::optional<QString> root = BorvikPluginsPaths::localPluginsDirectoryPath();
  // Without a plugins folder path the library counts as empty; this is not a failure.
  if (!root) co_return QList<InstalledPluginInfo>{};
  auto task = runOffThread([root = *root] {
    // A library an older version made readable by others is narrowed when it is next listed.
    narrowOwnerOnlyFolders(ExpertPaths::librariesRootPath().value_or(QString()), root);
    return readInstalledPlugins(root);
  });
  co_return co_await task;
}

QCoro::Task<QList<PluginRegistration>> BorvikPluginsRepository::loadRegistrations() {
  const QList<InstalledPluginInfo> installed = co_await loadInstalled();
  QList<PluginRegistration> registrations;
  for (const InstalledPluginInfo& info : installed) registrations.append(info.registration);
  co_return registrations;
}

QCoro::Task<BorvikPluginsRepository::Failure> BorvikPluginsRepository::uninstallPreviousVersions(
    QString pluginId, QString keptDirectory) {
  const std::optional<QString> folder = resolveInstalledPluginDirectoryPath(pluginId);
  if (!folder) co_return QStringLiteral("无效的插件版本目录");
  auto task = runOffThread(
      [folder = *folder, keptDirectory] { return removeSupersededPluginVersions(folder, keptDirectory); });
  co_return co_await task;
}

QCoro::Task<PluginInstallation> BorvikPluginsRepository::installStorePlugin(StorePluginItem item,
                                                                            QString packagePath) {
  // The root is passed on unchecked, and key and version as the store gave them:
  // installPluginPackage() cleans the names and reports a missing home itself.
  auto task = runOffThread([root = BorvikPluginsPaths::localPluginsDirectoryPath(), key = item.key,
                            version = item.version, packagePath = std::move(packagePath)] {
    return installPluginPackage(root, key, version, packagePath);
  });
  co_return co_await task;
}

QCoro::Task<BorvikPluginsRepository::Failure> BorvikPluginsRepository::rollbackInstallation(
    PluginInstallation installation) {
  const std::optional<QString> folder = resolveInstalledPluginDirectoryPath(installation.pluginId);
  // The path comes from the caller, so it must lie directly in this plugin's folder before
  // anything is deleted. For "kit", "<root>/kit/2.0.0" passes, while "<root>/kit" itself or
  // another plugin's version is refused.
  if (!folder || !isDirectChildPath(installation.directoryPath, *folder)) {
    co_return QStringLiteral("无效的插件版本目录");
  }
  auto task = runOffThread([folder = *folder, version = installation.directoryPath] {
    return removeInstalledVersion(folder, version);
  });
  co_return co_await task;
}

QCoro::Task<BorvikPluginsRepository::Failure> BorvikPluginsRepository::uninstallInstalledPlugin(QString pluginId) {
  Clock* clock = clock_;  // the repository may go while this runs
  const std::optional<QString> folder = resolveInstalledPluginDirectoryPath(pluginId);
  if (!folder) co_return QStringLiteral("无效的插件目录名");
  auto task = runOffThread([folder = *folder] { return QFileInfo(folder).exists(); });
  // Tested before any process is asked to end, so an unknown plugin costs no wait.
  if (!co_await task) co_return QStringLiteral("插件目录不存在");

  co_await releaseFolder(clock, *folder);
  // deleteTree() answers nothing on success, so "not" means deleted here. A failed first try may
  // already have removed part of the folder; the second goes on with the rest, and its error alone
  // is reported.
  if (!co_await deleteTree(*folder)) co_return std::nullopt;
  co_await releaseFolder(clock, *folder);
  const std::optional<QString> error = co_await deleteTree(*folder);
  if (!error) co_return std::nullopt;
  co_return QStringLiteral("删除失败：") + *error + QStringLiteral("。若插件含浏览器扩展，请先关闭浏览器后重试");
}

}  // namespace dorvane
