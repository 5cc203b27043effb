/*
 * Finds live items by key, and text items by entry id, through pointers that turn null when an
 * item is destroyed, so lookups skip items that never unregistered.
 */
#include "timeline/entry_item_registry.h"

#include <algorithm>

namespace dorvane {

void EntryItemRegistry::registerItem(const QString& key, QQuickItem* item, int textPosition) {
  if (key.isEmpty() || !item) return;
  // Registering a key again replaces its earlier item and text position.
  slots_.insert(key, {item, textPosition});
}

void EntryItemRegistry::unregisterItem(const QString& key, QQuickItem* item) {
  const auto found = slots_.constFind(key);
  // If item B took over the key from A, A's late unregister must not remove B; a slot whose item
  // is gone can be cleared by any caller.
  if (found == slots_.cend() || (found->item != item && !found->item.isNull())) return;
  slots_.erase(found);
}

QQuickItem* EntryItemRegistry::itemFor(const QString& key) const {
  const auto registered = lookup(key);
  return registered ? registered->item : nullptr;
}

std::optional<EntryItemRegistry::Registered> EntryItemRegistry::lookup(const QString& key) const {
  const auto found = slots_.constFind(key);
  if (found == slots_.cend() || !found->item) return std::nullopt;
  return Registered{found->item.data(), found->textPosition};
}

void EntryItemRegistry::registerTextItem(const QString& entryId, QQuickItem* item) {
  if (entryId.isEmpty() || !item) return;
  QList<QPointer<QQuickItem>>& list = textItems_[entryId];
  if (!list.contains(item)) list.append(item);
}

void EntryItemRegistry::unregisterTextItem(const QString& entryId, QQuickItem* item) {
  auto it = textItems_.find(entryId);
  if (it == textItems_.end()) return;
  // Also drops entries of destroyed items, so the list can empty out and be erased.
  it->removeIf([item](const QPointer<QQuickItem>& p) { return p.isNull() || p.data() == item; });
  if (it->isEmpty()) textItems_.erase(it);
}

QList<QQuickItem*> EntryItemRegistry::textItemsFor(const QString& entryId) const {
  QList<QQuickItem*> items;
  for (const QPointer<QQuickItem>& p : textItems_.value(entryId)) {
    if (p) items << p.data();
  }
  // Registration order need not match the screen, so sort top to bottom by scene position; items
  // at equal height keep their registration order.
  std::stable_sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) {
    return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
  });
  return items;
}

}  // namespace dorvane
