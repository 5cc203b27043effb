#include "skills/plugins/plugin_zip_entry_path.h"

#include <QStringList>

namespace dorvane {

std::optional<QString> normalizePluginZipEntryPath(const QString& name) {
  QString text = name;
  text.replace(QLatin1Char('\\'), QLatin1Char('/'));
  text = text.trimmed();
  while (text.startsWith(QLatin1Char('/'))) text.remove(0, 1);
  if (text.isEmpty()) return std::nullopt;

  QStringList kept;
  for (const QString& segment : text.split(QLatin1Char('/'))) {
    if (segment.isEmpty() || segment == QLatin1String(".")) continue;
    if (segment == QLatin1String("..") && !kept.isEmpty() && kept.last() != QLatin1String("..")) {
      kept.removeLast();
    } else {
      kept.append(segment);
    }
  }
  const QString normalized = kept.isEmpty() ? QStringLiteral(".") : kept.join(QLatin1Char('/'));
  if (normalized == QLatin1String(".") || normalized == QLatin1String("..") ||
      normalized.startsWith(QLatin1String("../")) || normalized.contains(QLatin1String("/../")) ||
      normalized.startsWith(QLatin1Char('/'))) {
    return std::nullopt;
  }
  return normalized;
}

}  // namespace dorvane
