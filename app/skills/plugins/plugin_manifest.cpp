/*
 * Locates a plugin's manifest, decodes it and reads single members as text. Callers resolve the
 * path first and pass it to the reader, whose empty map stands for every unusable manifest.
 */
#include "skills/plugins/plugin_manifest.h"

#include <QFileInfo>

#include "backend/json_text.h"
#include "common/bounded_file_read.h"
#include "skills/library/library_size_limits.h"

namespace dorvane {

QString resolvePluginManifestPath(const QString& directory) {
  const QString nested = directory + QLatin1Char('/') + kPluginManifestFolder + QStringLiteral("/plugin.json");
  if (QFileInfo(nested).isFile()) return nested;
  return directory + QStringLiteral("/plugin.json");
}

QVariantMap readPluginManifest(const QString& path) {
  try {
    const Json value = parseJsonText(readRegularFile(path, kLibraryJsonFileMaxBytes), KeepSource::no);
    if (!value.is_object()) return {};
    // An object without members also gives an empty map, so callers cannot tell "{}" from a failed
    // read.
    return jsonToVariantValue(value).toMap();
  } catch (const std::exception&) {
    return {};
  }
}

QString manifestText(const QVariantMap& manifest, const QString& key) {
  const auto found = manifest.constFind(key);
  if (found == manifest.cend()) return {};
  return textOf(variantToJsonValue(*found)).trimmed();
}

}  // namespace dorvane
