#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace borvik {

// One conversation's record, as kept in memory and in the `sessions` table.
struct SessionInfo {
  // A UUID text for top-level sessions, "agent-" followed by 8 hex digits for sub-agent sessions.
  std::string id;
  int64_t updated_at = 0;  // epoch milliseconds
  int64_t created_at = 0;  // epoch milliseconds
  std::string title;       // display name
  std::filesystem::path cwd;
  std::string model;      // empty when none was chosen
  std::string expert_id;  // empty when none was chosen
  // Free text; in use: "pending", "running", "working", "completed", "failed", "terminated".
  std::string status = "pending";
};

}  // namespace borvik
