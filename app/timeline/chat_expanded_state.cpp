/*
 * Flips a key's membership, storing the new set before changed() is emitted.
 */
#include "timeline/chat_expanded_state.h"

namespace dorvane {

void ChatExpandedState::toggle(const QString& key) {
  QSet<QString> next = keys_;
  if (!next.remove(key)) next.insert(key);
  keys_ = next;
  emit changed();
}

}  // namespace dorvane
