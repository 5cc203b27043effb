#pragma once

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "extensions/plugin_manifest.h"

namespace borvik {

// One skill folder of a plugin.
struct PluginSkill {
  std::string name;  // the folder's last component
  std::string key;   // plugin name + ":" + name
  std::string path;  // lexically normal, without a trailing separator
  bool enabled = true;
};

// One plugin held by the manager.
struct LoadedPlugin {
  std::string name;  // empty only for a failed load
  std::string path;  // the plugin root as the caller gave it; may be empty
  PluginManifest manifest;
  bool enabled = true;
  bool is_builtin = false;
  std::string source = "local";
  std::vector<std::filesystem::path> skill_dirs;
  std::vector<PluginSkill> skills;  // sorted by path
  std::vector<PluginMcpServer> mcp_servers;
  std::string manifest_json;  // as received; a reload parses it again

  // The form the application lists. Server configurations show "auth_token" and "env" values redacted, since
  // the list leaves the engine and plugins may carry credentials there.
  nlohmann::json ToJson() const;
};

// One problem met while loading a plugin. "manifest-parse-error" and "manifest-validation-error" make the load
// fail; "path-not-found" and "mcp-config-invalid" leave the plugin loadable.
struct PluginError {
  std::string kind;
  std::string plugin;  // the root ("(inline)" without one) for the first two kinds, else the plugin's name
  std::string message;
  std::string component;  // "skills", "commands", "mcp" or empty
};

struct PluginLoadResult {
  std::vector<LoadedPlugin> enabled_plugins;
  std::vector<LoadedPlugin> disabled_plugins;
  std::vector<PluginError> errors;  // of the plugins that failed to reload
};

// The engine's in-memory table of plugins; nothing is persisted. Every operation holds the manager's mutex for
// its whole run, file-system work included, and returns copies.
//
// Every path a manifest names must stay inside the plugin root: absolute entries, and entries whose real path
// leaves the root, count as not found.
class PluginManager {
 public:
  explicit PluginManager(std::shared_ptr<spdlog::logger> logger);
  PluginManager(const PluginManager&) = delete;
  PluginManager& operator=(const PluginManager&) = delete;

  std::optional<LoadedPlugin> AddPlugin(const std::string& manifest_json, const std::filesystem::path& plugin_root);
  bool RemovePlugin(const std::string& name);
  PluginLoadResult ReloadAll();

  std::optional<LoadedPlugin> Find(const std::string& name) const;
  std::vector<LoadedPlugin> ListPlugins() const;
  std::vector<LoadedPlugin> GetEnabledPlugins() const;

  bool SetEnabled(const std::string& name, bool enabled);
  // `skill` is a skill's folder name or its key.
  bool SetSkillEnabled(const std::string& plugin_name, const std::string& skill, bool enabled);
  bool SetMcpServerEnabled(const std::string& plugin_name, const std::string& server_name, bool enabled);
  // The enabled servers of the enabled plugins, plugin by plugin.
  std::vector<PluginMcpServer> GetPluginMcpServers() const;

  // Builds a plugin without touching the table; a failed load comes back with an empty name.
  LoadedPlugin load_plugin(const std::string& manifest_json, const std::filesystem::path& plugin_root,
                           std::vector<PluginError>& errors) const;
  // The joined paths that exist inside the root; each other entry adds a "path-not-found" error.
  std::vector<std::filesystem::path> validate_component_paths(const std::filesystem::path& plugin_root,
                                                              const std::vector<std::string>& relative_paths,
                                                              const std::string& plugin_name,
                                                              const std::string& component,
                                                              std::vector<PluginError>& errors) const;

 private:
  std::vector<PluginSkill> DiscoverSkills(const std::filesystem::path& plugin_root, const std::string& plugin_name,
                                          const std::vector<std::filesystem::path>& skill_dirs) const;

  std::shared_ptr<spdlog::logger> logger_;
  mutable std::mutex mutex_;
  std::vector<LoadedPlugin> plugins_;
};

}  // namespace borvik
