#pragma once

// Pictures of inline formulas for rich text: image://dorvanemath/<formula id>/<font pixel size × 100>/<rrggbb>,
// drawn from the shared typesetter's formulas. The markdown document registers it on its engine.
#include <QQuickImageProvider>

namespace dorvane {

class MathImageProvider : public QQuickImageProvider {
 public:
  static constexpr char kName[] = "dorvanemath";

  MathImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

  static QString url(int formulaId, double fontPixelSize, const QColor& color);
};

}  // namespace dorvane
