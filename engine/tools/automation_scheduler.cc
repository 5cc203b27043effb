/*
 * Keeps automations both in memory and in SQLite, and runs the due ones from one background
 * thread. SchedulerLoop copies the due jobs under `mutex_`, runs them without it, then takes it
 * again to store their new times and to sleep. Adding, updating and removing write the row first
 * and the in-memory list second, then wake the loop through NotifyChanged. `lifecycle_mutex_`
 * guards the thread handle and the start and stop flags; where both mutexes are needed, it is
 * taken first.
 */
#include "tools/automation_scheduler.h"

#include <spdlog/sinks/null_sink.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "base/path_limits.h"
#include "base/string_util.h"
#include "model/automation_tables.h"
#include "tools/cron_expression.h"

namespace borvik {

namespace {

using std::chrono::system_clock;
using namespace std::chrono_literals;

// The column order must match the indexes that LoadJobsFromDatabase reads.
constexpr const char* kLoadJobs =
    "SELECT id, name, prompt, status, schedule, next_run_at, last_run_at, cwd, model, created_at, updated_at "
    "FROM automations WHERE deleted_at IS NULL";

// SaveJobToDatabase binds the eleven placeholders in this order, counted from 1. A save also
// clears deleted_at, so saving a removed job would bring it back.
constexpr const char* kUpsertJob =
    "INSERT INTO automations (id, name, prompt, status, schedule, next_run_at, last_run_at, cwd, model, "
    "created_at, updated_at, deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL) "
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, prompt = excluded.prompt, status = excluded.status, "
    "schedule = excluded.schedule, next_run_at = excluded.next_run_at, last_run_at = excluded.last_run_at, "
    "cwd = excluded.cwd, model = excluded.model, created_at = excluded.created_at, "
    "updated_at = excluded.updated_at, deleted_at = NULL";

constexpr const char* kSoftDeleteJob = "UPDATE automations SET deleted_at = ?, updated_at = ? WHERE id = ?";

// Removed rows count too: a new id must never take over a removed job's row (and with it that job's runs).
constexpr const char* kNewestIdTime =
    "SELECT MAX(CAST(SUBSTR(id, 12) AS INTEGER)) FROM automations WHERE id LIKE 'automation-%'";

// Eleven characters long, which is why kNewestIdTime takes the number from position 12, as SQLite
// counts from 1.
constexpr std::string_view kIdPrefix = "automation-";

// Microseconds divided by 1000, truncated toward zero: one second before the epoch is written as -1000.
int64_t ToEpochMs(system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count() / 1000;
}

system_clock::time_point FromStoredMs(sqlite3_stmt* stmt, int column) {
  const int64_t ms = sqlite3_column_type(stmt, column) == SQLITE_NULL ? 0 : sqlite3_column_int64(stmt, column);
  // NULL, zero and negative values all load as the epoch, which HasNextRun takes as no next run. A
  // schedule that never matches is stored as -1000 and so is still never due after a reload.
  return ms > 0 ? system_clock::time_point(std::chrono::milliseconds(ms)) : system_clock::time_point();
}

// The text of a value that may be absent; an absent one is empty.
std::string_view TextOf(const std::optional<std::string>& value) { return value ? *value : std::string_view(); }

bool HasNextRun(system_clock::time_point next_run_at) { return next_run_at.time_since_epoch().count() > 0; }

// Counts a word at its first character, so leading, trailing and repeated spaces add nothing: " 0
// 9  * * * " has 5 words.
std::size_t CountWords(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (char c : text) {
    // std::isspace is undefined for negative values, which a plain char above 127 can become,
    // hence the cast.
    const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

}  // namespace

AutomationScheduler::AutomationScheduler(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<Database> database,
                                         JobCallback job_callback, std::shared_ptr<AutomationClock> clock)
    : logger_(std::move(logger)),
      database_(std::move(database)),
      job_callback_(std::move(job_callback)),
      clock_(std::move(clock)) {
  // A logger with a null sink lets the other methods log without checking for one.
  if (!logger_)
    logger_ = std::make_shared<spdlog::logger>("automation", std::make_shared<spdlog::sinks::null_sink_mt>());
  if (!clock_) clock_ = std::make_shared<SystemAutomationClock>();
  if (!database_) throw std::runtime_error("Failed to initialize AutomationScheduler SQLite database");
  try {
    CreateAutomationTables(*database_, *logger_);
  } catch (const std::runtime_error&) {
    throw std::runtime_error("Failed to initialize AutomationScheduler SQLite database");
  }
  std::lock_guard lock(mutex_);
  LoadJobsFromDatabase();
  // Starting from the largest stored number keeps new ids unique after a restart, even when the
  // wall clock has been set back.
  last_id_ms_ = NewestIdTimeInDatabase();
  logger_->info("Loaded {} automations from SQLite store", jobs_.size());
}

AutomationScheduler::~AutomationScheduler() { Stop(); }

void AutomationScheduler::Start() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  // The thread that is stopping carries out this request after its join, so the caller returns at
  // once.
  if (stopping_) {
    start_requested_ = true;
    return;
  }
  if (thread_.joinable()) return;
  StartThreadLocked();
}

// The caller holds `lifecycle_mutex_`. `running_` has to be true before the thread exists, or
// SchedulerLoop could find it false and return straight away.
void AutomationScheduler::StartThreadLocked() {
  {
    std::lock_guard lock(mutex_);
    running_ = true;
    // The first pass sees every change made while stopped; no need to wake it again for them.
    changed_ = false;
  }
  try {
    thread_ = std::thread(&AutomationScheduler::SchedulerLoop, this);
  } catch (...) {
    // No loop came into being, so the flag must not claim one.
    running_ = false;
    throw;
  }
}

// Must not be called from a job callback: the join waits for the scheduler thread, which in turn
// waits for that callback to end.
void AutomationScheduler::Stop() {
  std::unique_lock lifecycle(lifecycle_mutex_);
  if (stopping_) {
    // This stop comes after any start that is waiting for the stop in progress.
    start_requested_ = false;
    // A second caller waits for the first one's join, so it too returns only after the old thread
    // has ended.
    lifecycle_cv_.wait(lifecycle, [this] { return !stopping_; });
    return;
  }
  if (!thread_.joinable()) return;
  // Moving the handle out leaves `thread_` empty, so this call alone owns the join and a restart
  // can assign a new thread; assigning over a joinable one would terminate the program.
  std::thread thread = std::move(thread_);
  stopping_ = true;
  // The runs in flight end early rather than when their work is done.
  stop_requested_ = true;
  // The join can last as long as the longest running job; a Start meanwhile must not wait for it, since its
  // caller may hold a lock that the job needs to finish.
  lifecycle.unlock();
  {
    // Clearing the flag under `mutex_` means the loop is either still ahead of its `wake` check or
    // already asleep, not between the two, so the notification below cannot be lost.
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  cv_.notify_all();
  thread.join();

  lifecycle.lock();
  stopping_ = false;
  stop_requested_ = false;
  // A Start that came during the join has already returned to its caller, so a failure to restart
  // can only be logged.
  if (start_requested_) {
    start_requested_ = false;
    try {
      StartThreadLocked();
    } catch (const std::exception& e) {
      logger_->error("Failed to restart automation scheduler: {}", e.what());
    }
  }
  lifecycle_cv_.notify_all();
}

void AutomationScheduler::CheckJobTexts(std::string_view name, std::string_view schedule, std::string_view prompt,
                                        std::string_view model, std::string_view workspace_dir) {
  RequireAtMostBytes("Automation job name", name, kMaxAutomationNameBytes);
  RequireAtMostBytes("Automation job schedule", schedule, kMaxAutomationScheduleBytes);
  RequireAtMostBytes("Automation job prompt", prompt, kMaxAutomationPromptBytes);
  RequireAtMostBytes("Automation job model", model, kMaxAutomationModelBytes);
  RequireAtMostBytes("Automation job working folder", workspace_dir, kMaxPathBytes);
}

std::string AutomationScheduler::AddJob(const std::string& name, const std::string& schedule, const std::string& prompt,
                                        const std::string& model, const std::string& workspace_dir) {
  CheckJobTexts(name, schedule, prompt, model, workspace_dir);
  const TimePoint now = clock_->Now();
  const int64_t now_ms = ToEpochMs(now);
  AutomationJob job;
  job.name = name;
  job.schedule = schedule;
  job.prompt = prompt;
  job.model = model;
  job.workspace_dir = workspace_dir;
  job.status = "active";
  job.created_at = now_ms;
  job.updated_at = now_ms;

  std::lock_guard lock(mutex_);
  // Two jobs made within one millisecond would otherwise share an id, and the second row would replace the first.
  const int64_t id_ms = std::max(now_ms, last_id_ms_ + 1);
  job.id = std::string(kIdPrefix) + std::to_string(id_ms);
  job.next_run_at = NextRunLocked(job, now);
  // The row is written first: if that fails, the throw leaves `jobs_` and `last_id_ms_` as they
  // were.
  if (!SaveJobToDatabase(job)) throw std::runtime_error("Failed to save automation '" + job.id + "'");
  last_id_ms_ = id_ms;
  jobs_.push_back(job);
  NotifyChanged();
  logger_->info("Added automation '{}' ({}): {}", PrintablePeerText(job.name), job.id, PrintablePeerText(job.schedule));
  return job.id;
}

bool AutomationScheduler::UpdateJob(const std::string& id, const std::optional<std::string>& name,
                                    const std::optional<std::string>& schedule,
                                    const std::optional<std::string>& prompt, const std::optional<std::string>& model,
                                    const std::optional<std::string>& workspace_dir, std::optional<bool> enabled) {
  CheckJobTexts(TextOf(name), TextOf(schedule), TextOf(prompt), TextOf(model), TextOf(workspace_dir));
  if (id.empty()) return false;
  std::lock_guard lock(mutex_);
  const std::size_t index = ResolveLocked(id);
  if (index == kNotFound) return false;
  // The edits go to a copy, so a failed save throws with the job in memory unchanged.
  AutomationJob job = jobs_[index];
  const TimePoint now = clock_->Now();
  if (name) job.name = *name;
  if (schedule) job.schedule = *schedule;
  if (prompt) job.prompt = *prompt;
  if (model) job.model = *model;
  if (workspace_dir) job.workspace_dir = *workspace_dir;
  if (enabled) job.status = *enabled ? "active" : "inactive";
  // A disabled job keeps its next time; enabling recomputes it, so time spent disabled is not made up for.
  if (schedule || enabled.value_or(false)) job.next_run_at = NextRunLocked(job, now);
  job.updated_at = ToEpochMs(now);
  if (!SaveJobToDatabase(job)) throw std::runtime_error("Failed to save automation '" + job.id + "'");
  jobs_[index] = std::move(job);
  logger_->info("Updated automation '{}'", jobs_[index].id);
  NotifyChanged();
  return true;
}

bool AutomationScheduler::RemoveJob(const std::string& id) {
  if (id.empty()) return false;
  std::lock_guard lock(mutex_);
  const std::size_t index = ResolveLocked(id);
  if (index == kNotFound) return false;
  // `id` may be just a prefix, so the database needs the full id. The reference points into
  // `jobs_` and is valid until the erase.
  const std::string& full_id = jobs_[index].id;
  if (!SoftDeleteJobInDatabase(full_id, ToEpochMs(clock_->Now()))) {
    throw std::runtime_error("Failed to delete automation '" + full_id + "'");
  }
  // A run already under way is not cut short by this; when it ends, the loop finds no job with its
  // id and saves nothing.
  jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(index));
  NotifyChanged();
  return true;
}

std::optional<AutomationJob> AutomationScheduler::GetJob(const std::string& id) const {
  if (id.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  const std::size_t index = ResolveLocked(id);
  if (index == kNotFound) return std::nullopt;
  // A copy, since the loop may change the job, or the vector may move it, once the lock is
  // released.
  return jobs_[index];
}

std::vector<AutomationJob> AutomationScheduler::ListJobs() const {
  std::lock_guard lock(mutex_);
  return jobs_;
}

AutomationScheduler::TimePoint AutomationScheduler::NextRunAfter(const std::string& schedule, TimePoint after,
                                                                 const std::shared_ptr<spdlog::logger>& logger) {
  // A five-field schedule gets a seconds field of 0 in front: "0 9 * * *" becomes "0 0 9 * * *".
  const std::string expression = CountWords(schedule) == 5 ? "0 " + schedule : schedule;
  try {
    const CronExpression cron = CronExpression::Parse(expression);
    const std::time_t after_seconds = system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(after));
    const std::optional<std::time_t> next = cron.NextAfter(after_seconds);
    // One second before the epoch stands for a schedule that never matches; HasNextRun answers
    // false for it.
    if (!next) return TimePoint() - 1s;
    return system_clock::from_time_t(*next);
  } catch (const CronExpressionError& e) {
    if (logger) logger->error("Invalid cron expression '{}': {}", PrintablePeerText(schedule), e.what());
    // A schedule that cannot be parsed yields a time one hour on, so its job keeps a next run and
    // moves on by an hour each time it is computed.
    return after + 1h;
  }
}

AutomationScheduler::TimePoint AutomationScheduler::NextRunLocked(const AutomationJob& job, TimePoint after) const {
  const TimePoint next = NextRunAfter(job.schedule, after, logger_);
  // Such a job is never due (a pass skips it); saying so each time it is computed, and only then, keeps it visible
  // without a line on every pass.
  if (!HasNextRun(next))
    logger_->warn("Automation '{}' has no next run: schedule '{}' never matches", job.id,
                  PrintablePeerText(job.schedule));
  return next;
}

// An exact id wins at once; otherwise a prefix counts only when a single longer id starts with it.
// With automation-17 and automation-170, "automation-17" finds the first, while "automation-1"
// fits both and gives kNotFound. The caller holds `mutex_`, and the index is good only until the
// list changes.
std::size_t AutomationScheduler::ResolveLocked(const std::string& id) const {
  if (id.empty()) return kNotFound;
  std::size_t candidate = kNotFound;
  std::size_t candidates = 0;
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    if (jobs_[i].id == id) return i;
    if (jobs_[i].id.size() > id.size() && jobs_[i].id.starts_with(id)) {
      candidate = i;
      ++candidates;
    }
  }
  return candidates == 1 ? candidate : kNotFound;
}

void AutomationScheduler::LoadJobsFromDatabase() {
  jobs_.clear();
  database_->Query(kLoadJobs, [this](sqlite3_stmt* stmt) {
    AutomationJob job;
    job.id = ColumnText(stmt, 0);
    job.name = ColumnText(stmt, 1);
    job.prompt = ColumnText(stmt, 2);
    job.status = ColumnText(stmt, 3);
    job.schedule = ColumnText(stmt, 4);
    job.next_run_at = FromStoredMs(stmt, 5);
    job.last_run_at = FromStoredMs(stmt, 6);
    job.workspace_dir = ColumnText(stmt, 7);
    job.model = ColumnText(stmt, 8);
    job.created_at = sqlite3_column_int64(stmt, 9);
    job.updated_at = sqlite3_column_int64(stmt, 10);
    jobs_.push_back(std::move(job));
    return true;
  });
}

int64_t AutomationScheduler::NewestIdTimeInDatabase() {
  int64_t newest = 0;
  database_->Query(kNewestIdTime, [&newest](sqlite3_stmt* stmt) {
    // With no matching ids, MAX gives one row holding NULL, which sqlite3_column_int64 reads as 0.
    newest = sqlite3_column_int64(stmt, 0);
    return false;
  });
  return newest;
}

bool AutomationScheduler::SaveJobToDatabase(const AutomationJob& job) {
  return database_->Execute(kUpsertJob, [&job](Database::Binder& binder) {
    binder.BindText(1, job.id);
    binder.BindText(2, job.name);
    binder.BindText(3, job.prompt);
    binder.BindText(4, job.status);
    binder.BindText(5, job.schedule);
    binder.BindInt64(6, ToEpochMs(job.next_run_at));
    binder.BindInt64(7, ToEpochMs(job.last_run_at));
    binder.BindText(8, job.workspace_dir.string());
    binder.BindText(9, job.model);
    binder.BindInt64(10, job.created_at);
    binder.BindInt64(11, job.updated_at);
  });
}

bool AutomationScheduler::SoftDeleteJobInDatabase(const std::string& id, int64_t now_ms) {
  return database_->Execute(kSoftDeleteJob, [&](Database::Binder& binder) {
    binder.BindInt64(1, now_ms);
    binder.BindInt64(2, now_ms);
    binder.BindText(3, id);
  });
}

// Callers hold `mutex_`, so the change cannot slip in between the loop's check and its sleep. The
// flag covers changes made while the loop is busy running jobs, when the notification reaches
// nobody.
void AutomationScheduler::NotifyChanged() {
  changed_ = true;
  cv_.notify_all();
}

// Gives each due job its own thread and returns when the last has ended, so a pass lasts as long
// as its slowest job and jobs falling due meanwhile wait for the next pass. It is called without
// `mutex_`, so a callback can add, change or remove jobs.
void AutomationScheduler::RunDueJobs(const std::vector<AutomationJob>& due) {
  std::vector<std::future<void>> runs;
  runs.reserve(due.size());
  for (const AutomationJob& job : due) {
    try {
      // The async policy forces a thread; the default one may put the work off until get(), which
      // would run the jobs one after another.
      runs.push_back(std::async(std::launch::async, [this, job] {
        if (job_callback_) job_callback_(job);
      }));
    } catch (const std::exception& e) {
      // No thread for this run: it counts as a failed run, so its next time still moves on.
      logger_->error("Automation job failed during parallel execution: {}", e.what());
    }
  }
  for (std::future<void>& run : runs) {
    try {
      // get() rethrows what the callback threw. Catching it for each run lets the loop go on to
      // wait for the others.
      run.get();
    } catch (const std::exception& e) {
      logger_->error("Automation job failed during parallel execution: {}", e.what());
    } catch (...) {
      logger_->error("Automation job failed during parallel execution: {}", "unknown exception");
    }
  }
}

void AutomationScheduler::SchedulerLoop() {
  const auto wake = [this] { return changed_.load() || !running_.load(); };
  while (running_) {
    // This one reading decides what is due, becomes the last run time and is the point from which
    // the next run is counted, however long the jobs take.
    const TimePoint pass_time = clock_->Now();
    TimePoint earliest = pass_time + 24h;
    std::vector<AutomationJob> due;
    {
      std::lock_guard lock(mutex_);
      for (const AutomationJob& job : jobs_) {
        if (job.status != "active" || !HasNextRun(job.next_run_at)) continue;
        if (job.next_run_at > pass_time) {
          earliest = std::min(earliest, job.next_run_at);
        } else {
          // A copy, because the jobs run after the lock is released, when `jobs_` may change.
          due.push_back(job);
        }
      }
    }

    RunDueJobs(due);

    std::unique_lock lock(mutex_);
    for (const AutomationJob& ran : due) {
      // Found again by id, since positions may have shifted while the lock was free. The current
      // entry also carries edits made during the run, so a new schedule takes effect here.
      const auto it =
          std::find_if(jobs_.begin(), jobs_.end(), [&](const AutomationJob& job) { return job.id == ran.id; });
      if (it == jobs_.end()) continue;  // removed while it ran: its row stays deleted
      it->last_run_at = pass_time;
      // Counted from the start of the pass, so times missed during a long run are made up for by
      // one run. A job due every minute that runs from 10:00:00 to 10:03:30 gets 10:01 here, runs
      // again at once, and then gets 10:04.
      it->next_run_at = NextRunLocked(*it, pass_time);
      if (HasNextRun(it->next_run_at)) earliest = std::min(earliest, it->next_run_at);
      it->updated_at = ToEpochMs(clock_->Now());
      // The run happened: keeping its times in memory stops it from running again at once, even when the row
      // could not be written.
      if (!SaveJobToDatabase(*it)) logger_->error("Failed to save run times of automation '{}'", it->id);
    }

    if (earliest <= pass_time) {
      // A short pause keeps a time that is not ahead of this pass from making the loop spin.
      clock_->WaitFor(cv_, lock, 100ms, wake);
    } else {
      // Sleeps until 60 seconds after the pass began at the latest, so the wall clock is read
      // again even when the next job is hours away. A job due in 20 seconds ends the sleep after
      // 20.
      clock_->WaitUntil(cv_, lock, std::min(pass_time + 60s, earliest), wake);
    }
    // Still under `lock`, so no change can come between waking and this reset. The next pass reads
    // `jobs_` afresh and sees whatever set the flag.
    changed_ = false;
  }
}

}  // namespace borvik
