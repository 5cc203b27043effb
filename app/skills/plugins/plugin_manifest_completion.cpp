/*
 * Checks the manifest of a freshly unpacked plugin and stamps it with the plugin id and version.
 * All checks come before the single write, so a refused manifest stays as it was unpacked.
 */
#include "skills/plugins/plugin_manifest_completion.h"

#include <stdexcept>

#include <QFileInfo>

#include "backend/json_text.h"
#include "common/atomic_file.h"
#include "common/bounded_file_read.h"
#include "common/byte_size_text.h"
#include "skills/library/library_size_limits.h"
#include "skills/plugins/plugin_manifest.h"

namespace dorvane {

namespace {

[[noreturn]] void failManifest(const QString& text) { throw std::runtime_error(text.toStdString()); }

}  // namespace

void completeInstalledPluginManifest(const QString& versionFolder, const QString& storeKey, const QString& version) {
  const QString path = resolvePluginManifestPath(versionFolder);
  if (!QFileInfo(path).isFile()) failManifest(QStringLiteral("插件包缺少 .zandrel-plugin/plugin.json"));
  QByteArray bytes;
  try {
    bytes = readRegularFile(path, kLibraryJsonFileMaxBytes);
  } catch (const BoundedFileReadError& error) {
    // Only the size limit has a message of its own; other read failures are reported as an invalid
    // format.
    if (error.kind() == BoundedFileReadError::Kind::tooLarge) {
      failManifest(QStringLiteral("插件清单超过 %1 的上限").arg(megabytesText(kLibraryJsonFileMaxBytes)));
    }
    failManifest(QStringLiteral("插件清单格式无效"));
  }
  Json manifest;
  try {
    manifest = parseJsonText(bytes, KeepSource::no);
  } catch (const std::exception&) {
    failManifest(QStringLiteral("插件清单格式无效"));
  }
  if (!manifest.is_object() || manifest.empty()) failManifest(QStringLiteral("插件清单格式无效"));
  const QString name = textOf(member(manifest, "name")).trimmed();
  if (name.isEmpty()) failManifest(QStringLiteral("插件清单缺少 name"));
  const QString key = storeKey.trimmed();
  // The comparison is exact after trimming: the key " kit " accepts the name "kit" but not "Kit".
  // A blank key skips it.
  if (!key.isEmpty() && name != key) failManifest(QStringLiteral("插件清单 name 与 pluginKey 不一致"));
  manifest["pluginId"] = utf8(key);
  // The installer passes the trimmed store version here, not the sanitised folder name, so the two
  // may differ.
  manifest["version"] = utf8(version);
  writeFileAtomically(path, QByteArray::fromStdString(manifest.dump(2)));
}

}  // namespace dorvane
