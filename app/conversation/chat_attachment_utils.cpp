/*
 * Sorts attachment paths into folders and files, and files by extension, to pick an icon or decide
 * whether to treat them as images. The folder test asks the file system, so an answer can change
 * when the path does on disk.
 */
#include "conversation/chat_attachment_utils.h"

#include <QFileInfo>

#include "engine_client/content_block.h"

namespace dorvane {

bool isDirectoryAttachment(const QString& path) {
  const QString trimmed = path.trimmed();
  if (trimmed.isEmpty()) return false;
  return QFileInfo(trimmed).isDir();
}

bool isImageAttachment(const QString& path) {
  // The folder test comes first: a folder named "a.png" is no image.
  return !isDirectoryAttachment(path) && BorvikContentBlock::isImagePath(path);
}

QString attachmentIconName(const QString& path) {
  if (isDirectoryAttachment(path)) return QStringLiteral("folder");
  const QString name = attachmentFileName(path);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // Only the part after the last dot counts: "a.tar.gz" gives "gz" and the zip icon. Without a dot
  // the extension is empty and matches no row.
  const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
  static const struct {
    const char* icon;
    std::initializer_list<const char*> extensions;
  } table[] = {
      {"img", {"png", "jpg", "jpeg", "gif", "webp", "bmp", "heic", "heif", "tif", "tiff"}},
      {"zip", {"zip", "rar", "7z", "tar", "gz"}},
      {"word", {"doc", "docx", "rtf"}},
      {"excel", {"xls", "xlsx", "csv"}},
      {"pdf", {"pdf"}},
  };
  for (const auto& row : table) {
    for (const char* e : row.extensions) {
      if (ext == QLatin1String(e)) return QString::fromLatin1(row.icon);
    }
  }
  return QStringLiteral("default");
}

QString iconAssetForPath(const QString& path) {
  return QStringLiteral("assets/img/chat/%1.png").arg(attachmentIconName(path));
}

QString attachmentFileName(const QString& path) { return BorvikContentBlock::_basename(path); }

QStringList localPathsOfUrls(const QList<QUrl>& urls) {
  QStringList paths;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    // Trimming serves the blank test only; the path is added unchanged.
    if (!path.trimmed().isEmpty()) paths.append(path);
  }
  return paths;
}

}  // namespace dorvane
