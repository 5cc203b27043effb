#pragma once

#include <spdlog/logger.h>

#include "model/database.h"

namespace borvik {

// The two automation tables of the engine database: `automations` (the scheduler's jobs) and `automation_runs`
// (which sessions are runs of which job, read in joins with `automations`). Both are created here, by whichever
// store opens the database first, so that no store reads a table before it exists. Throws std::runtime_error when
// a table cannot be created; the failing statement is logged as a warning.
void CreateAutomationTables(Database& database, spdlog::logger& logger);

}  // namespace borvik
