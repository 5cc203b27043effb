#pragma once

// Items drawn from each entry of a session's entry list, in entry order, followed as the list changes: a new
// list is looked at only after the part it shares with the previous one, so a streamed delta costs the same in
// a long conversation as in a short one.
#include <vector>

#include <QList>

#include "conversation/chat_entry_list.h"

namespace dorvane {

template <class Item>
class EntryListFollower {
 public:
  // `itemsOf(const ChatEntry&, QList<Item>&)` appends an entry's items. `restart`: every entry is looked at
  // again (what an item is drawn from changed, not only the list).
  template <class ItemsOf>
  const QList<Item>& update(const ChatEntryList& list, ItemsOf&& itemsOf, bool restart = false) {
    const int shared = restart ? 0 : ChatEntryList::commonPrefixLength(entries_, list);
    while (!indices_.empty() && indices_.back() >= shared) {
      indices_.pop_back();
      items_.removeLast();
    }
    for (int i = shared; i < list.size(); ++i) {
      const qsizetype before = items_.size();
      itemsOf(*list[i], items_);
      indices_.insert(indices_.end(), static_cast<size_t>(items_.size() - before), i);
    }
    entries_ = list;
    return items_;
  }

  const ChatEntryList& entries() const { return entries_; }
  const QList<Item>& items() const { return items_; }

 private:
  ChatEntryList entries_;
  std::vector<int> indices_;  // the entry of each item
  QList<Item> items_;
};

}  // namespace dorvane
