/*
 * Turns manifest JSON into a PluginManifest and builds the plugin's list of MCP servers.
 * ParsePluginManifest checks the plain fields and keeps "mcpServers" raw; ExtractMcpServers later
 * needs the plugin root to combine that value with the root's .mcp.json. Problems are appended to
 * the caller's error list and work goes on, except for a server type that is not a string, which
 * throws. List files are read through one function, which checks that they lie inside the root
 * before opening them.
 */
#include "extensions/plugin_manifest.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "base/json_parse.h"
#include "base/string_util.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Shared by both refusals in load_mcp_servers_from_file, so an absolute path and a link leading
// out read the same.
constexpr const char* kRefusedFilePrefix = "mcpServers file outside plugin root: ";

// Reads an optional string member; a member of another type is recorded as a validation error.
std::string ReadManifestString(const json& object, const char* key, const std::string& label,
                       std::vector<std::string>& errors) {
  // A missing key gives an empty string without an error, but an explicit null counts as a wrong
  // type. The label carries the full name for the message, such as "author.name" for key "name".
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (!it->is_string()) {
    errors.push_back("manifest key '" + label + "' must be a string");
    return {};
  }
  return it->get<std::string>();
}

// Resolves links and ".." in the part that exists. A trailing separator can leave an empty last
// component, which would match nothing in IsPathWithinRoot, so "/p/" is cut to "/p".
fs::path NormalisedRoot(const fs::path& root, std::error_code& ec) {
  fs::path canonical = fs::weakly_canonical(root, ec);
  if (!canonical.empty() && canonical.filename().empty()) canonical = canonical.parent_path();
  return canonical;
}

// A later copy replaces the whole value under a key; it does not merge fields. The null from a
// failed file load adds nothing.
void CopyEntries(const json& map, json& into) {
  if (!map.is_object()) return;
  for (const auto& [key, value] : map.items()) into[key] = value;
}

// With root /p, "bin/srv" becomes /p/bin/srv even if absent, while "node" becomes /p/node only if
// that exists. Absolute commands stay as they are.
std::string ResolveCommand(const fs::path& plugin_root, const std::string& command) {
  if (plugin_root.empty() || command.empty()) return command;
  const fs::path as_path(command);
  if (as_path.has_root_directory()) return command;
  const fs::path candidate = plugin_root / as_path;
  std::error_code ec;
  if (fs::exists(candidate, ec)) return candidate.string();
  // A bare program name is left to the transport's search path; anything with a folder part is the plugin's.
  if (as_path.has_parent_path()) return candidate.string();
  return command;
}

}  // namespace

// The name is written even when empty; the other two only when set.
json PluginAuthor::ToJson() const {
  json out = {{"name", name}};
  if (!email.empty()) out["email"] = email;
  if (!url.empty()) out["url"] = url;
  return out;
}

// Accepts one string or an array. Empty strings and values of other types are dropped silently;
// order and duplicates are kept.
std::vector<std::string> to_string_vector(const json& value) {
  std::vector<std::string> out;
  if (value.is_array()) {
    for (const auto& item : value) {
      if (item.is_string() && !item.get_ref<const std::string&>().empty()) out.push_back(item.get<std::string>());
    }
  } else if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
    out.push_back(value.get<std::string>());
  }
  return out;
}

// Collects every field error instead of stopping at the first, so the manifest may be partly
// filled and callers must check errors before using it.
PluginManifestParseResult ParsePluginManifest(const json& value) {
  PluginManifestParseResult result;
  if (!value.is_object()) {
    result.errors.push_back("manifest must be a JSON object");
    return result;
  }
  PluginManifest& manifest = result.manifest;
  std::vector<std::string>& errors = result.errors;

  const auto name_it = value.find("name");
  // Handled apart from the empty name, so that a name of 7 gives one error and not "plugin name is
  // required" as well.
  if (name_it != value.end() && !name_it->is_string()) {
    errors.push_back("manifest key 'name' must be a string");
  } else {
    manifest.name = Trim(ReadManifestString(value, "name", "name", errors));
    if (manifest.name.empty()) {
      errors.push_back("plugin name is required");
    } else if (manifest.name.find(' ') != std::string::npos) {
      errors.push_back("plugin name cannot contain spaces; use kebab-case");
    }
  }

  manifest.version = ReadManifestString(value, "version", "version", errors);
  manifest.description = ReadManifestString(value, "description", "description", errors);
  manifest.homepage = ReadManifestString(value, "homepage", "homepage", errors);
  manifest.repository = ReadManifestString(value, "repository", "repository", errors);
  manifest.license = ReadManifestString(value, "license", "license", errors);

  const auto author_it = value.find("author");
  // An author of another type is skipped without an error, but wrong types inside an author object
  // are reported.
  if (author_it != value.end() && author_it->is_object()) {
    PluginAuthor author;
    author.name = ReadManifestString(*author_it, "name", "author.name", errors);
    author.email = ReadManifestString(*author_it, "email", "author.email", errors);
    author.url = ReadManifestString(*author_it, "url", "author.url", errors);
    manifest.author = std::move(author);
  }

  if (const auto it = value.find("keywords"); it != value.end()) manifest.keywords = to_string_vector(*it);
  if (const auto it = value.find("skills"); it != value.end()) manifest.skills = to_string_vector(*it);
  if (const auto it = value.find("commands"); it != value.end()) manifest.commands = to_string_vector(*it);
  if (const auto it = value.find("mcpServers"); it != value.end()) manifest.mcp_servers = *it;
  return result;
}

