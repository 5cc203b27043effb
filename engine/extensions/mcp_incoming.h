#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace borvik {

// What one JSON-RPC message from an MCP server is, seen from a call waiting for the reply to its request.
enum class McpIncoming {
  kReply,         // the answer to the waiting request
  kStrayReply,    // an answer to some other request (one given up earlier): not ours, dropped
  kRequest,       // the server's own request ("method" and "id"): it waits for an answer from us
  kNotification,  // "method" without "id", or an object that is no JSON-RPC message at all
  kNotAnObject,
};

// Sorts `message` for the call whose request carried `request_id`. A null `request_id` accepts any answer.
// An answer without "id", or with a null "id" and an "error" (a server that could not read the request's id
// says so that way), still answers the waiting request: a channel carries one outstanding request at a time.
McpIncoming ClassifyMcpIncoming(const nlohmann::json& message, const nlohmann::json& request_id);

// True when `text`, which ParseJson refused for nesting too deep, is by its top-level members the answer to the
// request with `request_id` (as ClassifyMcpIncoming judges): the call then fails with the reason at once instead
// of waiting for a reply that will not come. False for a text refused for any other fault.
bool IsTooDeepMcpReply(std::string_view text, const nlohmann::json& request_id);

// The engine's answer to a server's request: an empty result for "ping", "Method not found" (-32601) for
// every other method, since the engine declares no client capability.
nlohmann::json AnswerMcpServerRequest(const nlohmann::json& request);

// The "method" of a message, or the empty text.
std::string McpMethodOf(const nlohmann::json& message);

}  // namespace borvik
