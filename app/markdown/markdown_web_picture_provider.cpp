/*
 * Looks up the stored picture by the number in `id`; an id that is no integer gives a null image.
 */
#include "markdown/markdown_web_picture_provider.h"

#include "markdown/markdown_web_pictures.h"

namespace dorvane {

QImage MarkdownWebPictureProvider::requestImage(const QString& id, QSize* size, const QSize&) {
  bool ok = false;
  const int number = id.toInt(&ok);
  const QImage image = ok ? MarkdownWebPictures::shared().image(number) : QImage();
  if (size != nullptr) *size = image.size();
  return image;
}

}  // namespace dorvane
