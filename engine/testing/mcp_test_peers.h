#pragma once

// Real MCP servers for the engine's MCP tests: the npm packages pinned in engine/extensions/testdata/mcp
// (installed by scripts/setup) and the SDK-built HTTP servers of http_server.mjs beside them.
//
//   if (const std::string why = McpPeersMissingReason(); !why.empty()) GTEST_SKIP() << why;
//   NodeHttpMcpPeer peer("sse");  // serves on 127.0.0.1; ended with the object
//   config.url = peer.url();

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
