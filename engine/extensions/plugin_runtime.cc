/*
 * Passes plugin changes on to the plugin manager and brings the skill loader and the MCP services
 * into line with them. The manager owns the flags and lists, and the operations here work on
 * copies fetched from it. Servers are unregistered before the manager changes its records and
 * registered after it, while the skill folder list is rebuilt from the manager's new state.
 * Trouble with a single server is logged and does not fail the operation, so a successful result
 * does not tell whether the servers started.
 */
#include "extensions/plugin_runtime.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "base/string_util.h"
#include "extensions/mcp_service_config.h"
#include "extensions/plugin_skill_loader.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

// Filters by each server's own flag and does not look at plugin.enabled. The copies stay usable
// after the manager has changed or dropped its own record.
std::vector<PluginMcpServer> EnabledServers(const LoadedPlugin& plugin) {
  std::vector<PluginMcpServer> out;
  std::copy_if(plugin.mcp_servers.begin(), plugin.mcp_servers.end(), std::back_inserter(out),
               [](const PluginMcpServer& server) { return server.enabled; });
  return out;
}

}  // namespace

PluginRuntime::PluginRuntime(std::shared_ptr<PluginManager> plugin_manager,
                             std::shared_ptr<PluginSkillLoader> skill_loader,
                             std::shared_ptr<MCPToolManager> mcp_manager, std::shared_ptr<ToolRegistry> tool_registry,
                             MCPToolManager::TextDeltaCallback on_text_delta, std::shared_ptr<spdlog::logger> logger)
    : plugin_manager_(std::move(plugin_manager)),
      skill_loader_(std::move(skill_loader)),
      mcp_manager_(std::move(mcp_manager)),
      tool_registry_(std::move(tool_registry)),
      on_text_delta_(std::move(on_text_delta)),
      logger_(std::move(logger)) {}

// Gives "plugin:kit" for the plugin kit. Registering and unregistering must build the same text,
// because a service is given up only to the owner that registered it.
std::string PluginRuntime::McpOwner(const std::string& plugin_name) { return "plugin:" + plugin_name; }

std::optional<LoadedPlugin> PluginRuntime::AddPlugin(const std::string& manifest_json,
                                                     const std::filesystem::path& plugin_root) {
  if (!plugin_manager_) return std::nullopt;
  std::optional<LoadedPlugin> plugin = plugin_manager_->AddPlugin(manifest_json, plugin_root);
  // A refused manifest leaves skills and servers as they were, because nothing has been touched
  // before this point.
  if (!plugin) return std::nullopt;
  refresh_skill_dirs();
  register_mcp_servers(plugin->name, EnabledServers(*plugin));
  return plugin;
}

bool PluginRuntime::RemovePlugin(const std::string& name) {
  if (!plugin_manager_) return false;
  // Fetched before the removal: afterwards the manager has no server list left to tell which
  // services to unregister.
  const std::optional<LoadedPlugin> plugin = plugin_manager_->Find(name);
  if (!plugin) return false;
  unregister_mcp_servers(name, EnabledServers(*plugin));
  if (!plugin_manager_->RemovePlugin(name)) return false;
  refresh_skill_dirs();
  return true;
}

bool PluginRuntime::SetEnabled(const std::string& name, bool enabled) {
  if (!plugin_manager_) return false;
  // The copy taken before the change decides which servers move, so enabling registers the servers that were
  // switched on while the plugin was off.
  const std::optional<LoadedPlugin> plugin = plugin_manager_->Find(name);
  if (!plugin) return false;
  // Asking for the present state succeeds without moving anything. Going on would register the
  // servers of an enabled plugin a second time.
  if (plugin->enabled == enabled) return true;
  if (!enabled) unregister_mcp_servers(name, EnabledServers(*plugin));
  if (!plugin_manager_->SetEnabled(name, enabled)) return false;
  // Has to follow the flag change, since the rebuild asks the manager which plugins are enabled.
  refresh_skill_dirs();
  if (enabled) register_mcp_servers(name, EnabledServers(*plugin));
  return true;
}

bool PluginRuntime::SetMcpServerEnabled(const std::string& plugin_name, const std::string& server_name,
                                        bool enabled) {
  if (!plugin_manager_) return false;
  const std::optional<LoadedPlugin> plugin = plugin_manager_->Find(plugin_name);
  if (!plugin) return false;
  const auto server = std::find_if(plugin->mcp_servers.begin(), plugin->mcp_servers.end(),
                                   [&](const PluginMcpServer& s) { return s.name == server_name; });
  if (server == plugin->mcp_servers.end()) return false;
  if (server->enabled == enabled) return true;
  // While the plugin is off its servers are not registered, so only the flag changes, and
  // SetEnabled acts on it when the plugin comes back.
  if (!enabled && plugin->enabled) unregister_mcp_servers(plugin_name, {*server});
  if (!plugin_manager_->SetMcpServerEnabled(plugin_name, server_name, enabled)) return false;
  // This copy dates from before the change and still says enabled = false. That does no harm,
  // because register_mcp_servers does not check the flag; passing it through EnabledServers would
  // drop it.
  if (enabled && plugin->enabled) register_mcp_servers(plugin_name, {*server});
  return true;
}

