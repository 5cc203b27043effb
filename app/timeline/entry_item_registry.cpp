#include "timeline/entry_item_registry.h"

#include <QQuickItem>

namespace dorvane {

void EntryItemRegistry::registerItem(const QString& key, QQuickItem* item, int textPosition) {
  if (!item) return;
  slots_.insert(key, {item, textPosition});
}

void EntryItemRegistry::unregisterItem(const QString& key, QQuickItem* item) {
  const auto found = slots_.constFind(key);
  if (found != slots_.cend() && (found->item == item || !found->item)) slots_.erase(found);
}

std::optional<EntryItemRegistry::Registered> EntryItemRegistry::lookup(const QString& key) const {
  const auto found = slots_.constFind(key);
  if (found == slots_.cend() || !found->item) return std::nullopt;
  return Registered{found->item.data(), found->textPosition};
}

}  // namespace dorvane
