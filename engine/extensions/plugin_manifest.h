#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace borvik {

struct PluginAuthor {
  std::string name;
  std::string email;
  std::string url;

  // {"name"} plus "email" and "url" when they are not empty.
  nlohmann::json ToJson() const;
};

// What the engine reads of a plugin's manifest; every other key of the manifest is ignored.
struct PluginManifest {
  std::string name;  // trimmed
  std::string version;
  std::string description;
  std::optional<PluginAuthor> author;
  std::string homepage;
  std::string repository;
  std::string license;
  std::vector<std::string> keywords;
  std::vector<std::string> skills;    // relative to the plugin root, as written
  std::vector<std::string> commands;  // relative to the plugin root, as written
  nlohmann::json mcp_servers;         // raw; null when absent
};

struct PluginManifestParseResult {
  PluginManifest manifest;
  std::vector<std::string> errors;  // empty exactly when the manifest is valid

  bool valid() const { return errors.empty(); }
};

// One MCP server a plugin declares, from `.mcp.json` or the manifest.
struct PluginMcpServer {
  std::string name;
  std::string type;  // as written, "stdio" when the entry has none
  nlohmann::json config;
  bool enabled = true;
};

// Non-empty strings of an array, in order; a single non-empty string as a one-item list; otherwise nothing.
std::vector<std::string> to_string_vector(const nlohmann::json& value);

// Validates and reads a manifest; never reads files and never throws. A recognised key holding another JSON
// type than it should is a validation error, so such a manifest fails to load instead of ending the process.
PluginManifestParseResult ParsePluginManifest(const nlohmann::json& json);

// The plugin's servers in byte order of name: `.mcp.json` first, then the manifest's declarations replacing
// same-named ones. Problems with server lists are appended to `errors` and never stop the others. A server
// entry whose "type" is not a string makes the plugin unusable, so that throws std::invalid_argument.
//
// Server list files must lie inside the plugin root: absolute names, names whose real path leaves the root
// and, without a root, any named file are refused with a message. An empty root reads no `.mcp.json`.
std::vector<PluginMcpServer> ExtractMcpServers(const std::filesystem::path& plugin_root,
                                               const nlohmann::json& mcp_servers, std::vector<std::string>& errors);

// The server map of one server list file below the root, or null when it is missing, refused or unusable
// (a message is appended for every case except a missing file).
nlohmann::json load_mcp_servers_from_file(const std::filesystem::path& plugin_root,
                                          const std::filesystem::path& relative_path,
                                          std::vector<std::string>& errors);

// True when `path`, with symbolic links resolved as far as it exists, is `root` or lies below it.
bool IsPathWithinRoot(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace borvik
