/*
 * Keeps a list of plugins in memory, each built from manifest text and, where it has one, a folder
 * on disk. Loading parses and validates the manifest, then collects skill folders and MCP servers,
 * recording problems as errors; a plugin left without a name is the sign of a failed load. Adding
 * and reloading both go through that one loader, and reloading carries the on/off switches over.
 * The methods that read or change the list hold one mutex and hand out copies, so a caller's copy
 * does not follow later changes.
 */
#include "extensions/plugin_manager.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "base/json_parse.h"
#include "base/string_util.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kRedacted = "[redacted]";

std::string RootLabel(const fs::path& plugin_root) {
  return plugin_root.empty() ? std::string("(inline)") : plugin_root.string();
}

const char* StateWord(bool enabled) { return enabled ? "enabled" : "disabled"; }

// Paths come from the file system and the caller, so they may hold bytes that JSON cannot carry.
void MakeStringsValidUtf8(json& value) {
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    if (!IsValidUtf8(text)) text = ToValidUtf8(text);
  } else if (value.is_structured()) {
    for (auto& item : value) MakeStringsValidUtf8(item);
  }
}

// Edits a copy: the stored config keeps its token and environment values, and GetPluginMcpServers
// still returns them. A config that is not an object comes back with only its strings repaired.
json ListedServerConfig(const json& config) {
  json out = config;
  MakeStringsValidUtf8(out);
  if (!out.is_object()) return out;
  // An empty string stays visible, showing that no token is set; a value of another type, such as
  // a number, is replaced too.
  if (auto token = out.find("auth_token");
      token != out.end() && !(token->is_string() && token->get_ref<const std::string&>().empty())) {
    *token = kRedacted;
  }
  // Variable names stay readable and their values do not: {"MODE": "x"} is listed as {"MODE":
  // "[redacted]"}. An "env" of another shape is replaced whole, except null.
  if (auto env = out.find("env"); env != out.end()) {
    if (env->is_object()) {
      for (auto& item : *env) item = kRedacted;
    } else if (!env->is_null()) {
      *env = kRedacted;
    }
  }
  return out;
}

