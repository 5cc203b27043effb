#pragma once

#include <spdlog/logger.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "model/database.h"

namespace borvik {

// One scheduled prompt: the agent runs `prompt` unattended in a new session inside `workspace_dir`.
struct AutomationJob {
  std::string id;
  std::string name;
  std::string schedule;  // cron expression as received
  std::string prompt;
  std::string model;  // may be empty
  std::filesystem::path workspace_dir;
  std::string status;  // "active" or "inactive"
  std::chrono::system_clock::time_point last_run_at{};
  std::chrono::system_clock::time_point next_run_at{};
  int64_t created_at = 0;  // epoch milliseconds
  int64_t updated_at = 0;  // epoch milliseconds
};

// Keeps the engine's scheduled prompts in the `automations` table and runs them through `job_callback` when
// they fall due. This form owns the table only; jobs and the scheduling thread come with the scheduler proper.
class AutomationScheduler {
 public:
  using JobCallback = std::function<void(const AutomationJob&)>;

  // Creates the `automations` table when missing. Throws std::runtime_error when it cannot be created.
  AutomationScheduler(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<Database> database,
                      JobCallback job_callback);
  ~AutomationScheduler();
  AutomationScheduler(const AutomationScheduler&) = delete;
  AutomationScheduler& operator=(const AutomationScheduler&) = delete;

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<Database> database_;
  JobCallback job_callback_;
};

}  // namespace borvik
