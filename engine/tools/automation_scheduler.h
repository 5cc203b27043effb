#pragma once

#include <spdlog/logger.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "model/database.h"
#include "model/session_info.h"
#include "tools/automation_clock.h"

namespace borvik {

// The longest texts a job takes. Every listing of the jobs shows them all, and each run sends the prompt to the model
// and gives its session the job's name and model; a longer text is refused rather than cut, being its caller's own.
// The prompt has room for far more than a person writes for one task.
inline constexpr std::size_t kMaxAutomationNameBytes = kMaxSessionTitleBytes;
inline constexpr std::size_t kMaxAutomationScheduleBytes = 1024;
inline constexpr std::size_t kMaxAutomationPromptBytes = 64 * 1024;
inline constexpr std::size_t kMaxAutomationModelBytes = kMaxSessionModelBytes;
// The working folder takes kMaxPathBytes, the longest path the system takes.

// One scheduled prompt: the agent runs `prompt` unattended in a new session inside `workspace_dir`.
struct AutomationJob {
  std::string id;  // "automation-" and the creation time in epoch milliseconds
  std::string name;
  std::string schedule;  // cron expression as received
  std::string prompt;
  std::string model;  // may be empty
  std::filesystem::path workspace_dir;
  std::string status;                                   // "active" or "inactive"; only "active" runs
  std::chrono::system_clock::time_point last_run_at{};  // the epoch while it never ran
  std::chrono::system_clock::time_point next_run_at{};  // at or before the epoch: the schedule has no next run
  int64_t created_at = 0;                               // epoch milliseconds
  int64_t updated_at = 0;                               // epoch milliseconds
};

// Keeps the engine's scheduled prompts in the `automations` table and, while started, runs them on one thread of
// its own through `job_callback` when they fall due. Each pass runs every due job on a thread of its own, waits
// for all of them, then computes their next times and sleeps until the earliest one (at most a minute), or until a
// job is added, changed or removed. A stop asks the runs in flight to end (stop_requested()) and waits for them.
//
// Every operation that writes the table reports a failed write as a std::runtime_error and leaves the job list as
// it was before the call.
class AutomationScheduler {
 public:
  using JobCallback = std::function<void(const AutomationJob&)>;
  using TimePoint = std::chrono::system_clock::time_point;

  // Creates the `automations` table when missing and loads its live rows; does not start the thread. Throws
  // std::runtime_error when the table cannot be created. `clock` defaults to the system clock.
  AutomationScheduler(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<Database> database,
                      JobCallback job_callback, std::shared_ptr<AutomationClock> clock = nullptr);
  // Stops as Stop does.
  ~AutomationScheduler();
  AutomationScheduler(const AutomationScheduler&) = delete;
  AutomationScheduler& operator=(const AutomationScheduler&) = delete;

  // Starts the thread unless it runs. Never blocks: a Start that arrives while a Stop waits for the old thread
  // starts the new one as soon as the old one has ended.
  void Start();
  // Ends the thread and waits for it, which includes every job run of the current pass; those runs see
  // stop_requested() meanwhile. Must not be called from a job callback, nor while holding a lock that a running
  // job needs to finish.
  void Stop();
  bool running() const { return running_; }
  // True from the start of a Stop until the runs of the pass under way have ended: a job callback that sees it
  // ends its run early. Any thread may ask.
  bool stop_requested() const { return stop_requested_; }

  // Throws std::invalid_argument, naming the text and its length, when one of a job's texts is longer than its
  // bound above; an absent text is passed as empty. AddJob and UpdateJob check their texts so; a caller that
  // would have to copy or read a text of any length first checks it here.
  static void CheckJobTexts(std::string_view name, std::string_view schedule, std::string_view prompt,
                            std::string_view model, std::string_view workspace_dir);

  // Adds an active job and returns its id; an invalid schedule is stored as given. Throws std::invalid_argument,
  // adding nothing, for a text longer than its bound above.
  std::string AddJob(const std::string& name, const std::string& schedule, const std::string& prompt,
                     const std::string& model, const std::string& workspace_dir);
  // Applies the values that are present; `enabled` true activates the job and recomputes its next run, false
  // deactivates it. False when `id` resolves to no job. Throws std::invalid_argument, changing nothing, for a text
  // longer than its bound above.
  bool UpdateJob(const std::string& id, const std::optional<std::string>& name,
                 const std::optional<std::string>& schedule, const std::optional<std::string>& prompt,
                 const std::optional<std::string>& model, const std::optional<std::string>& workspace_dir,
                 std::optional<bool> enabled);
  // Soft-deletes the job's row and forgets the job. False when `id` resolves to no job.
  bool RemoveJob(const std::string& id);
  // `id` is a full id or a prefix that exactly one job's id starts with.
  std::optional<AutomationJob> GetJob(const std::string& id) const;
  std::vector<AutomationJob> ListJobs() const;

  // The next due time of `schedule` strictly after `after`, in local time, whole seconds. Five fields get a seconds
  // field of 0 in front. A schedule that can never match gives one second before the epoch; one that cannot be
  // read is logged and gives `after` plus one hour.
  static TimePoint NextRunAfter(const std::string& schedule, TimePoint after,
                                const std::shared_ptr<spdlog::logger>& logger);

 private:
  void LoadJobsFromDatabase();
  bool SaveJobToDatabase(const AutomationJob& job);
  bool SoftDeleteJobInDatabase(const std::string& id, int64_t now_ms);
  int64_t NewestIdTimeInDatabase();
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
  // The index of the job `id` names (an exact id, else the one id it is a prefix of), or kNotFound.
  std::size_t ResolveLocked(const std::string& id) const;
  // NextRunAfter that also logs, once for each computation, a schedule without a next run.
  TimePoint NextRunLocked(const AutomationJob& job, TimePoint after) const;
  void RunDueJobs(const std::vector<AutomationJob>& due);
  // With lifecycle_mutex_ held.
  void StartThreadLocked();
  void SchedulerLoop();
  void NotifyChanged();

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<Database> database_;
  JobCallback job_callback_;
  std::shared_ptr<AutomationClock> clock_;

  mutable std::mutex mutex_;  // guards jobs_, last_id_ms_ and every table write
  std::condition_variable cv_;
  std::vector<AutomationJob> jobs_;
  int64_t last_id_ms_ = 0;

  // Start and Stop, kept apart without ever holding a lock while Stop joins the thread.
  std::mutex lifecycle_mutex_;
  std::condition_variable lifecycle_cv_;
  std::thread thread_;
  bool stopping_ = false;         // a Stop is joining the thread
  bool start_requested_ = false;  // a Start arrived meanwhile

  std::atomic<bool> running_{false};
  std::atomic<bool> changed_{false};
  std::atomic<bool> stop_requested_{false};
};

}  // namespace borvik
