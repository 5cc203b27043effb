#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace borvik {

inline constexpr int32_t kDefaultMcpTimeoutSec = 30;

// An MCP service reached over HTTP ("type" "http" or "sse").
struct MCPHttpConfig {
  std::string name;
  std::string url;
  std::string auth_token;
  int32_t timeout = kDefaultMcpTimeoutSec;  // seconds

  // Reads "name", "url", "auth_token" and "timeout" (a number beyond the 32-bit range saturates); checks no
  // required field. A member of the wrong JSON type, or a description that is not an object, throws the JSON
  // library's type error.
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

  // Reads "name", "command", "args" (string elements only), "env" (string members only) and "timeout".
  static MCPStdioConfig FromJson(const nlohmann::json& description);
};

}  // namespace borvik
