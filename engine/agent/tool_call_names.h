#pragma once

#include <cstddef>
#include <vector>

#include "base/string_util.h"
#include "model/content_block.h"

namespace borvik {

class ToolRegistry;

// How many bytes of a refused tool name are kept. The short form (see BoundRefusedToolNames) of a name of
// printable characters then fits in kShownPeerTextBytes whatever its length, so a log line or an error that echoes
// it shows it unchanged; escapes make others at most four times as long.
inline constexpr std::size_t kKeptRefusedToolNameBytes = kShownPeerTextBytes - 32;

// A call whose name is longer than kShownPeerTextBytes and names no tool of `registry` is refused when it runs,
// yet its name stays in the conversation and goes out with every later request, in events and log lines. Such a
// name is replaced by its short form: at most kKeptRefusedToolNameBytes of it, escaped, followed by
// "... (N bytes)". Names of registered tools stay as they are, however long.
void BoundRefusedToolNames(std::vector<ToolCall>& calls, const ToolRegistry& registry);

}  // namespace borvik
