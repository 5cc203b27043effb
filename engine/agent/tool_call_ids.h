#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/content_block.h"
#include "model/message.h"

namespace borvik {

// The longest tool-call id used as it is. Real ids are a few dozen bytes; an id is repeated in every later
// request of the conversation, in headers, events and log lines, so a longer one is replaced.
inline constexpr std::size_t kMaxToolCallIdBytes = 256;

// Whether an id the model service gave a tool call may be used as it is. Ids reach HTTP headers
// ("X-TOOL-CALL-ID" of MCP calls), log lines and events, so an id is unusable when it is empty, longer than
// kMaxToolCallIdBytes, is not valid UTF-8, or holds a control character (U+0000 to U+001F, U+007F to U+009F) or
// a line or paragraph separator (U+2028, U+2029). Every other character passes, '/' and others that file names cannot hold included: the
// file of a persisted result gets a name made from the id, never the id itself, and services that carry data in
// their ids (base64 text, for example) need them back unchanged.
bool IsUsableToolCallId(std::string_view id);

// Gives every call whose id is unusable (see above; calls without an id included) a generated one, so that no
// header, log line or file name carries what the model service sent and every stored tool-use block gets its
// result.
void ReplaceUnusableToolCallIds(std::vector<ToolCall>& calls);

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
