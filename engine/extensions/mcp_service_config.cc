#include "extensions/mcp_service_config.h"

namespace borvik {

MCPHttpConfig MCPHttpConfig::FromJson(const nlohmann::json& description) {
  MCPHttpConfig config;
  config.name = description.value("name", std::string());
  config.url = description.value("url", std::string());
  config.auth_token = description.value("auth_token", std::string());
  config.timeout = description.value("timeout", kDefaultMcpTimeoutSec);
  return config;
}

MCPStdioConfig MCPStdioConfig::FromJson(const nlohmann::json& description) {
  MCPStdioConfig config;
  config.name = description.value("name", std::string());
  config.command = description.value("command", std::string());
  config.timeout = description.value("timeout", kDefaultMcpTimeoutSec);
  if (const auto args = description.find("args"); args != description.end() && args->is_array()) {
    for (const auto& arg : *args) {
      if (arg.is_string()) config.args.push_back(arg.get<std::string>());
    }
  }
  if (const auto env = description.find("env"); env != description.end() && env->is_object()) {
    for (const auto& [key, value] : env->items()) {
      if (value.is_string()) config.env[key] = value.get<std::string>();
    }
  }
  return config;
}

}  // namespace borvik
