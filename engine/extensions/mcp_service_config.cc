/*
 * Turns the JSON text describing an MCP service into a checked configuration.
 * ReadMcpServiceDescription parses the text, reads the common fields and lets the type decide
 * which of the two FromJson readers fills its part. Faults in the description come out as
 * McpDescriptionError, including those the JSON library raises on the way.
 */
#include "extensions/mcp_service_config.h"

#include "base/json_number.h"
#include "base/json_parse.h"
#include "base/string_util.h"

namespace borvik {
namespace {

// A missing timeout gives the default, while a given 0 is kept as it is; only negative values are
// refused.
int32_t ReadTimeout(const nlohmann::json& description) {
  const auto found = description.find("timeout");
  if (found == description.end()) return kDefaultMcpTimeoutSec;
  const int32_t timeout = JsonToInt32(*found);
  if (timeout < 0) throw McpDescriptionError("MCP service configuration 'timeout' must not be negative");
  return timeout;
}

}  // namespace

bool IsHttpUrl(std::string_view url) {
  const std::string head = AsciiLower(url.substr(0, 8));
  return head.starts_with("http://") || head.starts_with("https://");
}

MCPHttpConfig MCPHttpConfig::FromJson(const nlohmann::json& description) {
  MCPHttpConfig config;
  // value() falls back only when the key is missing. A value of another type raises the JSON
  // library's type_error, which ReadMcpServiceDescription translates; a direct caller gets it as
  // it is.
  config.name = description.value("name", std::string());
  config.url = description.value("url", std::string());
  config.auth_token = description.value("auth_token", std::string());
  config.timeout = ReadTimeout(description);
  return config;
}

MCPStdioConfig MCPStdioConfig::FromJson(const nlohmann::json& description) {
  MCPStdioConfig config;
  config.name = description.value("name", std::string());
  config.command = description.value("command", std::string());
  config.timeout = ReadTimeout(description);
  // A program started with some of its arguments or variables left out would do something else than asked.
  if (const auto args = description.find("args"); args != description.end()) {
    if (!args->is_array()) throw McpDescriptionError("Stdio MCP service configuration 'args' must be a list of texts");
    for (const auto& arg : *args) {
      if (!arg.is_string()) {
        throw McpDescriptionError("Stdio MCP service configuration 'args' must be a list of texts");
      }
      config.args.push_back(arg.get<std::string>());
    }
  }
  if (const auto env = description.find("env"); env != description.end()) {
    if (!env->is_object()) {
      throw McpDescriptionError("Stdio MCP service configuration 'env' must be an object of texts");
    }
    for (const auto& [key, value] : env->items()) {
      if (!value.is_string()) {
        throw McpDescriptionError("Stdio MCP service configuration 'env' value of '" + PrintablePeerText(key) +
                                  "' must be a text");
      }
      config.env[key] = value.get<std::string>();
    }
  }
  return config;
}

McpServiceDescription ReadMcpServiceDescription(std::string_view text) {
  McpServiceDescription service;
  try {
    const nlohmann::json description = ParseJson(text);
    // Must come before the first value() call, which raises a type error on anything but an
    // object.
    if (!description.is_object()) throw McpDescriptionError("MCP service configuration must be a JSON object");
    service.name = description.value("name", "");
    service.type = description.value("type", "http");
    if (service.name.empty()) throw McpDescriptionError("MCP service configuration missing required 'name' field");
    // "defer_tools" wins over "deferred". The inner call is evaluated in either case, so a
    // "deferred" that is not a boolean is refused even when "defer_tools" is given.
    service.defer_tools = description.value("defer_tools", description.value("deferred", false));
    // Only the part for the chosen transport is filled; the other keeps its defaults, so readers
    // must look at the type first. "sse" is read just like "http".
    if (service.type == "stdio") {
      service.stdio = MCPStdioConfig::FromJson(description);
      if (service.stdio.command.empty()) {
        throw McpDescriptionError("Stdio MCP service configuration missing required 'command' field");
      }
    } else if (service.type == "http" || service.type == "sse") {
      service.http = MCPHttpConfig::FromJson(description);
      if (service.http.url.empty()) {
        throw McpDescriptionError("HTTP MCP service configuration missing required 'url' field");
      }
      if (!IsHttpUrl(service.http.url)) {
        throw McpDescriptionError("HTTP MCP service configuration 'url' must be an http:// or https:// URL");
      }
    } else {
      throw McpDescriptionError("Unsupported MCP service transport type: " + PrintablePeerText(service.type));
    }
  } catch (const nlohmann::json::exception& e) {
    throw McpDescriptionError(std::string("Invalid JSON in MCP service config: ") + e.what());
  }
  return service;
}

}  // namespace borvik
