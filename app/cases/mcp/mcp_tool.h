#pragma once

// One tool of the local MCP server. The server lists each tool's definition and routes a "tools/call" to the
// first tool whose name or alias matches, with the call's arguments and the calling session's working folder.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace dorvane {

// A missing or invalid argument of a call: the caller gets the JSON-RPC error -32602 with this message. Any
// other exception a tool raises becomes the error -32000.
class McpArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class McpTool {
 public:
  virtual ~McpTool() = default;

  virtual std::string name() const = 0;
  virtual std::vector<std::string> aliases() const = 0;
  // {"name", "title", "description", "inputSchema"}, as "tools/list" shows it.
  virtual nlohmann::ordered_json definition() const = 0;
  // The tool result: {"content": [...], optionally "structuredContent", "isError"}. `workspaceDir` is the
  // calling session's working folder, none when it is not known.
  virtual QCoro::Task<nlohmann::ordered_json> execute(nlohmann::ordered_json arguments,
                                                      std::optional<QString> workspaceDir) = 0;
  // Ends whatever the tool keeps running between calls; the server calls it when it stops.
  virtual void stop() {}
};

}  // namespace dorvane
