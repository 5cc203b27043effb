#pragma once

#include <spdlog/logger.h>

#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/database.h"
#include "model/session_info.h"
#include "model/session_manager.h"

namespace borvik {

// A run session in the list of automation runs.
struct AutomationSessionInfo : SessionInfo {
  std::string automation_id;
};

// Records which sessions are runs of which automation: in memory and in the `automation_runs` table. The
// automations themselves live in the scheduler's `automations` table, which is only read here in joins, so runs of
// an automation that was removed (its `deleted_at` set) are neither loaded nor listed.
// Every operation may be called from any thread.
class AutomationSessionManager {
 public:
  // Creates the automation tables (the joins read the scheduler's table too) and loads the runs of existing
  // automations. Runs whose session was still "working" were cut off by the restart and are marked "failed".
  // Throws std::runtime_error when a table cannot be created.
  AutomationSessionManager(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<Database> database,
                           std::shared_ptr<SessionManager> session_manager);

  // A new session for one run of the automation, recorded as its run. Throws std::runtime_error when the session
  // or its run record cannot be saved; no session is left behind then.
  SessionInfo CreateSession(const std::string& automation_id, const std::string& display_name,
                            const std::filesystem::path& cwd);

  // The automation of a run session; empty for any other session.
  std::string GetAutomationId(const std::string& session_id) const;

  // Live run sessions of existing automations, read from the tables (runs of earlier starts included).
  std::vector<AutomationSessionInfo> ListAutomationSessions() const;

  // Forgets the automation's runs in memory; rows and sessions stay.
  void DeleteAutomation(const std::string& automation_id);

 private:
  void LoadAutomationRunsFromDatabase();
  bool SaveAutomationRunToDatabase(const std::string& session_id, const std::string& automation_id);

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<Database> database_;
  std::shared_ptr<SessionManager> session_manager_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::string> runs_;  // session id -> automation id
};

}  // namespace borvik
