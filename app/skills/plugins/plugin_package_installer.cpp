#include "skills/plugins/plugin_package_installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <QFile>
#include <QFileInfo>

#include "backend/expert_paths.h"
#include "common/private_files.h"
#include "common/zip_extract.h"
#include "skills/plugins/plugin_folder_names.h"
#include "skills/plugins/plugin_fs_path.h"
#include "skills/plugins/plugin_manifest_completion.h"
#include "skills/plugins/plugin_zip_entry_path.h"

namespace dorvane {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void failInstall(const QString& text) { throw std::runtime_error(text.toStdString()); }


// Removes the folder when it holds nothing; anything else is left as it is.
void removeIfEmpty(const QString& folder) { ::rmdir(QFile::encodeName(folder).constData()); }

void unpack(const QString& packagePath, const QString& versionFolder) {
  // Read from its file: a package may be hundreds of megabytes.
  const ZipArchive archive = ZipArchive::fromFile(packagePath);
  archive.extractTo(versionFolder, [](const ZipEntryInfo& entry) -> std::optional<ZipExtractTarget> {
    const std::optional<QString> path = normalizePluginZipEntryPath(entry.storedName);
    if (!path) return std::nullopt;
    // A link entry is made a folder, as a folder entry is; nothing is created as a link.
    return ZipExtractTarget{*path, entry.isFolder || entry.isLink};
  });
}

}  // namespace

PluginInstallation installPluginPackage(const std::optional<QString>& pluginsFolder, const QString& storeKey,
                                        const QString& storeVersion, const QString& packagePath) {
  if (!pluginsFolder) failInstall(QStringLiteral("无法解析用户主目录"));
  const QString trimmedVersion = storeVersion.trimmed();
  const QString version = trimmedVersion.isEmpty() ? QStringLiteral("0.0.0") : trimmedVersion;
  // Both names are checked before anything is made: a key or version that cleans to "." or ".." would name the
  // plugins folder itself or the folder above it.
  const QString sanitizedKey = sanitizePluginDirName(storeKey);
  const QString pluginId = sanitizedKey.isEmpty() ? QStringLiteral("plugin") : sanitizedKey;
  if (!validatePluginFolderName(pluginId)) failInstall(QStringLiteral("插件标识无效：") + storeKey.trimmed());
  const QString versionName = sanitizePluginDirName(version);
  if (!validatePluginFolderName(versionName)) failInstall(QStringLiteral("插件版本号无效"));
  const QString pluginFolder = *pluginsFolder + QLatin1Char('/') + pluginId;
  const bool pluginFolderExisted = QFileInfo(pluginFolder).isDir();
  // The plugins folder (and ~/.vellomir above it) is the user's alone; what is inside it need not be.
  makeOwnerOnlyFolders(ExpertPaths::librariesRootPath().value_or(QString()), *pluginsFolder);
  fs::create_directories(toFsPath(pluginFolder));

  const QString versionFolder = pluginFolder + QLatin1Char('/') + versionName;
  // Made exclusively: two installs of one version never share a folder.
  if (::mkdir(QFile::encodeName(versionFolder).constData(), 0755) != 0) {
    const int error = errno;
    if (!pluginFolderExisted) removeIfEmpty(pluginFolder);
    if (error == EEXIST) failInstall(QStringLiteral("该版本插件已安装"));
    failInstall(QStringLiteral("无法创建插件版本目录：") + QString::fromLocal8Bit(std::strerror(error)));
  }
  try {
    unpack(packagePath, versionFolder);
    completeInstalledPluginManifest(versionFolder, storeKey, version);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(toFsPath(versionFolder), ignored);
    removeIfEmpty(pluginFolder);
    throw;
  }
  return PluginInstallation{pluginId, versionFolder};
}

std::optional<QString> removeInstalledVersion(const QString& pluginFolder, const QString& versionFolder) {
  try {
    fs::remove_all(toFsPath(versionFolder));
    if (QFileInfo(pluginFolder).isDir() && fs::is_empty(toFsPath(pluginFolder))) fs::remove(toFsPath(pluginFolder));
  } catch (const std::exception& error) {
    return QStringLiteral("回滚失败：") + QString::fromUtf8(error.what());
  }
  return std::nullopt;
}

}  // namespace dorvane
