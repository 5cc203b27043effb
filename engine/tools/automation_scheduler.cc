#include "tools/automation_scheduler.h"

#include <sqlite3.h>

#include <stdexcept>
#include <utility>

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

}  // namespace

AutomationScheduler::AutomationScheduler(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<Database> database,
                                         JobCallback job_callback)
    : logger_(std::move(logger)), database_(std::move(database)), job_callback_(std::move(job_callback)) {
  if (!database_) throw std::runtime_error("Failed to initialize AutomationScheduler SQLite database");
  char* error = nullptr;
  if (sqlite3_exec(database_->handle(), kCreateAutomationsTable, nullptr, nullptr, &error) != SQLITE_OK) {
    if (logger_) {
      logger_->warn("SQL execution failed: {} | SQL: {}", error != nullptr ? error : "unknown error",
                    kCreateAutomationsTable);
    }
    sqlite3_free(error);
    throw std::runtime_error("Failed to initialize AutomationScheduler SQLite database");
  }
}

AutomationScheduler::~AutomationScheduler() = default;

}  // namespace borvik
