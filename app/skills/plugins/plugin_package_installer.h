#pragma once

// Putting a plugin package from the store on disk, and taking an install back. Blocking file work: call it off the
// GUI thread.
#include <optional>

#include <QString>

#include "skills/plugins/borvik_plugins_repository.h"

namespace dorvane {

// Unpacks the package in the file `packagePath` into
// <pluginsFolder>/<sanitised key, else "plugin">/<sanitised version, else "0.0.0">/ and completes its manifest. Zip entries that climb out of the folder or are blank are skipped, a leading "/" is
// stripped and link entries become folders. Throws std::runtime_error with the text to show; a key that cleans to
// "." or ".." is refused ("插件标识无效：<key>"), a version that cleans to nothing, "." or ".." likewise
// ("插件版本号无效"), both before anything is made; after the version folder was made, a failure deletes it again, and the plugin folder when that
// is left empty. Without a plugins folder (no HOME) it fails with "无法解析用户主目录".
PluginInstallation installPluginPackage(const std::optional<QString>& pluginsFolder, const QString& storeKey,
                                        const QString& storeVersion, const QString& packagePath);

// Deletes an installed version folder and then its plugin folder when that is empty. Answers nothing on success,
// else "回滚失败：" with the reason.
std::optional<QString> removeInstalledVersion(const QString& pluginFolder, const QString& versionFolder);

}  // namespace dorvane
