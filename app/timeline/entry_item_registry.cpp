#include "timeline/entry_item_registry.h"

#include <algorithm>

namespace dorvane {

void EntryItemRegistry::registerItem(const QString& entryId, QQuickItem* item) {
  if (entryId.isEmpty() || !item) return;
  items_.insert(entryId, item);
  emit itemRegistered(entryId);
}

void EntryItemRegistry::unregisterItem(const QString& entryId, QQuickItem* item) {
  const auto it = items_.constFind(entryId);
  if (it == items_.cend() || (it->data() != item && !it->isNull())) return;
  items_.remove(entryId);
  emit itemUnregistered(entryId);
}

QQuickItem* EntryItemRegistry::itemFor(const QString& entryId) const { return items_.value(entryId).data(); }

void EntryItemRegistry::registerTextItem(const QString& entryId, QQuickItem* item) {
  if (entryId.isEmpty() || !item) return;
  QList<QPointer<QQuickItem>>& list = textItems_[entryId];
  if (!list.contains(item)) list.append(item);
}

void EntryItemRegistry::unregisterTextItem(const QString& entryId, QQuickItem* item) {
  auto it = textItems_.find(entryId);
  if (it == textItems_.end()) return;
  it->removeIf([item](const QPointer<QQuickItem>& p) { return p.isNull() || p.data() == item; });
  if (it->isEmpty()) textItems_.erase(it);
}

QList<QQuickItem*> EntryItemRegistry::textItemsFor(const QString& entryId) const {
  QList<QQuickItem*> items;
  for (const QPointer<QQuickItem>& p : textItems_.value(entryId)) {
    if (p) items << p.data();
  }
  std::stable_sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) {
    return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
  });
  return items;
}

}  // namespace dorvane
