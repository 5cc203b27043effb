#pragma once

// The web pictures that have arrived (MarkdownWebPictures), for rich text: image://dorvanepicture/<number>.
#include <QQuickImageProvider>

#include "markdown/markdown_web_pictures.h"

namespace dorvane {

// The markdown document registers it on its engine.
class MarkdownWebPictureProvider : public QQuickImageProvider {
 public:
  static constexpr const char* kName = MarkdownWebPictures::kProviderName;

  MarkdownWebPictureProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace dorvane