// Spellings such as "skills/" or "skills/." would otherwise give the skill an empty or "." name, and the
// plugin skill loader, which names skills after their folder, a key other than the one listed here.
fs::path NormalFolder(const fs::path& folder) {
  fs::path normal = folder.lexically_normal();
  // For "skills/" the normal form still ends in a separator and has an empty last part; its parent
  // is "skills". The second test leaves a bare root such as "/" alone.
  if (normal.filename().empty() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// The error_code form answers false for a path that is absent or cannot be examined, where the
// other form may throw.
bool IsPluginFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string DescribeLoadFailure(const PluginError& error) {
  const char* lead =
      error.kind == "manifest-parse-error" ? "Manifest parse error for " : "Manifest validation failed for ";
  return lead + error.plugin + ": " + error.message;
}

bool IsLoadFailure(const PluginError& error) {
  return error.kind == "manifest-parse-error" || error.kind == "manifest-validation-error";
}

}  // namespace

// Empty optional fields and component lists are left out rather than written empty. Names and
// paths are converted first because nlohmann::json's dump() by default throws on a string that is
// not valid UTF-8.
json LoadedPlugin::ToJson() const {
  json out = {{"name", ToValidUtf8(name)},
              {"path", ToValidUtf8(path)},
              {"enabled", enabled},
              {"isBuiltin", is_builtin},
              {"source", source},
              {"version", manifest.version},
              {"description", manifest.description}};
  if (manifest.author) out["author"] = manifest.author->ToJson();
  if (!manifest.homepage.empty()) out["homepage"] = manifest.homepage;
  if (!manifest.license.empty()) out["license"] = manifest.license;
  if (!manifest.keywords.empty()) out["keywords"] = manifest.keywords;
  if (!manifest.skills.empty()) out["skills"] = manifest.skills;
  if (!manifest.commands.empty()) out["commands"] = manifest.commands;
  if (!skills.empty()) {
    json states = json::object();
    json components = json::array();
    for (const PluginSkill& skill : skills) {
      states[ToValidUtf8(skill.name)] = skill.enabled;
      components.push_back({{"name", ToValidUtf8(skill.name)},
                            {"key", ToValidUtf8(skill.key)},
                            {"path", ToValidUtf8(skill.path)},
                            {"enabled", skill.enabled}});
    }
    out["skillStates"] = std::move(states);
    out["skillComponents"] = std::move(components);
  }
  if (!mcp_servers.empty()) {
    json configs = json::object();
    json states = json::object();
    for (const PluginMcpServer& server : mcp_servers) {
      configs[server.name] = ListedServerConfig(server.config);
      states[server.name] = server.enabled;
    }
    out["mcpServers"] = std::move(configs);
    out["mcpServerStates"] = std::move(states);
  }
  return out;
}

PluginManager::PluginManager(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {
  if (logger_) logger_->info("PluginManager initialized (in-memory, no persistence)");
}

// Returns the usable paths joined to the root, in manifest order. Each unusable one adds an error,
// and the rest are still checked.
std::vector<fs::path> PluginManager::validate_component_paths(const fs::path& plugin_root,
                                                              const std::vector<std::string>& relative_paths,
                                                              const std::string& plugin_name,
                                                              const std::string& component,
                                                              std::vector<PluginError>& errors) const {
  std::vector<fs::path> found;
  for (const std::string& relative : relative_paths) {
    // On POSIX, joining "/x" to the root gives just "/x", so the test below looks for a root
    // directory in the relative text itself.
    const fs::path joined = plugin_root / relative;
    std::error_code ec;
    // A plugin may only point into its own folder; anything else is treated as absent.
    const bool usable = !fs::path(relative).has_root_directory() && fs::exists(joined, ec) &&
                        IsPathWithinRoot(plugin_root, joined);
    if (usable) {
      found.push_back(joined);
      continue;
    }
    errors.push_back({"path-not-found", plugin_name, joined.string(), component});
    if (logger_) logger_->warn("{} path not found for plugin {}: {}", component, PrintablePeerText(plugin_name),
                               PrintablePeerText(joined.string()));
  }
  return found;
}

// A listed folder is either a skill itself, when it holds SKILL.md, or a parent whose direct
// subfolders are looked at; deeper levels are not searched.
std::vector<PluginSkill> PluginManager::DiscoverSkills(const fs::path& plugin_root, const std::string& plugin_name,
                                                       const std::vector<fs::path>& skill_dirs) const {
  std::unordered_set<std::string> seen_documents;
  std::vector<fs::path> folders;
  const auto consider = [&](const fs::path& folder) {
    const fs::path document = folder / "SKILL.md";
    if (!IsPathWithinRoot(plugin_root, folder) || !IsPathWithinRoot(plugin_root, document)) {
      if (logger_) logger_->warn("skills path not found for plugin {}: {}", PrintablePeerText(plugin_name),
                                 PrintablePeerText(folder.string()));
      return;
    }
    // The document path is the identity of a skill: with "skills" and "skills/a" both listed,
    // "skills/a/SKILL.md" is reached twice and its folder kept once.
    if (seen_documents.insert(document.lexically_normal().string()).second) folders.push_back(NormalFolder(folder));
  };

  for (const fs::path& dir : skill_dirs) {
    if (IsPluginFile(dir / "SKILL.md")) {
      consider(dir);
      continue;
    }
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // Both the constructor and increment() report through ec, so a folder that cannot be read ends
    // the walk with what was found so far instead of throwing.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code status_ec;
      const fs::path entry = it->path();
      if (fs::is_directory(entry, status_ec) && IsPluginFile(entry / "SKILL.md")) consider(entry);
    }
  }
  // Directory iteration has no set order; sorting gives the same list for the same folders.
  std::sort(folders.begin(), folders.end());

  std::vector<PluginSkill> skills;
  for (const fs::path& folder : folders) {
    PluginSkill skill;
    skill.name = folder.filename().string();
    skill.key = plugin_name + ":" + skill.name;
    skill.path = folder.string();
    skill.enabled = true;
    skills.push_back(std::move(skill));
  }
  return skills;
}

// Fills a plugin without touching the list or the mutex; the callers hold the lock. On failure it
// returns a partly filled plugin with no name, and the errors tell why, so callers test the name
// before using the rest.
LoadedPlugin PluginManager::load_plugin(const std::string& manifest_json, const fs::path& plugin_root,
                                        std::vector<PluginError>& errors) const {
  LoadedPlugin plugin;
  plugin.enabled = true;
  plugin.is_builtin = false;
  plugin.source = "local";
  plugin.path = plugin_root.string();
  plugin.manifest_json = manifest_json;

  json parsed;
  try {
    parsed = ParseJson(manifest_json);
  } catch (const json::parse_error& e) {
    errors.push_back({"manifest-parse-error", RootLabel(plugin_root), e.what(), ""});
    return plugin;
  }

  PluginManifestParseResult result = ParsePluginManifest(parsed);
  if (!result.valid()) {
    errors.push_back({"manifest-validation-error", RootLabel(plugin_root), Join(result.errors, "; "), ""});
    return plugin;
  }
  plugin.manifest = std::move(result.manifest);
  const std::string& name = plugin.manifest.name;

  // Whatever a manifest or its server lists hold, a bad plugin must fail to load rather than end the process.
  try {
    if (!plugin_root.empty()) {
      plugin.skill_dirs = validate_component_paths(plugin_root, plugin.manifest.skills, name, "skills", errors);
      plugin.skills = DiscoverSkills(plugin_root, name, plugin.skill_dirs);
      // Called for its errors only; the paths it returns are not kept.
      validate_component_paths(plugin_root, plugin.manifest.commands, name, "commands", errors);
    }
    std::vector<std::string> messages;
    plugin.mcp_servers = ExtractMcpServers(plugin_root, plugin.manifest.mcp_servers, messages);
    for (std::string& message : messages) errors.push_back({"mcp-config-invalid", name, std::move(message), "mcp"});
  } catch (const std::exception& e) {
    errors.push_back({"manifest-validation-error", RootLabel(plugin_root), e.what(), ""});
    return plugin;
  }
  // Set last, since a name marks success: an exception above returns before this line, even when
  // skills were already filled in.
  plugin.name = name;
  return plugin;
}

// The lock covers loading as well, so no other call can add the same name between the check and
// the insertion.
std::optional<LoadedPlugin> PluginManager::AddPlugin(const std::string& manifest_json, const fs::path& plugin_root) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PluginError> errors;
  LoadedPlugin plugin = load_plugin(manifest_json, plugin_root, errors);
  if (plugin.name.empty()) {
    // Earlier entries may be lesser ones, for example a "path-not-found" recorded before a later
    // step threw, so the first real load failure is looked up.
    const auto failure = std::find_if(errors.begin(), errors.end(), IsLoadFailure);
    if (logger_ && failure != errors.end()) logger_->warn("AddPlugin failed: {}", DescribeLoadFailure(*failure));
    return std::nullopt;
  }
  // Names stay unique in the list, and the lookups rely on that by stopping at the first match.
  // The plugin already there wins.
  const bool taken = std::any_of(plugins_.begin(), plugins_.end(),
                                 [&](const LoadedPlugin& existing) { return existing.name == plugin.name; });
  if (taken) {
    if (logger_) logger_->warn("Plugin '{}' already registered", PrintablePeerText(plugin.name));
    return std::nullopt;
  }
  if (logger_) logger_->info("Plugin added: {} (base={})", PrintablePeerText(plugin.name), RootLabel(plugin_root));
  plugins_.push_back(plugin);
  return plugin;
}

