/*
 * Collects the non-null cards through a follower and reports a change by comparing card pointers.
 */
#include "conversation/chat_result_cards.h"

namespace dorvane {

bool ChatResultCards::update(const ChatEntryList& entries) {
  if (entries.isSameAs(cards_.entries())) return false;
  // Taken before the update, which replaces what it is compared with.
  const QList<ResultCardDataPtr> before = cards_.items();
  return cards_.update(entries, [](const ChatEntry& entry, QList<ResultCardDataPtr>& cards) {
    const auto* card = entry.as<ResultCardEntry>();
    if (card && card->card) cards.append(card->card);
  }) != before;
}

}  // namespace dorvane
