#pragma once

// The local tool that searches the knowledge index of the calling session's working folder.
#include "cases/mcp/mcp_tool.h"

namespace dorvane {

class PellanWorkspaceManager;
struct PellanSearchOptions;

class SearchWorkspaceService : public McpTool {
 public:
  explicit SearchWorkspaceService(PellanWorkspaceManager& workspaces) : workspaces_(workspaces) {}

  std::string name() const override { return "searchWorkspace"; }
  std::vector<std::string> aliases() const override;
  nlohmann::ordered_json definition() const override;
  // Argument errors: a blank query (McpArgumentError), a limit that is not a number (another error). The tool
  // acts only in `workspaceDir`; none gives the "No active case workspace" error result.
  QCoro::Task<nlohmann::ordered_json> execute(nlohmann::ordered_json arguments,
                                              std::optional<QString> workspaceDir) override;

  // The search options of a call's arguments: each limit clamped to 1 .. its maximum, its default when absent.
  static PellanSearchOptions buildOptions(const nlohmann::ordered_json& arguments);

 private:
  PellanWorkspaceManager& workspaces_;
};

}  // namespace dorvane
