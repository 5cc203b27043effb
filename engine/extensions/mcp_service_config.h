#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace borvik {

inline constexpr int32_t kDefaultMcpTimeoutSec = 30;

// An MCP service reached over HTTP ("type" "http" or "sse").
struct MCPHttpConfig {
  std::string name;
  std::string url;
  std::string auth_token;
  int32_t timeout = kDefaultMcpTimeoutSec;  // seconds

  // Reads "name", "url", "auth_token" and "timeout"; checks no required field. A member of the wrong JSON type,
  // or a description that is not an object, throws the JSON library's type error.
  static MCPHttpConfig FromJson(const nlohmann::json& description);
};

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
