/*
 * Finds the item registered under a key and maps its whole box, or one line of its text, from item
 * to scene coordinates.
 */
#include "timeline/timeline_geometry.h"

#include <QMetaObject>
#include <QQuickItem>

#include "timeline/entry_item_registry.h"

namespace dorvane {

std::optional<QRectF> RegisteredItemGeometry::boxOf(const QString& key) const {
  const auto registered = registry_.lookup(key);
  if (!registered) return std::nullopt;
  QQuickItem* item = registered->item;
  if (!item->window() || !item->isVisible() || item->height() <= 0) return std::nullopt;
  if (registered->textPosition < 0) return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  QRectF line;
  // Called by name through the meta-object; an item without this method makes the call fail, which
  // gives no box.
  if (!QMetaObject::invokeMethod(item, "positionToRectangle", Q_RETURN_ARG(QRectF, line),
                                 Q_ARG(int, registered->textPosition)) ||
      line.height() <= 0) {
    return std::nullopt;
  }
  return item->mapRectToScene(line);
}

}  // namespace dorvane
