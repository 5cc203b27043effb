/*
 * Turns a parsed JSON-RPC message, or a batch of them, into its reply. A batch is run element by
 * element through the same handler as a single message, and the replies are gathered in order.
 * Listing and calling tools go to the callbacks in `methods`, whose exceptions become error
 * replies here, except McpRequestError, which goes on to the caller.
 */
#include "cases/mcp/mcp_json_rpc.h"

#include <QString>

#include "cases/mcp/mcp_tool.h"

namespace dorvane {
namespace {

using Json = nlohmann::ordered_json;

Json mcpResultReply(const Json& id, Json result) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

std::optional<Json> handleMcpMessage(const Json& message, const McpMethods& methods) {
  if (!message.is_object()) return mcpErrorReply(nullptr, -32600, "Invalid Request");
  const Json id = message.contains("id") ? message.at("id") : Json(nullptr);
  std::string method;
  if (const auto found = message.find("method"); found != message.end()) {
    // Thrown outside the try below, so it leaves the handler at once; in a batch the replies
    // already gathered are lost with it.
    if (!found->is_string()) throw McpRequestError("JSON-RPC method must be a string");
    method = found->get<std::string>();
  }
  const auto paramsAt = message.find("params");
  // Params that are missing or not an object, such as an array, reach the tool call as an empty
  // object.
  const Json params = paramsAt != message.end() && paramsAt->is_object() ? *paramsAt : Json::object();

  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  if (method.rfind("notifications/", 0) == 0) return std::nullopt;
  try {
    if (method == "initialize") {
      return mcpResultReply(id, Json{{"protocolVersion", kMcpProtocolVersion},
                                     {"capabilities", Json{{"tools", Json::object()}}},
                                     {"serverInfo", Json{{"name", kMcpServerName}, {"version", "0.1.0"}}}});
    }
    if (method == "ping") return mcpResultReply(id, Json::object());
    if (method == "tools/list") return mcpResultReply(id, methods.listTools());
    if (method == "tools/call") return mcpResultReply(id, methods.callTool(params));
    return mcpErrorReply(id, -32601, "Method not found: " + method);
  } catch (const McpArgumentError& error) {
    return mcpErrorReply(id, -32602, error.what());
  } catch (const McpRequestError&) {
    // McpRequestError is a std::exception too, so without this earlier clause the next one would
    // turn it into a -32000 reply.
    throw;
  } catch (const std::exception& error) {
    if (methods.logWarning) {
      methods.logWarning(QStringLiteral("[MCP] method %1 failed: %2")
                             .arg(QString::fromStdString(method), QString::fromUtf8(error.what())));
    }
    return mcpErrorReply(id, -32000, error.what());
  }
}

}  // namespace

Json mcpErrorReply(const Json& id, int code, const std::string& message) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", Json{{"code", code}, {"message", message}}}};
}

std::optional<Json> handleMcpJsonRpc(const Json& message, const McpMethods& methods) {
  if (!message.is_array()) return handleMcpMessage(message, methods);
  // Checked before any element runs, so a batch of 33 calls no tool, while one of 32 is handled in
  // full.
  if (message.size() > kMcpMaxBatchMessages) {
    const std::string bound = std::to_string(kMcpMaxBatchMessages);
    return mcpErrorReply(nullptr, -32600, "Invalid Request: a batch holds at most " + bound + " messages");
  }
  Json replies = Json::array();
  for (const Json& element : message) {
    if (auto reply = handleMcpMessage(element, methods)) replies.push_back(std::move(*reply));
  }
  return replies;
}

}  // namespace dorvane