// Compares whole components, so /p/kit2 is not inside /p/kit although the text begins alike. The
// root counts as inside itself, and a path that cannot be resolved counts as outside.
bool IsPathWithinRoot(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  const fs::path root_c = NormalisedRoot(root, ec);
  if (ec || root_c.empty()) return false;
  const fs::path path_c = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto root_it = root_c.begin();
  for (auto path_it = path_c.begin(); root_it != root_c.end(); ++root_it, ++path_it) {
    // The end check comes first because a path shorter than the root has no component left to
    // read.
    if (path_it == path_c.end() || *path_it != *root_it) return false;
  }
  return true;
}

json load_mcp_servers_from_file(const fs::path& plugin_root, const fs::path& relative_path,
                                std::vector<std::string>& errors) {
  // Joining an absolute path drops plugin_root, so the result can be /etc/x.json itself.
  const fs::path file = plugin_root / relative_path;
  // A plugin describes only its own folder; a list file elsewhere could make it read any file on the machine.
  if (plugin_root.empty() || relative_path.has_root_directory()) {
    errors.push_back(kRefusedFilePrefix + file.string());
    return nullptr;
  }
  std::error_code ec;
  const bool present = fs::exists(file, ec);
  // Only a file known to be absent is passed over silently. If the lookup itself failed, the code
  // goes on and reports an error.
  if (!present && !ec) return nullptr;
  if (!IsPathWithinRoot(plugin_root, file)) {
    errors.push_back(kRefusedFilePrefix + file.string());
    return nullptr;
  }
  std::ifstream in;
  // A folder or a pipe is never opened; the stream stays closed and the next check reports it.
  if (present && fs::is_regular_file(file, ec)) in.open(file, std::ios::binary);
  if (!in.is_open()) {
    errors.push_back("mcpServers file unreadable: " + file.string());
    return nullptr;
  }
  std::ostringstream text;
  text << in.rdbuf();

  json parsed;
  try {
    parsed = ParseJson(text.str());
  } catch (const json::parse_error& e) {
    errors.push_back(std::string("mcpServers file parse error: ") + e.what());
    return nullptr;
  }
  if (!parsed.is_object()) {
    errors.push_back("mcpServers file is not an object: " + file.string());
    return nullptr;
  }
  // Two layouts are accepted: the server map under "mcpServers", or the map as the whole file.
  const auto inner = parsed.find("mcpServers");
  if (inner != parsed.end() && inner->is_object()) return *inner;
  return parsed;
}

// Later sources win by server name: .mcp.json first, then the manifest, with array elements in
// order. The result is sorted by name, since json objects keep their keys sorted.
std::vector<PluginMcpServer> ExtractMcpServers(const fs::path& plugin_root, const json& mcp_servers,
                                               std::vector<std::string>& errors) {
  json merged = json::object();
  // Skipped without a root, where the load would record a refusal for a file nobody asked for.
  if (!plugin_root.empty()) CopyEntries(load_mcp_servers_from_file(plugin_root, ".mcp.json", errors), merged);

  if (!mcp_servers.is_null()) {
    json declared = json::object();
    const auto add_source = [&](const json& source) {
      if (source.is_object()) {
        CopyEntries(source, declared);
      } else if (source.is_string()) {
        CopyEntries(load_mcp_servers_from_file(plugin_root, source.get<std::string>(), errors), declared);
      }
    };
    if (mcp_servers.is_object() || mcp_servers.is_string()) {
      add_source(mcp_servers);
    } else if (mcp_servers.is_array()) {
      for (const auto& element : mcp_servers) add_source(element);
    } else {
      errors.push_back("mcpServers must be an object, path string, or array");
    }
    CopyEntries(declared, merged);
  }

  std::vector<PluginMcpServer> servers;
  for (const auto& [name, entry] : merged.items()) {
    if (!entry.is_object()) continue;
    PluginMcpServer server;
    server.name = name;
    server.type = "stdio";
    // A missing type means stdio, but a null one is present and throws, which discards the servers
    // built so far.
    if (const auto type = entry.find("type"); type != entry.end()) {
      if (!type->is_string()) {
        throw std::invalid_argument("MCP server '" + name + "' has a \"type\" that is not a string");
      }
      server.type = type->get<std::string>();
    }
    server.config = entry;
    // The map key overrides any "name" inside the entry.
    server.config["name"] = name;
    // Case is ignored here, yet server.type keeps its spelling. Other types keep their command
    // untouched.
    if (AsciiLower(server.type) == "stdio") {
      auto command = server.config.find("command");
      if (command != server.config.end() && command->is_string()) {
        *command = ResolveCommand(plugin_root, command->get<std::string>());
      }
    }
    server.enabled = true;
    servers.push_back(std::move(server));
  }
  return servers;
}

}  // namespace borvik
