#pragma once

#include <spdlog/logger.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "extensions/mcp_client.h"
#include "extensions/mcp_service_config.h"
#include "tools/tool_registry.h"

namespace borvik {

// The engine's registry of MCP services. Discovery runs the handshake and keeps a service's tools and
// instructions; registration publishes them into the tool registry as "mcp__<service>__<tool>", or under the
// name McpEngineToolName makes of it where model services would refuse that one (a call still reaches the tool
// by its own name; a tool without a name is left out). What a tool declares, and what one service adds to a
// request, is bounded as mcp_tool_declaration.h says; discovery logs each tool refused there. HTTP services
// share one client per service; a stdio service runs one server process per engine session, started by the
// session's first call of one of its tools and ended with the session, the service or the manager. That start
// runs outside the manager's lock: a server that never answers holds up only the calls of its own session, and
// they give up when their turn is stopped or the session removed.
//
// Every service name belongs to the owner that first discovered it (the application, or a plugin). A request
// under another owner for a name that is taken is refused, so a plugin can neither replace nor remove the
// application's own service, nor the other way round. The owner is released by UnregisterServer.
class MCPToolManager {
 public:
  // Receives each progress payload {"conversation_id", "delta", "sessionId", "tool_call_id"} of a running call.
  using TextDeltaCallback = std::function<void(const nlohmann::json&)>;

  // The owner of services registered through the engine's C interface.
  static constexpr const char* kApplicationOwner = "application";

  explicit MCPToolManager(std::shared_ptr<spdlog::logger> logger);
  // Ends every server process the manager started; registered tool handlers then answer "Unknown MCP tool".
  ~MCPToolManager();
  MCPToolManager(const MCPToolManager&) = delete;
  MCPToolManager& operator=(const MCPToolManager&) = delete;

  // Handshake and tool discovery; throw on failure, leaving the tables as they were. A listing replaces what an
  // earlier one of the service stored: its tools that the new one does not hold are withdrawn with the service's
  // next publication. A name held by another owner throws "MCP service '<name>' is already registered by another
  // owner". The manager's lock is taken only to check the owner and to store the result, never across the
  // handshake; `cancel` (may be empty) ends the handshake and the listing early.
  void DiscoverHttpService(const MCPHttpConfig& config, const std::string& owner = kApplicationOwner,
                           const ITransport::CancelFunction& cancel = {});
  void DiscoverStdioService(const MCPStdioConfig& config, const std::string& owner = kApplicationOwner,
                            const ITransport::CancelFunction& cancel = {});

  // DiscoverStdioService or DiscoverHttpService, as the description's type says.
  void DiscoverService(const McpServiceDescription& description, const std::string& owner = kApplicationOwner,
                       const ITransport::CancelFunction& cancel = {});

  // Starts a server process and runs its handshake; throws on failure.
  std::shared_ptr<MCPClient> CreateStdioClient(const MCPStdioConfig& config,
                                               const ITransport::CancelFunction& cancel = {});

  // What RegisterServiceInto publishes for one service, made ready beforehand.
  struct Publication {
    std::string name;
    std::string instructions;
    bool deferred = false;
    ToolRegistry::ExternalToolBatch tools;
    // The service's tools that are not offered (refused, beyond what one service or all of them may add to a
    // request, or no longer listed): removed from the registry where an earlier registration put them.
    std::vector<std::string> withdrawn;
  };

  // Publishes what discovery stored for `name`. `on_text_delta` may be empty. Throws like discovery when the
  // name belongs to another owner. The same as Publish(registry, Prepare(...)).
  void RegisterServiceInto(ToolRegistry& registry, const std::string& name, TextDeltaCallback on_text_delta,
                           bool deferred, const std::string& owner = kApplicationOwner);
  // The work of a registration, to be done before the lock under which the tools are published is taken: reads
  // what discovery stored for `name` and builds its tools' registry entries, handlers included, in the order the
  // service listed them. A tool whose schema discovery refused, or that would take the service's declarations
  // past its share (kMaxMcpServiceDeclarationBytes, less what the other services' offered tools leave of
  // kMaxMcpDeclarationBytes), is withdrawn instead (the latter logged in one line), and so is a tool that the
  // service's latest listing no longer holds. Throws like discovery when the name belongs to another owner.
  Publication Prepare(const std::string& name, TextDeltaCallback on_text_delta, bool deferred,
                      const std::string& owner = kApplicationOwner);
  // Publishes a prepared service into `registry`: its tools in one batch (time linear in their number), the
  // withdrawal of the tools it does not offer, and its instructions. `publication` is left holding what its tools
  // replaced, to be destroyed by the caller, after whatever lock it holds for the publication.
  void Publish(ToolRegistry& registry, Publication& publication);

  // Removes exactly this service's tools (never those of a service whose name merely begins with this one),
  // its instructions, clients and processes. False, with nothing changed, when another owner holds the name.
  bool UnregisterServer(ToolRegistry& registry, const std::string& name, const std::string& owner = kApplicationOwner);

  // Stops and forgets every per-session stdio client of the session; a start still running for it is given up.
  void RemoveSession(const std::string& session_id);

  // The owner of a discovered service; empty when no service of that name is held.
  std::optional<std::string> ServiceOwner(const std::string& name) const;

  // Number of running per-session stdio clients, all services together.
  std::size_t SessionClientCount() const;

  // "mcp__" + service + "__" + tool, joined as they are.
  static std::string MakeQualifiedName(const std::string& service, const std::string& tool);

  // What discovery keeps of a tool, its texts already bounded (mcp_tool_declaration.h).
  struct ToolMeta {
    std::string title;
    std::string description;
    nlohmann::json input_schema;  // null for a refused one
    std::size_t schema_bytes = 0;  // of the schema's compact text
    std::size_t listed_at = 0;     // its place in the latest listing that held it
    bool refused = false;          // its schema is not offered, so neither is the tool
  };

  // The tables and the lock live apart from the manager so that tool handlers, which the registry may keep
  // longer than the manager lives, hold them only weakly.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace borvik
