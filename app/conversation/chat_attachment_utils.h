#pragma once

// What an attachment path is: a folder, an image to send as a picture, and which icon its chip shows. The icon
// table and the image test are two lists on purpose: an svg is sent as an image but shows the default icon, a
// heic shows the image icon but is sent as a file.
#include <QObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qqmlintegration.h>

namespace dorvane {

// Trimmed; empty is no folder; a file-system error counts as no folder.
bool isDirectoryAttachment(const QString& path);
// Not a folder and an image extension of the content blocks (jpg, jpeg, png, gif, webp, bmp, svg).
bool isImageAttachment(const QString& path);
// "folder", "img", "zip", "word", "excel", "pdf" or "default".
QString attachmentIconName(const QString& path);
// The chip's icon picture, "assets/img/chat/<name>.png".
QString iconAssetForPath(const QString& path);
// The last path component, for the chip's label.
QString attachmentFileName(const QString& path);

// The paths of the local files among dropped URLs (percent-escapes decoded); blank and non-local ones left out.
QStringList localPathsOfUrls(const QList<QUrl>& urls);

// The same for QML.
class ChatAttachments : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE QString iconName(const QString& path) const { return attachmentIconName(path); }
  Q_INVOKABLE bool isImage(const QString& path) const { return isImageAttachment(path); }
  // What an image element loads a local file from.
  Q_INVOKABLE QUrl fileUrl(const QString& path) const { return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path); }
};

}  // namespace dorvane
