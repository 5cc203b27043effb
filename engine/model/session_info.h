#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace borvik {

// The longest texts a session record takes from its callers. Every listing of the sessions shows them all, so one
// record of megabytes made every listing as large; a longer text is refused rather than cut, being the caller's
// own. A title of any script that a person gives fits many times over.
inline constexpr std::size_t kMaxSessionTitleBytes = 4096;
// A model reference ("provider/model") and an expert id: names, far longer than any real one.
inline constexpr std::size_t kMaxSessionModelBytes = 1024;
inline constexpr std::size_t kMaxSessionExpertIdBytes = 1024;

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
