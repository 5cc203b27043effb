/*
 * Sorts JSON-RPC messages from an MCP server by which of "id", "method", "result" and "error" they
 * hold, and builds the answers to the server's own requests. A text too deep for a full parse is
 * judged by the same rules from its top level alone. No state is kept between calls.
 */
#include "extensions/mcp_incoming.h"

#include <optional>

#include "base/json_parse.h"

namespace borvik {

McpIncoming ClassifyMcpIncoming(const nlohmann::json& message, const nlohmann::json& request_id) {
  if (!message.is_object()) return McpIncoming::kNotAnObject;
  const auto id = message.find("id");
  // Tested before the ids are compared: the server numbers its requests on its own, so one with id
  // 4 is no reply to our request 4.
  if (message.contains("method")) return id != message.end() ? McpIncoming::kRequest : McpIncoming::kNotification;
  const bool answer = message.contains("result") || message.contains("error");
  if (id == message.end()) return answer ? McpIncoming::kReply : McpIncoming::kNotification;
  // Ids compare as JSON values, so "4" does not match 4. A matching id is enough, even without
  // "result" or "error".
  if (request_id.is_null() || *id == request_id) return McpIncoming::kReply;
  if (answer && id->is_null() && message.contains("error")) return McpIncoming::kReply;
  return answer ? McpIncoming::kStrayReply : McpIncoming::kNotification;
}

bool IsTooDeepMcpReply(std::string_view text, const nlohmann::json& request_id) {
  if (JsonNestingWithin(text)) return false;
  const std::optional<nlohmann::json> members = ParseJsonTopLevel(text);
  return members && ClassifyMcpIncoming(*members, request_id) == McpIncoming::kReply;
}

nlohmann::json AnswerMcpServerRequest(const nlohmann::json& request) {
  nlohmann::json answer = {{"jsonrpc", "2.0"}, {"id", request.value("id", nlohmann::json())}};
  if (McpMethodOf(request) == "ping") {
    answer["result"] = nlohmann::json::object();
  } else {
    answer["error"] = {{"code", -32601}, {"message", "Method not found"}};
  }
  return answer;
}

std::string McpMethodOf(const nlohmann::json& message) {
  if (!message.is_object()) return {};
  const auto method = message.find("method");
  return method != message.end() && method->is_string() ? method->get<std::string>() : std::string();
}

}  // namespace borvik
