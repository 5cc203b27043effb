/*
 * Provides MCP servers for tests in two ways: descriptions and command lines that a caller
 * launches, and an HTTP peer process that is started here. The peer's constructor blocks until the
 * child prints its port or fails, and leaves either a positive port or an error text.
 */
#include "testing/mcp_test_peers.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

namespace borvik::testing {
namespace {

using namespace std::chrono_literals;

// Answers one JSON request per line. A line without a numeric id, such as a notification, gets no
// reply. The tools file is pasted unchanged into the listing, so it must hold no line break, not
// even at its end, for the reply to stay on one line. It is read anew for each listing, so a test
// can change the tools in between.
const char kToolListingScript[] = R"(while IFS= read -r line; do
  id=$(printf '%s' "$line" | sed -n 's/.*"id":\([0-9]*\).*/\1/p')
  [ -z "$id" ] && continue
  case "$line" in
    *'"method":"initialize"'*) printf '{"jsonrpc":"2.0","id":%s,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"sh","version":"1"}}}\n' "$id" ;;
    *'"method":"tools/list"'*) printf '{"jsonrpc":"2.0","id":%s,"result":{"tools":' "$id"; cat "$TOOLS"; printf '}}\n' ;;
    *) printf '{"jsonrpc":"2.0","id":%s,"result":{"content":[{"type":"text","text":"answered"}]}}\n' "$id" ;;
  esac
done)";

bool NodeOnPath() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((std::filesystem::path(dir) / "node").c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

std::filesystem::path McpPeersDir() {
  return std::filesystem::path(BORVIK_ENGINE_SOURCE_DIR) / "extensions" / "testdata" / "mcp";
}

std::string McpPeersMissingReason() {
  if (!NodeOnPath()) return "node is not installed; run scripts/setup to test against real MCP servers";
  if (!std::filesystem::is_directory(McpPeersDir() / "node_modules" / "@modelcontextprotocol")) {
    return "MCP test peers are not installed in " + McpPeersDir().string() + "; run scripts/setup";
  }
  return "";
}

std::vector<std::string> NodeCommand(const std::filesystem::path& script, const std::vector<std::string>& args) {
  std::vector<std::string> command{"node", script.string()};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

nlohmann::json ToolListingShellService(const std::string& name, const std::filesystem::path& tools_file) {
  // sh takes the argument after the script text as $0, so the last one labels the process and is
  // not seen as input.
  return {{"name", name},
          {"type", "stdio"},
          {"command", "/bin/sh"},
          {"args", {"-c", kToolListingScript, "mcp-" + name}},
          {"env", {{"TOOLS", tools_file.string()}}}};
}

std::filesystem::path EverythingServerScript() {
  return McpPeersDir() / "node_modules" / "@modelcontextprotocol" / "server-everything" / "dist" / "index.js";
}

std::filesystem::path FilesystemServerScript() {
  return McpPeersDir() / "node_modules" / "@modelcontextprotocol" / "server-filesystem" / "dist" / "index.js";
}

NodeHttpMcpPeer::NodeHttpMcpPeer(const std::string& mode) {
  ChildProcessOptions options;
  options.argv = NodeCommand(McpPeersDir() / "http_server.mjs", {mode});
  options.working_directory = McpPeersDir().string();
  // The port stays 0 on this path, which makes ok() false.
  if (!child_.Start(options, &error_)) return;
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    bool dropped = false;
    int error_number = 0;
    const auto status = child_.Read(ChildProcess::Stream::Stdout, &out, 4096, 0, &dropped, &error_number);
    const std::size_t newline = out.find('\n');
    // Waits for the whole line, since a port cut short, such as "PORT 81" of "PORT 8123", would
    // parse as a wrong number.
    if (newline != std::string::npos) {
      // For "PORT 8123\n" the line feed is at 9, so four characters from offset 5 are parsed. Text
      // without digits gives 0 and ends up as an error below.
      if (out.starts_with("PORT ")) port_ = std::atoi(out.substr(5, newline - 5).c_str());
      if (port_ <= 0) error_ = "unexpected output: " + out;
      return;
    }
    // Tested after the search for a line, so a port that arrives together with the end of the
    // output still counts.
    if (status != ChildProcess::ReadStatus::WouldBlock) break;
    child_.WaitForActivity(100ms);
  }
  // Reached when the output ended or 20 seconds passed without a full line; what the child wrote
  // to stderr goes into the error.
  std::string err;
  bool dropped = false;
  int error_number = 0;
  child_.Read(ChildProcess::Stream::Stderr, &err, 8192, 0, &dropped, &error_number);
  error_ = "http_server.mjs " + mode + " did not start: " + err;
}

std::string NodeHttpMcpPeer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

}  // namespace borvik::testing
