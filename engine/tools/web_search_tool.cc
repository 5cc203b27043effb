/*
 * Posts a search query as JSON to a configured HTTP service and hands the raw response body back
 * as the tool's text. RunWebSearch checks its input first, then builds the body, opens a client
 * for this one call and turns each failure it detects into a std::runtime_error.
 * RegisterWebSearchTool binds the engine's identifier into a handler that calls RunWebSearch with
 * the default endpoint, so the host comes from the build setting. No state is kept between
 * searches.
 */
#include "tools/web_search_tool.h"

#include <httplib.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "tools/builtin_tools.h"

namespace borvik {

#ifndef BORVIK_WEB_SEARCH_HOST
#define BORVIK_WEB_SEARCH_HOST ""
#endif

std::string DefaultWebSearchHost() { return BORVIK_WEB_SEARCH_HOST; }

namespace {

constexpr const char* kSearchPath = "/api/search";

constexpr const char* kWebSearchDescription =
    "\n"
    "- Searches the web and uses the results to inform responses\n"
    "- Provides up-to-date information for current events and recent data\n"
    "- Returns search result information formatted as search result blocks\n"
    "- Use this tool for accessing information beyond the knowledge cutoff\n"
    "- Searches are performed automatically within a single API call\n"
    "\n"
    "Usage notes:\n"
    "  - Domain filtering is supported to include or block specific websites\n"
    "  - Account for \"Today's date\" in <env>. For example, if <env> says \"Today's date: 2025-07-01\", and the "
    "user wants the latest docs, do not use 2024 in the search query. Use 2025.\n";

constexpr const char* kWebSearchSchema = R"json({
  "type": "object",
  "properties": {
    "query": {"type": "string", "minLength": 2, "description": "The search query to use"},
    "allowed_domains": {
      "type": "array",
      "items": {"type": "string"},
      "description": "Only include search results from these domains"
    },
    "blocked_domains": {
      "type": "array",
      "items": {"type": "string"},
      "description": "Never include search results from these domains"
    }
  },
  "required": ["query"]
})json";

}  // namespace

std::string RunWebSearch(const ToolRegistry::ToolContext& context, const nlohmann::json& arguments,
                         const std::string& identifier, const WebSearchEndpoint& endpoint) {
  // Arguments that are not an object, a missing query and a query that is not a string all leave
  // this empty, so they get the same refusal as a one-letter query.
  std::string query;
  if (arguments.is_object()) {
    if (auto it = arguments.find("query"); it != arguments.end() && it->is_string()) query = it->get<std::string>();
  }
  if (query.size() < 2) throw std::runtime_error("query must contain at least 2 characters");
  if (identifier.empty()) throw std::runtime_error("web_search: SDK identifier is unavailable");

  // Members come out in byte order: allowed_domains, blocked_domains, query.
  nlohmann::json body = {{"query", query}};
  // Only an object can have passed the query check, so find is valid here. A null list is dropped,
  // while an empty array is copied and sent as [].
  for (const char* key : {"allowed_domains", "blocked_domains"}) {
    if (auto it = arguments.find(key); it != arguments.end() && !it->is_null()) body[key] = *it;
  }

  // Stops before a client exists. The two spaces are what the message further down would give with
  // an empty host.
  if (endpoint.host.empty()) throw std::runtime_error("web_search: connection to  failed");

  // Both branches end in the same base pointer, so the timeouts and the redirect rule are set once
  // for either kind of connection.
  std::unique_ptr<httplib::ClientImpl> client;
  if (endpoint.tls) {
    auto tls = std::make_unique<httplib::SSLClient>(endpoint.host, endpoint.port);
    tls->enable_server_certificate_verification(true);
    client = std::move(tls);
  } else {
    client = std::make_unique<httplib::ClientImpl>(endpoint.host, endpoint.port);
  }
  client->set_connection_timeout(endpoint.connect_timeout_sec, 0);
  client->set_read_timeout(endpoint.read_timeout_sec, 0);
  client->set_write_timeout(endpoint.write_timeout_sec, 0);
  // A redirect then comes back as a plain 3xx status and ends in the error below, and X-Identifier
  // is not passed on to the address it names.
  client->set_follow_location(false);

  const httplib::Headers headers = {{"X-Identifier", identifier}, {"Accept", "application/json"}};
  // With the replace handler, invalid UTF-8 in the query becomes U+FFFD; the default handler would
  // make dump throw.
  auto response = client->Post(kSearchPath, headers,
                               body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
  // A null result means that no HTTP response arrived, so there is no status to report. The
  // predicate is asked only now, and it may be unset.
  if (!response) {
    if (context.is_cancelled && context.is_cancelled()) throw std::runtime_error("web_search: cancelled");
    throw std::runtime_error("web_search: connection to " + endpoint.host + " failed");
  }
  if (response->status < 200 || response->status > 299) {
    std::string message = "web_search HTTP " + std::to_string(response->status);
    if (!response->body.empty()) message += ": " + response->body;
    throw std::runtime_error(message);
  }
  return response->body;
}

void RegisterWebSearchTool(ToolRegistry& registry, const std::string& identifier) {
  registry.register_tool(
      "WebSearch", kWebSearchDescription, nlohmann::json::parse(kWebSearchSchema),
      [identifier](const ToolRegistry::ToolContext& context, const nlohmann::json& arguments) {
        // The identifier is captured by value because the handler outlives the reference passed to
        // the registering function.
        return ToolRegistry::ToolResult{ToolResultContent{TextBlock{RunWebSearch(context, arguments, identifier)}}};
      },
      /*user_response=*/false, /*deferred=*/false, 50000);
}

}  // namespace borvik
