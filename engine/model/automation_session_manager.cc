/*
 * Ties run sessions to automations in two places: a map guarded by a mutex, which answers lookups,
 * and table rows, which outlast the process. Construction creates the tables, fills the map from
 * the rows and then fails sessions that were interrupted. A new session enters the map first and
 * the table second, and is undone if the row cannot be written. Listing reads the tables and not
 * the map, so after `DeleteAutomation` the runs are still listed for as long as the automation's
 * row is not marked as deleted.
 */
#include "model/automation_session_manager.h"

#include <sqlite3.h>

#include <mutex>
#include <stdexcept>

#include "base/random_util.h"
#include "base/time_util.h"
#include "model/automation_tables.h"

namespace borvik {
namespace {

// On a conflict `created_at` is left alone, so a rewritten row keeps its first creation time.
// SQLite accepts this clause only if `thread_id` is a primary key or has a unique index.
constexpr const char* kInsertRun =
    "INSERT INTO automation_runs (thread_id, automation_id, session_id, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?) "
    "ON CONFLICT(thread_id) DO UPDATE SET automation_id = excluded.automation_id, "
    "session_id = excluded.session_id, updated_at = excluded.updated_at";

// The inner join also drops runs whose automation has no row at all. The columns are read by
// position: 0 is the automation, 1 the session.
constexpr const char* kSelectLiveRuns =
    "SELECT automation_runs.automation_id, automation_runs.session_id FROM automation_runs "
    "INNER JOIN automations ON automation_runs.automation_id = automations.id "
    "WHERE automations.deleted_at IS NULL";

// `ListAutomationSessions` reads these columns by position, 0 to 8, so a change to the list must
// be made there too. No order is requested, so callers cannot rely on one.
constexpr const char* kSelectRunSessions =
    "SELECT sessions.id, sessions.updated_at, sessions.created_at, sessions.title, sessions.cwd, sessions.status, "
    "sessions.model, sessions.expert_id, automation_runs.automation_id FROM sessions "
    "INNER JOIN automation_runs ON sessions.id = automation_runs.session_id "
    "INNER JOIN automations ON automation_runs.automation_id = automations.id "
    "WHERE sessions.deleted_at IS NULL AND automations.deleted_at IS NULL";

}  // namespace

AutomationSessionManager::AutomationSessionManager(std::shared_ptr<spdlog::logger> logger,
                                                   std::shared_ptr<Database> database,
                                                   std::shared_ptr<SessionManager> session_manager)
    : logger_(std::move(logger)), database_(std::move(database)), session_manager_(std::move(session_manager)) {
  // The tables must exist before the loading, whose query joins them. The members are used here
  // because the parameters have already been moved from.
  CreateAutomationTables(*database_, *logger_);
  LoadAutomationRunsFromDatabase();
}

void AutomationSessionManager::LoadAutomationRunsFromDatabase() {
  // Collected under the lock and worked through after it is released, so the mutex is not held
  // during calls into the session manager.
  std::vector<std::string> session_ids;
  size_t count = 0;
  {
    std::unique_lock lock(mutex_);
    database_->Query(kSelectLiveRuns, [&](sqlite3_stmt* stmt) {
      std::string session_id = ColumnText(stmt, 1);
      // This copy has to come before the move in the next statement, which leaves `session_id`
      // without a dependable value.
      runs_[session_id] = ColumnText(stmt, 0);
      session_ids.push_back(std::move(session_id));
      return true;
    });
    // Counts map entries, not rows: two rows for one session make one entry, and the row read last
    // decides its automation.
    count = runs_.size();
  }
  // A run still "working" at start-up was cut off by the restart; nothing will ever finish it.
  for (const auto& session_id : session_ids) {
    auto session = session_manager_->GetSession(session_id);
    if (!session || session->status != "working") continue;
    logger_->warn("Automation session {} was still working after restart; marking as failed", session_id);
    session_manager_->UpdateStatus(session_id, "failed");
  }
  logger_->info("Loaded {} automation-run mappings", count);
}

SessionInfo AutomationSessionManager::CreateSession(const std::string& automation_id, const std::string& display_name,
                                                    const std::filesystem::path& cwd) {
  SessionInfo session = session_manager_->CreateSession(display_name, cwd);
  {
    std::unique_lock lock(mutex_);
    // The entry exists before the row is written, so `GetAutomationId` already answers for the
    // session during the save; the failure branch has to take it out again.
    runs_[session.id] = automation_id;
  }
  if (!SaveAutomationRunToDatabase(session.id, automation_id)) {
    // Without its run row the session would turn into an ordinary session at the next start; undo it instead.
    {
      std::unique_lock lock(mutex_);
      runs_.erase(session.id);
    }
    session_manager_->DeleteSession(session.id);
    throw std::runtime_error("Failed to save automation run: session=" + session.id + ", automation=" +
                             automation_id);
  }
  logger_->info("Created automation session: session={}, automation={}", session.id, automation_id);
  return session;
}

bool AutomationSessionManager::SaveAutomationRunToDatabase(const std::string& session_id,
                                                           const std::string& automation_id) {
  // Read once, so a new row starts with equal creation and update times.
  const int64_t now = common::NowMs();
  const std::string thread_id = "run-" + common::RandomUtil::GenerateHexString(16);
  return database_->Execute(kInsertRun, [&](Database::Binder& b) {
    // Bound parameters are numbered from 1, unlike result columns, which start at 0.
    b.BindText(1, thread_id);
    b.BindText(2, automation_id);
    b.BindText(3, session_id);
    b.BindInt64(4, now);
    b.BindInt64(5, now);
  });
}

std::string AutomationSessionManager::GetAutomationId(const std::string& session_id) const {
  std::shared_lock lock(mutex_);
  // `find` leaves the map unchanged, which the shared lock requires; `operator[]` would insert an
  // empty entry for an unknown session.
  auto it = runs_.find(session_id);
  return it == runs_.end() ? std::string() : it->second;
}

std::vector<AutomationSessionInfo> AutomationSessionManager::ListAutomationSessions() const {
  std::vector<AutomationSessionInfo> list;
  // The mutex is not taken, since `runs_` is not touched here.
  database_->Query(kSelectRunSessions, [&](sqlite3_stmt* stmt) {
    AutomationSessionInfo info;
    info.id = ColumnText(stmt, 0);
    info.updated_at = sqlite3_column_int64(stmt, 1);
    info.created_at = sqlite3_column_int64(stmt, 2);
    info.title = ColumnText(stmt, 3);
    info.cwd = ColumnText(stmt, 4);
    info.status = ColumnText(stmt, 5);
    info.model = ColumnText(stmt, 6);
    info.expert_id = ColumnText(stmt, 7);
    info.automation_id = ColumnText(stmt, 8);
    list.push_back(std::move(info));
    return true;
  });
  return list;
}

void AutomationSessionManager::DeleteAutomation(const std::string& automation_id) {
  size_t removed = 0;
  {
    std::unique_lock lock(mutex_);
    // An automation without runs in memory is no error: nothing is erased and the log reports 0
    // sessions.
    removed = std::erase_if(runs_, [&](const auto& entry) { return entry.second == automation_id; });
  }
  logger_->info("Deleted automation {} from memory, {} session(s) removed", automation_id, removed);
}

}  // namespace borvik
