#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/content_block.h"
#include "model/message.h"

namespace borvik {

// The tool-call ids a session has used. Some models number their calls afresh in every answer ("call_0"), but a
// call's id is what ties its result, its persisted output file and its replacement record to it, so an id that
// comes back is replaced by a new one as the call enters the loop.
class SessionToolCallIds {
 public:
  // Remembers the ids of every tool use and tool result of `messages`.
  void AddConversation(const std::vector<std::shared_ptr<Message>>& messages);
  void Add(const std::string& id);
  bool Contains(const std::string& id) const { return used_.count(id) != 0; }

  // Gives every call whose id was used before (in the session, or earlier in `calls`) a fresh generated id, and
  // remembers the ids of all of them. Calls without an id are left alone.
  void MakeUnique(std::vector<ToolCall>& calls);

 private:
  std::unordered_set<std::string> used_;
};

}  // namespace borvik
