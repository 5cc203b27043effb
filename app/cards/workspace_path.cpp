/*
 * Reads a file path out of a card's loosely typed detail and turns a path into a normalised one,
 * placed in the working folder when it is relative.
 */
#include "cards/workspace_path.h"

#include <QDir>
#include <QVariantMap>

#include "engine_client/lenient_json.h"

namespace dorvane {

QString writtenRecordsPath(const QVariant& detail) {
  switch (jsonKind(detail)) {
    case JsonKind::text:
      return detail.toString().trimmed();
    case JsonKind::map: {
      const QVariantMap map = detail.toMap();
      for (const QString& key : {QStringLiteral("detail"), QStringLiteral("path"), QStringLiteral("url")}) {
        const QVariant value = map.value(key);
        if (!isJsonNull(value)) return _stringValue(value).trimmed();
      }
      return QString();
    }
    default:
      return QString();
  }
}

QString resolveWorkspacePath(const QString& path, const QString& workspaceDir) {
  // Without this check an empty path would resolve to the working folder itself.
  if (path.isEmpty()) return QString();
  if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
  return QDir::cleanPath(QDir(workspaceDir).filePath(path));
}

}  // namespace dorvane
