#pragma once

#include <spdlog/logger.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extensions/mcp_tool_manager.h"
#include "extensions/plugin_manager.h"

namespace borvik {

class PluginSkillLoader;
class ToolRegistry;

// Keeps the skill and MCP subsystems in step with the plugin manager's enabled flags: after every operation the
// plugin skill loader holds the enabled skills of the enabled plugins, and the registered plugin servers are
// the enabled servers of the enabled plugins, less those whose registration failed. It has no lock and no state;
// its callers serialise its operations. A missing part turns what needs it into a no-op.
//
// Each plugin registers its servers under an owner of its own, so a server name that the application or
// another plugin already uses is refused, and removing a plugin never unregisters someone else's service.
class PluginRuntime {
 public:
  PluginRuntime(std::shared_ptr<PluginManager> plugin_manager, std::shared_ptr<PluginSkillLoader> skill_loader,
                std::shared_ptr<MCPToolManager> mcp_manager, std::shared_ptr<ToolRegistry> tool_registry,
                MCPToolManager::TextDeltaCallback on_text_delta, std::shared_ptr<spdlog::logger> logger);
  PluginRuntime(const PluginRuntime&) = delete;
  PluginRuntime& operator=(const PluginRuntime&) = delete;

  std::optional<LoadedPlugin> AddPlugin(const std::string& manifest_json, const std::filesystem::path& plugin_root);
  bool RemovePlugin(const std::string& name);
  bool SetEnabled(const std::string& name, bool enabled);
  bool SetMcpServerEnabled(const std::string& plugin_name, const std::string& server_name, bool enabled);
  // Empty without a plugin manager.
  PluginLoadResult ReloadAll();

  void refresh_skill_dirs();
  // Plugin tools are always deferred: they are reached through tool search.
  void register_mcp_servers(const std::string& plugin_name, const std::vector<PluginMcpServer>& servers);
  void unregister_mcp_servers(const std::string& plugin_name, const std::vector<PluginMcpServer>& servers);

  // The MCP owner under which a plugin's servers are registered.
  static std::string McpOwner(const std::string& plugin_name);

  std::shared_ptr<PluginManager> plugin_manager() const { return plugin_manager_; }
  // Polled while a plugin server's handshake waits; true ends the wait (the engine is shutting down). Set once,
  // before the first operation.
  void set_cancel(ITransport::CancelFunction cancel) { cancel_ = std::move(cancel); }

 private:
  std::shared_ptr<PluginManager> plugin_manager_;
  std::shared_ptr<PluginSkillLoader> skill_loader_;
  std::shared_ptr<MCPToolManager> mcp_manager_;
  std::shared_ptr<ToolRegistry> tool_registry_;
  MCPToolManager::TextDeltaCallback on_text_delta_;
  std::shared_ptr<spdlog::logger> logger_;
  ITransport::CancelFunction cancel_;
};

}  // namespace borvik
