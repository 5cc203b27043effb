#include "extensions/mcp_service_config.h"

#include <algorithm>
#include <cctype>

#include "base/json_number.h"

namespace borvik {
namespace {

// `prefix` is lower case.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char want, char have) { return std::tolower(static_cast<unsigned char>(have)) == want; });
}

int32_t ReadTimeout(const nlohmann::json& description) {
  const auto timeout = description.find("timeout");
  return timeout == description.end() ? kDefaultMcpTimeoutSec : JsonToInt32(*timeout);
}

}  // namespace

bool IsHttpUrl(std::string_view url) {
  return StartsWithIgnoringCase(url, "http://") || StartsWithIgnoringCase(url, "https://");
}

MCPHttpConfig MCPHttpConfig::FromJson(const nlohmann::json& description) {
  MCPHttpConfig config;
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