bool PluginManager::RemovePlugin(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it =
      std::find_if(plugins_.begin(), plugins_.end(), [&](const LoadedPlugin& plugin) { return plugin.name == name; });
  if (it == plugins_.end()) return false;
  plugins_.erase(it);
  if (logger_) logger_->info("Plugin removed: {}", PrintablePeerText(name));
  return true;
}

PluginLoadResult PluginManager::ReloadAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  PluginLoadResult result;
  for (LoadedPlugin& current : plugins_) {
    std::vector<PluginError> errors;
    LoadedPlugin fresh = load_plugin(current.manifest_json, fs::path(current.path), errors);
    if (fresh.name.empty()) {
      // The old plugin stays in the list unchanged and appears in neither plugin list of the
      // result, only through its errors.
      result.errors.insert(result.errors.end(), errors.begin(), errors.end());
      continue;
    }
    // load_plugin returns the plugin and its skills switched on, so earlier choices are copied
    // over by name. With "a" switched off and a new folder "b", the reload gives "a" off and "b"
    // on; a skill whose folder is gone drops out.
    fresh.enabled = current.enabled;
    for (PluginSkill& skill : fresh.skills) {
      const auto old = std::find_if(current.skills.begin(), current.skills.end(),
                                    [&](const PluginSkill& s) { return s.name == skill.name; });
      if (old != current.skills.end()) skill.enabled = old->enabled;
    }
    for (PluginMcpServer& server : fresh.mcp_servers) {
      const auto old = std::find_if(current.mcp_servers.begin(), current.mcp_servers.end(),
                                    [&](const PluginMcpServer& s) { return s.name == server.name; });
      if (old != current.mcp_servers.end()) server.enabled = old->enabled;
    }
    // Must follow the copying above, which still reads the old skills and servers from `current`.
    current = std::move(fresh);
    (current.enabled ? result.enabled_plugins : result.disabled_plugins).push_back(current);
    if (logger_) {
      logger_->info("Plugin reloaded: {} v{} ({})", PrintablePeerText(current.name),
                    PrintablePeerText(current.manifest.version), StateWord(current.enabled));
    }
  }
  return result;
}

