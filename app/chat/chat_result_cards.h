#pragma once

// The result cards of a session's entry list, in entry order, followed as the list changes: a new list is
// looked at only after the part it shares with the previous one, so a streamed delta costs the same in a long
// conversation as in a short one.
#include <vector>

#include <QList>

#include "cards/result_card_data.h"
#include "chat/chat_entry_list.h"

namespace dorvane {

class ChatResultCards {
 public:
  // True when the cards are not those of the previous list.
  bool update(const ChatEntryList& entries);
  const QList<ResultCardDataPtr>& cards() const { return cards_; }

 private:
  ChatEntryList entries_;
  std::vector<int> indices_;  // where each card's entry sits in entries_
  QList<ResultCardDataPtr> cards_;
};

}  // namespace dorvane
