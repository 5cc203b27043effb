#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace borvik {

// Chat-completions services take a function name of 1 to 64 characters, each a letter A to Z or a to z, a
// digit, "_" or "-", and refuse the whole request for any other: one badly named tool would break every turn.
inline constexpr std::size_t kMaxWireToolNameBytes = 64;

// True when `name` is a function name chat-completions services accept.
bool IsWireToolName(std::string_view name);

// The engine name of the tool `tool` of the MCP service `service`: "mcp__<service>__<tool>" when that is a name
// the wire accepts. Otherwise a name made from it that the wire accepts: each other character becomes "_", and
// the text, cut short where needed, ends in "_" and 12 hexadecimal digits of a hash of the whole joined name, so
// that different tools keep different names and a tool has the same name in every run (the names stand in
// stored conversations). None for a tool without a name.
std::optional<std::string> McpEngineToolName(std::string_view service, std::string_view tool);

}  // namespace borvik
