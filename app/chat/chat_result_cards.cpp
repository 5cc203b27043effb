/*
 * Keeps the cards before the first changed entry and collects again from there on.
 */
#include "chat/chat_result_cards.h"

namespace dorvane {

bool ChatResultCards::update(const ChatEntryList& entries) {
  if (entries.isSameAs(entries_)) return false;
  const int shared = ChatEntryList::commonPrefixLength(entries_, entries);
  const QList<ResultCardDataPtr> before = cards_;
  // indices_ is ascending, so popping from the back is enough: with indices 2, 5, 9 and shared 5,
  // only 2 stays.
  while (!indices_.empty() && indices_.back() >= shared) {
    indices_.pop_back();
    cards_.removeLast();
  }
  for (int i = shared; i < entries.size(); ++i) {
    const auto* entry = entries[i]->as<ResultCardEntry>();
    if (!entry || !entry->card) continue;
    indices_.push_back(i);
    cards_.append(entry->card);
  }
  entries_ = entries;
  return cards_ != before;
}

}  // namespace dorvane
