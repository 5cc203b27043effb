/*
 * Shortens overlong names of calls that no registered handler takes, checking the length first so
 * that ordinary names need no lookup.
 */
#include "agent/tool_call_names.h"

#include "tools/tool_registry.h"

namespace borvik {

void BoundRefusedToolNames(std::vector<ToolCall>& calls, const ToolRegistry& registry) {
  for (ToolCall& call : calls) {
    if (call.name.size() <= kShownPeerTextBytes || registry.GetToolDefinition(call.name).handler) continue;
    call.name = PrintablePeerText(call.name, kKeptRefusedToolNameBytes);
  }
}

}  // namespace borvik
