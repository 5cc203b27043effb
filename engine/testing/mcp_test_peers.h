#pragma once

// Real MCP servers for the engine's MCP tests: the npm packages pinned in engine/extensions/testdata/mcp
// (installed by scripts/setup) and the SDK-built HTTP servers of http_server.mjs beside them; and a scripted stdio
// server in plain shell that lists as many tools as a test needs.
//
//   if (const std::string why = McpPeersMissingReason(); !why.empty()) GTEST_SKIP() << why;
//   NodeHttpMcpPeer peer("sse");  // serves on 127.0.0.1; ended with the object
//   config.url = peer.url();

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "base/child_process.h"

namespace borvik::testing {

// engine/extensions/testdata/mcp in the source tree.
std::filesystem::path McpPeersDir();

// Empty when node and the installed peers are there; otherwise the reason the tests that need them skip.
std::string McpPeersMissingReason();

// The command line that runs a peer's entry script with node ("node", script, args...).
std::vector<std::string> NodeCommand(const std::filesystem::path& script, const std::vector<std::string>& args);

// The reference servers' entry scripts.
std::filesystem::path EverythingServerScript();
std::filesystem::path FilesystemServerScript();

// The description (for borvik_mcp_register_service) of a stdio MCP service named `name`: /bin/sh running a script
// that answers the handshake, lists the tools of the JSON array in the file `tools_file` (written by the caller)
// and answers every other request with the text "answered". "mcp-<name>" names its processes in the process
// table.
nlohmann::json ToolListingShellService(const std::string& name, const std::filesystem::path& tools_file);

// One http_server.mjs process ("json", "sse" or "error"); the process group is ended on destruction.
class NodeHttpMcpPeer {
 public:
  explicit NodeHttpMcpPeer(const std::string& mode);

  // False (with error()) when the server did not report its port in time.
  bool ok() const { return port_ > 0; }
  const std::string& error() const { return error_; }
  std::string url() const;

 private:
  ChildProcess child_;
  int port_ = 0;
  std::string error_;
};

}  // namespace borvik::testing
