/*
 * Creates the `automations` table and then the table of runs on the handle of an open database. IF
 * NOT EXISTS makes a repeated call leave existing tables as they are, and the first failure ends
 * the loop, so a later table is not tried.
 */
#include "model/automation_tables.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace borvik {
namespace {

constexpr const char* kCreateAutomationsTable =
    "CREATE TABLE IF NOT EXISTS automations ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "prompt TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "schedule TEXT NOT NULL, "
    "next_run_at INTEGER, "
    "last_run_at INTEGER, "
    "cwd TEXT NOT NULL DEFAULT '', "
    "model TEXT, "
    "created_at INTEGER NOT NULL, "
    "updated_at INTEGER NOT NULL, "
    "deleted_at INTEGER)";

// No foreign key ties `automation_id` to `automations`, so a run can be stored for a job that has
// no row.
constexpr const char* kCreateAutomationRunsTable =
    "CREATE TABLE IF NOT EXISTS automation_runs ("
    "thread_id TEXT PRIMARY KEY, "
    "automation_id TEXT NOT NULL, "
    "session_id TEXT NOT NULL, "
    "created_at INTEGER NOT NULL, "
    "updated_at INTEGER NOT NULL)";

}  // namespace

void CreateAutomationTables(Database& database, spdlog::logger& logger) {
  struct Table {
    const char* name;
    const char* statement;
  };
  for (const Table& table : {Table{"automations", kCreateAutomationsTable},
                             Table{"automation_runs", kCreateAutomationRunsTable}}) {
    char* error = nullptr;
    if (sqlite3_exec(database.handle(), table.statement, nullptr, nullptr, &error) == SQLITE_OK) continue;
    logger.warn("SQL execution failed: {} | SQL: {}", error != nullptr ? error : "unknown error", table.statement);
    // SQLite allocated the message, so it is freed here, after logging and before the throw;
    // freeing null does nothing.
    sqlite3_free(error);
    throw std::runtime_error(std::string("Failed to initialize ") + table.name + " table");
  }
}

}  // namespace borvik
