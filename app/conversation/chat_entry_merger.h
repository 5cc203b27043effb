#pragma once

// Joins consecutive entries of one run that belong together: thinking pieces into one thinking entry, reply
// pieces into one reply (never the cancellation reply), consecutive tool-call groups into one group. The live
// controller merges every appended entry; the history loader merges a loaded list once. Stateless.

#include <vector>

#include "conversation/chat_entry.h"
#include "conversation/chat_entry_list.h"

namespace dorvane {

class ChatEntryMerger {
 public:
  // Same round and conversation (two absent values count as equal), and both thinking, both replies with no
  // cancellation text, or both tool groups.
  static bool shouldMerge(const ChatEntry& previous, const ChatEntry& next);
  // The entry replacing the two, keeping every base field of `previous`; `next` when they do not merge.
  static ChatEntryPtr merge(const ChatEntryPtr& previous, const ChatEntryPtr& next);
  // `entries` with `entry` added at the end or merged into the last entry.
  static ChatEntryList append(const ChatEntryList& entries, ChatEntryPtr entry);
  // Every run of mergeable neighbours merged.
  static ChatEntryList normalizeEntries(const std::vector<ChatEntryPtr>& entries);

 private:
  static ChatEntryPtr mergeGroups(const ToolCallGroupEntry& first, const ToolCallGroupEntry& second);
  // `first` with the calls of every group of `rest` added in order, streaming as the last of them.
  static ChatEntryPtr mergeGroupRun(const ToolCallGroupEntry& first, const std::vector<const ToolCallGroupEntry*>& rest);
};

}  // namespace dorvane
