/*
 * Decides which version of a plugin is in force and deletes the ones it supersedes. The choice
 * gathers the plugin folder and its real subdirectories as candidates, each with its manifest,
 * version text and time, and takes the highest. The removal does not choose again: the caller
 * names the directory to keep, and a kept plugin folder is handled differently from a kept
 * subfolder.
 */
#include "skills/plugins/plugin_registration_reader.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "skills/library/skill_version.h"
#include "skills/plugins/plugin_folder_names.h"
#include "skills/plugins/plugin_fs_path.h"
#include "skills/plugins/plugin_manifest.h"

namespace dorvane {

namespace fs = std::filesystem;

namespace {

struct VersionCandidate {
  QString directory;
  QVariantMap manifest;
  QString version;
  QDateTime modifiedAt;
};


// `folderName` empty: the plugin folder itself, versioned by its manifest.
void addCandidate(std::vector<VersionCandidate>& candidates, const QString& directory, const QString& folderName) {
  const QString manifestPath = resolvePluginManifestPath(directory);
  if (!QFileInfo(manifestPath).isFile()) return;
  QVariantMap manifest = readPluginManifest(manifestPath);
  if (manifest.isEmpty()) return;
  // For a subfolder the name alone counts; a different "version" in its manifest is ignored.
  QString version = folderName.isEmpty() ? manifestText(manifest, QStringLiteral("version")) : folderName;
  candidates.push_back({directory, std::move(manifest), std::move(version), QFileInfo(directory).lastModified()});
}

bool isRealDirectory(const fs::directory_entry& entry) {
  std::error_code error;
  // symlink_status looks at the link itself, so a link to a directory is not one here. On an error
  // the type is not directory either, and the entry is skipped.
  return entry.symlink_status(error).type() == fs::file_type::directory;
}

bool holdsManifest(const QString& directory) { return QFileInfo(resolvePluginManifestPath(directory)).isFile(); }

}  // namespace

std::optional<PluginRegistration> readPluginRegistration(const QString& pluginFolder) {
  if (!QFileInfo(pluginFolder).isDir()) return std::nullopt;
  std::vector<VersionCandidate> candidates;
  addCandidate(candidates, pluginFolder, {});
  for (const fs::directory_entry& entry : fs::directory_iterator(toFsPath(pluginFolder))) {
    if (!isRealDirectory(entry)) continue;
    const QString name = fromFsPath(entry.path().filename());
    // Without this the manifest folder would pass as a version, because its plugin.json is found
    // by the fallback in resolvePluginManifestPath.
    if (name == kPluginManifestFolder) continue;
    addCandidate(candidates, fromFsPath(entry.path()), name);
  }
  if (candidates.empty()) return std::nullopt;
  const auto lower = [](const VersionCandidate& a, const VersionCandidate& b) {
    const int order = compareSkillVersions(a.version, b.version);
    if (order != 0) return order < 0;
    return a.modifiedAt < b.modifiedAt;
  };
  // max_element returns the first of equal maxima, so on a full tie the plugin folder, added
  // first, wins.
  const VersionCandidate& chosen = *std::max_element(candidates.begin(), candidates.end(), lower);
  return PluginRegistration{QFileInfo(pluginFolder).fileName(), chosen.manifest, chosen.directory};
}

std::optional<QString> removeSupersededPluginVersions(const QString& pluginFolder, const QString& keptDirectory) {
  const QString kept = normalizedAbsolutePath(keptDirectory);
  const bool keepsPluginFolder = kept == normalizedAbsolutePath(pluginFolder);
  // Checked before anything is deleted: no entry would match a kept path outside the folder, and
  // all of them would go.
  if (!keepsPluginFolder && !isDirectChildPath(kept, pluginFolder)) return QStringLiteral("无效的插件版本目录");
  if (!QFileInfo(pluginFolder).isDir()) return QStringLiteral("插件目录不存在");
  try {
    std::vector<fs::directory_entry> entries;
    // The listing is finished before the first deletion, since changing a directory while
    // iterating over it leaves open which entries are still seen.
    for (const fs::directory_entry& entry : fs::directory_iterator(toFsPath(pluginFolder))) entries.push_back(entry);
    for (const fs::directory_entry& entry : entries) {
      const QString path = fromFsPath(entry.path());
      if (keepsPluginFolder) {
        if (!isRealDirectory(entry) || entry.path().filename() == toFsPath(kPluginManifestFolder)) continue;
        if (!holdsManifest(path)) continue;
      } else if (normalizedAbsolutePath(path) == kept) {
        continue;
      }
      // remove_all deletes a link itself, never what it points at.
      fs::remove_all(entry.path());
    }
  } catch (const std::exception& error) {
    return QStringLiteral("旧版本删除失败：") + QString::fromUtf8(error.what());
  }
  return std::nullopt;
}

}  // namespace dorvane
