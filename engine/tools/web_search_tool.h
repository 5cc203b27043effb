#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tools/tool_registry.h"

namespace borvik {

// The search service's host name: the build setting BORVIK_WEB_SEARCH_HOST, so that each build points at its own
// backend. There is no default: a build without it never sends the engine's identifier anywhere and answers every
// search with the failed-connection error.
std::string DefaultWebSearchHost();

// Where searches are posted. The path, headers and body are fixed; only the server is a setting.
struct WebSearchEndpoint {
  std::string host = DefaultWebSearchHost();
  int port = 443;
  bool tls = true;  // certificate and host name verified against the system's trust store
  int connect_timeout_sec = 10;
  int read_timeout_sec = 60;
  int write_timeout_sec = 20;
};

// Posts the query (with the optional domain lists) to the endpoint's "/api/search", sending `identifier` as
// "X-Identifier", and returns the service's answer unchanged. Throws std::runtime_error with the text the model
// sees on every failure. The context's abort predicate only words a failed connection.
std::string RunWebSearch(const ToolRegistry::ToolContext& context, const nlohmann::json& arguments,
                         const std::string& identifier, const WebSearchEndpoint& endpoint = {});

}  // namespace borvik
