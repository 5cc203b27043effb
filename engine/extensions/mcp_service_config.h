#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace borvik {

inline constexpr int32_t kDefaultMcpTimeoutSec = 30;

// A description that cannot be used; what() is the text reported to the caller.
class McpDescriptionError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// An MCP service reached over HTTP ("type" "http" or "sse").
struct MCPHttpConfig {
  std::string name;
  std::string url;
  std::string auth_token;
  int32_t timeout = kDefaultMcpTimeoutSec;  // seconds

  // Reads "name", "url", "auth_token" and "timeout" (a number beyond the 32-bit range saturates); checks no
  // required field. A member of the wrong JSON type, or a description that is not an object, throws the JSON
  // library's type error; a negative time-out throws McpDescriptionError.
  static MCPHttpConfig FromJson(const nlohmann::json& description);
};

// True when `url` starts with "http://" or "https://" (in any letter case): the only schemes an HTTP service is
// reached by. Anything else would be handed to the transfer library, which also reads files and other schemes.
bool IsHttpUrl(std::string_view url);

// An MCP service run as a child process ("type" "stdio").
struct MCPStdioConfig {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int32_t timeout = kDefaultMcpTimeoutSec;  // seconds

  // Reads "name", "command", "args", "env" and "timeout" as MCPHttpConfig::FromJson reads its members; "args"
  // that is not a list of texts, "env" that is not an object of texts, or a negative time-out throws
  // McpDescriptionError.
  static MCPStdioConfig FromJson(const nlohmann::json& description);
};

// One service description as the engine's C interface takes it, read and checked.
struct McpServiceDescription {
  std::string name;
  std::string type;  // "stdio", "http" or "sse"
  bool defer_tools = false;
  MCPHttpConfig http;    // for "http" and "sse"
  MCPStdioConfig stdio;  // for "stdio"
};

// Reads the JSON text of one service description: "name", "type" ("http" when absent), "defer_tools" (or its
// older name "deferred") and the members of its transport. Throws McpDescriptionError with
// "Invalid JSON in MCP service config: <reason>" for text that is no JSON (or nests too deep) and for a member
// of the wrong type, and with the fault for a description that is not an object, has no name, names an unknown
// type, lacks its URL (which must be http:// or https://) or its command, has a negative time-out, or has "args"
// or "env" that are not texts.
McpServiceDescription ReadMcpServiceDescription(std::string_view text);

}  // namespace borvik
