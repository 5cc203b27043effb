#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/message.h"

namespace borvik {

// What the user sees of a session's history: messages that a tombstone hides, tombstones, the skill and MCP
// listings and the records of moved-out tool results left out; then the last `limit` messages (all of them when
// `limit` <= 0), without tool results whose calls were cut away or hidden.
std::vector<std::shared_ptr<Message>> VisibleHistory(const std::vector<std::shared_ptr<Message>>& history,
                                                     int32_t limit);

}  // namespace borvik