PluginLoadResult PluginRuntime::ReloadAll() {
  if (!plugin_manager_) return {};
  // The old lists must be used up before the reload replaces them. A server deleted from its file,
  // or one whose tools changed, could not be unregistered from the new list alone.
  for (const LoadedPlugin& plugin : plugin_manager_->GetEnabledPlugins()) {
    unregister_mcp_servers(plugin.name, EnabledServers(plugin));
  }
  PluginLoadResult result = plugin_manager_->ReloadAll();
  refresh_skill_dirs();
  for (const LoadedPlugin& plugin : plugin_manager_->GetEnabledPlugins()) {
    register_mcp_servers(plugin.name, EnabledServers(plugin));
  }
  return result;
}

// Builds the complete list each time, so the folders of a removed or disabled plugin vanish simply
// by not being added. An empty list is handed over as well, which is how the last folders leave.
void PluginRuntime::refresh_skill_dirs() {
  if (!plugin_manager_ || !skill_loader_) return;
  std::vector<PluginSkillDirectory> dirs;
  for (const LoadedPlugin& plugin : plugin_manager_->GetEnabledPlugins()) {
    for (const PluginSkill& skill : plugin.skills) {
      if (skill.enabled) dirs.push_back({skill.path, plugin.name, plugin.path});
    }
  }
  skill_loader_->SetPluginSkillDirs(std::move(dirs));
}

void PluginRuntime::register_mcp_servers(const std::string& plugin_name,
                                         const std::vector<PluginMcpServer>& servers) {
  if (!mcp_manager_ || !tool_registry_) return;
  const std::string owner = McpOwner(plugin_name);
  for (const PluginMcpServer& server : servers) {
    // Makes "STDIO" and "stdio" equal. Any type other than stdio takes the HTTP branch below.
    const std::string type = AsciiLower(server.type);
    // The try block sits inside the loop, so a server that throws is logged and the next one still
    // gets its turn.
    try {
      if (type == "stdio") {
        const MCPStdioConfig config = MCPStdioConfig::FromJson(server.config);
        if (config.command.empty()) {
          if (logger_) logger_->warn("Plugin MCP server '{}' missing command", PrintablePeerText(server.name));
          continue;
        }
        mcp_manager_->DiscoverStdioService(config, owner, cancel_);
      } else {
        const MCPHttpConfig config = MCPHttpConfig::FromJson(server.config);
        if (config.url.empty()) {
          if (logger_) logger_->warn("Plugin MCP server '{}' missing url", PrintablePeerText(server.name));
          continue;
        }
        if (!IsHttpUrl(config.url)) {
          if (logger_) {
            logger_->warn("Plugin MCP server '{}' url is not an http:// or https:// URL",
                          PrintablePeerText(server.name));
          }
          continue;
        }
        mcp_manager_->DiscoverHttpService(config, owner, cancel_);
      }
      // Discovery has to come first, as this call finds the service by name. The names agree
      // because ExtractMcpServers writes the entry's key into the config as "name". A name held by
      // another owner ends in the catch below.
      mcp_manager_->RegisterServiceInto(*tool_registry_, server.name, on_text_delta_, /*deferred=*/true, owner);
      if (logger_) {
        logger_->info("Plugin MCP server registered: {} ({})", PrintablePeerText(server.name), PrintablePeerText(type));
      }
    } catch (const std::exception& e) {
      if (logger_) {
        logger_->warn("Plugin MCP server '{}' failed: {}", PrintablePeerText(server.name),
                      PrintablePeerText(e.what(), kShownPeerMessageBytes));
      }
    }
  }
}

void PluginRuntime::unregister_mcp_servers(const std::string& plugin_name,
                                           const std::vector<PluginMcpServer>& servers) {
  if (!mcp_manager_ || !tool_registry_) return;
  const std::string owner = McpOwner(plugin_name);
  for (const PluginMcpServer& server : servers) {
    // One server that fails to unregister must not keep the remaining ones registered.
    try {
      // Refused (false) when the name belongs to someone else: their service stays as it is.
      mcp_manager_->UnregisterServer(*tool_registry_, server.name, owner);
    } catch (const std::exception& e) {
      if (logger_) {
        logger_->warn("Failed to unregister plugin MCP server '{}': {}", PrintablePeerText(server.name),
                      PrintablePeerText(e.what(), kShownPeerMessageBytes));
      }
    }
  }
}

}  // namespace borvik
