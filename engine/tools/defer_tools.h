#pragma once

#include <cstdint>
#include <string>

#include "tools/tool_registry.h"

namespace borvik {

// The description of ToolSearch: a fixed preamble and the current deferred tools, one line each.
// Takes the registry's lock itself, so it must not be called while holding it.
std::string BuildToolSearchDescription(const ToolRegistry& registry);

// How well one ToolSearch query matches a tool; 0 for no match. The tool's hits are ranked by the sum over
// all queries.
int32_t ToolSearchQueryScore(const std::string& query, const ToolRegistry::ToolSchema& schema);

}  // namespace borvik