std::optional<LoadedPlugin> PluginManager::Find(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const LoadedPlugin& plugin : plugins_) {
    if (plugin.name == name) return plugin;
  }
  return std::nullopt;
}

std::vector<LoadedPlugin> PluginManager::ListPlugins() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return plugins_;
}

std::vector<LoadedPlugin> PluginManager::GetEnabledPlugins() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<LoadedPlugin> out;
  std::copy_if(plugins_.begin(), plugins_.end(), std::back_inserter(out),
               [](const LoadedPlugin& plugin) { return plugin.enabled; });
  return out;
}

// Leaves the switches of skills and MCP servers as they are, so turning a plugin off and on again
// restores the former mix.
bool PluginManager::SetEnabled(const std::string& name, bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (LoadedPlugin& plugin : plugins_) {
    if (plugin.name != name) continue;
    plugin.enabled = enabled;
    if (logger_) logger_->info("Plugin {} {}", PrintablePeerText(name), StateWord(enabled));
    return true;
  }
  return false;
}

bool PluginManager::SetSkillEnabled(const std::string& plugin_name, const std::string& skill, bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (LoadedPlugin& plugin : plugins_) {
    if (plugin.name != plugin_name) continue;
    for (PluginSkill& candidate : plugin.skills) {
      // Accepts the folder name or the full key: "a" and "docs:a" both reach skill "a" of plugin
      // "docs".
      if (candidate.name != skill && candidate.key != skill) continue;
      candidate.enabled = enabled;
      if (logger_) {
        logger_->info("Plugin skill {}:{} {}", PrintablePeerText(plugin_name), PrintablePeerText(candidate.name),
                      StateWord(enabled));
      }
      return true;
    }
    return false;
  }
  return false;
}

// Finds the server by exact name within one plugin and returns false when either is unknown. The
// switch is recorded here and applied when GetPluginMcpServers builds its list.
bool PluginManager::SetMcpServerEnabled(const std::string& plugin_name, const std::string& server_name,
                                        bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (LoadedPlugin& plugin : plugins_) {
    if (plugin.name != plugin_name) continue;
    for (PluginMcpServer& server : plugin.mcp_servers) {
      if (server.name != server_name) continue;
      server.enabled = enabled;
      if (logger_) {
        logger_->info("Plugin MCP server {}:{} {}", PrintablePeerText(plugin_name), PrintablePeerText(server_name),
                      StateWord(enabled));
      }
      return true;
    }
    return false;
  }
  return false;
}

// Both switches count: a disabled plugin contributes none of its servers, even those still marked
// enabled. Servers come in the order their plugins were added, with configs as stored, not
// redacted as in ToJson.
std::vector<PluginMcpServer> PluginManager::GetPluginMcpServers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PluginMcpServer> out;
  for (const LoadedPlugin& plugin : plugins_) {
    if (!plugin.enabled) continue;
    for (const PluginMcpServer& server : plugin.mcp_servers) {
      if (server.enabled) out.push_back(server);
    }
  }
  return out;
}

}  // namespace borvik
