#pragma once

// The local tool that reports the indexing progress of the calling session's working folder.
#include "cases/mcp/mcp_tool.h"

namespace dorvane {

class PellanWorkspaceManager;
struct PellanIndexStatus;
struct PellanKnowledgeUiState;

class GetWorkspaceKnowledgeStatusService : public McpTool {
 public:
  explicit GetWorkspaceKnowledgeStatusService(PellanWorkspaceManager& workspaces) : workspaces_(workspaces) {}

  std::string name() const override { return "getWorkspaceKnowledgeStatus"; }
  std::vector<std::string> aliases() const override;
  nlohmann::ordered_json definition() const override;
  // The arguments are not read. The tool acts only in `workspaceDir`; none gives the "No active case workspace"
  // error result.
  QCoro::Task<nlohmann::ordered_json> execute(nlohmann::ordered_json arguments,
                                              std::optional<QString> workspaceDir) override;

  // The status as the model reads it, one fact a line.
  static QString formatText(const PellanIndexStatus& status, const PellanKnowledgeUiState& state);

 private:
  PellanWorkspaceManager& workspaces_;
};

}  // namespace dorvane
