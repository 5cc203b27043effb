#pragma once

// The local MCP server's JSON-RPC 2.0 messages: one message or a batch in, the reply (or none) out. Thread-neutral:
// the server runs it on a request thread and hands "tools/list" and "tools/call" to the callbacks it is given.
#include <functional>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace dorvane {

// A message the server cannot handle at all (a method that is not a text): the whole request fails.
class McpRequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct McpMethods {
  // {"tools": [...]}
  std::function<nlohmann::ordered_json()> listTools;
  // The tool result of a "tools/call" with these params; throws McpArgumentError for an unknown tool or a bad
  // argument, anything else for a failed call.
  std::function<nlohmann::ordered_json(const nlohmann::ordered_json& params)> callTool;
  // "[MCP] method <method> failed: <error>" lines.
  std::function<void(const QString& line)> logWarning;
};

inline constexpr char kMcpProtocolVersion[] = "2024-11-05";
// The most messages a batch may hold. No client of the server batches (the engine and the SDK send one message a
// request); the bound keeps the work of one request, and its reply, to that of a few messages.
inline constexpr size_t kMcpMaxBatchMessages = 32;
inline constexpr char kMcpServerName[] = "vellomir";

// An error reply: {"jsonrpc": "2.0", "id": id, "error": {"code": code, "message": message}}.
nlohmann::ordered_json mcpErrorReply(const nlohmann::ordered_json& id, int code, const std::string& message);

// The reply to a message or a batch (an array of the replies that are not none); none for a notification. A batch
// of more than kMcpMaxBatchMessages is not handled: its reply is one error -32600.
std::optional<nlohmann::ordered_json> handleMcpJsonRpc(const nlohmann::ordered_json& message,
                                                       const McpMethods& methods);

}  // namespace dorvane
