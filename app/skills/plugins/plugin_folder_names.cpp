/*
 * Turns outside text into folder names and compares paths by their text alone, without needing the
 * paths to exist.
 */
#include "skills/plugins/plugin_folder_names.h"

#include <QDir>
#include <QFileInfo>

#include "skills/library/skill_paths.h"

namespace dorvane {

std::optional<QString> validatePluginFolderName(const QString& name) { return validLibraryFolderName(name); }

QString sanitizePluginDirName(const QString& text) {
  static const QString kReplaced = QStringLiteral("<>:\"/\\|?*");
  const QString lower = text.trimmed().toLower();
  QString out;
  out.reserve(lower.size());
  for (const QChar c : lower) {
    const bool replaced = c.unicode() < 32 || kReplaced.contains(c);
    const QChar next = replaced ? QLatin1Char('_') : c;
    // Looking at the output's last character also collapses underscores already in the text: both
    // "x__y" and "a/\|?*b" end up with a single "_".
    if (next == QLatin1Char('_') && out.endsWith(QLatin1Char('_'))) continue;
    out.append(next);
  }
  while (out.endsWith(QLatin1Char('.'))) out.chop(1);
  // Dropping dots can expose a space, hence the second trim: "v1 . " becomes "v1 .", then "v1 ",
  // then "v1".
  return out.trimmed();
}

QString normalizedAbsolutePath(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

bool isDirectChildPath(const QString& child, const QString& parent) {
  const QString normalizedChild = normalizedAbsolutePath(child);
  const QString normalizedParent = normalizedAbsolutePath(parent);
  if (normalizedChild == normalizedParent) return false;
  return QFileInfo(normalizedChild).path() == normalizedParent;
}

}  // namespace dorvane
