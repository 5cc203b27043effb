#pragma once

// The result cards of a session's entry list, in entry order, followed as the list changes: a new list is
// looked at only after the part it shares with the previous one, so a streamed delta costs the same in a long
// conversation as in a short one.
#include <QList>

#include "cards/result_card_data.h"
#include "conversation/chat_entry_list.h"
#include "conversation/entry_list_follower.h"

namespace dorvane {

class ChatResultCards {
 public:
  // True when the cards are not those of the previous list.
  bool update(const ChatEntryList& entries);
  const QList<ResultCardDataPtr>& cards() const { return cards_.items(); }

 private:
  EntryListFollower<ResultCardDataPtr> cards_;
};

}  // namespace dorvane
