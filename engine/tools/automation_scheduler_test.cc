/*
 * Checks the automation scheduler against a real database file in a temporary folder, with a fake
 * clock that the tests move by hand. A test adds jobs, starts the thread, moves the clock to a due
 * time and waits for the clock's count of sleeps to grow, which shows that the pass is over and
 * its times are stored. Results are then read twice, from the scheduler's own job list and
 * straight from the table. Unless a test brings its own callback, runs go through a gate that
 * records them and can hold them open, so that stops, starts and removals can be tried in the
 * middle of a run.
 */
#include "tools/automation_scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/path_limits.h"
#include "testing/fake_automation_clock.h"
#include "testing/log_capture.h"
#include "testing/process_probe.h"
#include "testing/scoped_time_zone.h"
#include "testing/temp_dir.h"

namespace borvik {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using TimePoint = std::chrono::system_clock::time_point;
using testing::kAutomationStart;
using testing::UtcAt;

// Gives the unit of the table's time columns. One second before the epoch becomes -1000, the value
// stored for a schedule that never matches.
int64_t Ms(TimePoint time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// The number is 2024-03-01 12:00:00.500 UTC in epoch milliseconds, the time the fake clock starts
// at. That day is a Friday, and the half second matters below: advancing by 500ms lands exactly on
// 12:00:01.
const std::string kStartId = "automation-1709294400500";

// One row as the table holds it, read past the scheduler. The optional fields keep NULL apart from
// 0 and from empty text, which the scheduler's own job values cannot show.
struct Row {
  std::string id, name, prompt, status, schedule, cwd;
  std::optional<std::string> model;
  std::optional<int64_t> next_run_at, last_run_at, created_at, updated_at, deleted_at;
};

// The type has to be asked first, because sqlite3_column_int64 gives 0 for NULL and a missing time
// would look like the epoch.
std::optional<int64_t> OptionalInt(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(stmt, column);
}

// The callback of the scheduler under test: records each job it is given and, while closed, holds the run.
class JobGate {
 public:
  // The job is recorded and counted before the wait, so a test can see a run that is still held.
  // Waiting releases the mutex, which lets a second run enter and be counted beside the first.
  void Run(const AutomationJob& job) {
    std::unique_lock lock(mutex_);
    runs_.push_back(job);
    ++inside_;
    cv_.notify_all();
    // With the gate open the condition holds at once and the run passes straight through.
    cv_.wait(lock, [this] { return open_; });
    --inside_;
  }
  // Holds the runs that reach the wait from now on. A run woken by Open that has not yet left the
  // wait would be caught again, so close the gate a second time only after the earlier runs have
  // ended.
  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // Waits in real time, not on the fake clock, and gives false after ten seconds so that a run
  // that never comes fails the test instead of hanging it.
  bool WaitInside(int count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 10s, [&] { return inside_ >= count; });
  }
  // Returns a copy taken under the lock, since a run on another thread may append while the caller
  // reads.
  std::vector<AutomationJob> runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  // Guards the gate's state, the count and the recorded runs, which the test thread and the run
  // threads share.
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = true;
  // Runs that have entered and not yet left, not the total of runs so far; that is the size of
  // runs_.
  int inside_ = 0;
  std::vector<AutomationJob> runs_;
};

// Each test gets its own folder, database, clock and gate, and a scheduler that is built but not
// started.
class AutomationSchedulerTest : public ::testing::Test {
 protected:
  AutomationSchedulerTest()
      : db_(std::make_shared<Database>(dir_ / "engine.db", log_.logger())),
        clock_(std::make_shared<testing::FakeAutomationClock>(kAutomationStart)) {
    Restart();
  }

  // A fresh scheduler over the same file, as after a restart of the engine.
  void Restart(AutomationScheduler::JobCallback callback = nullptr) {
    // The old scheduler must be gone first: its destructor ends its thread. Assignment alone would
    // build the new one while the old one still worked on the same table.
    scheduler_.reset();
    if (!callback) callback = [this](const AutomationJob& job) { gate_.Run(job); };
    scheduler_ = std::make_unique<AutomationScheduler>(log_.logger(), db_, std::move(callback), clock_);
  }

  // Reads soft-deleted rows too, as the query has no condition on deleted_at; the tests of removal
  // depend on that. The callback passes over other ids and ends the walk at the matching one.
  std::optional<Row> ReadRow(const std::string& id) {
    std::optional<Row> found;
    db_->Query(
        "SELECT id, name, prompt, status, schedule, next_run_at, last_run_at, cwd, model, created_at, updated_at, "
        "deleted_at FROM automations",
        [&](sqlite3_stmt* stmt) {
          if (ColumnText(stmt, 0) != id) return true;
          Row row;
          row.id = ColumnText(stmt, 0);
          row.name = ColumnText(stmt, 1);
          row.prompt = ColumnText(stmt, 2);
          row.status = ColumnText(stmt, 3);
          row.schedule = ColumnText(stmt, 4);
          row.cwd = ColumnText(stmt, 7);
          if (sqlite3_column_type(stmt, 8) != SQLITE_NULL) row.model = ColumnText(stmt, 8);
          row.next_run_at = OptionalInt(stmt, 5);
          row.last_run_at = OptionalInt(stmt, 6);
          row.created_at = OptionalInt(stmt, 9);
          row.updated_at = OptionalInt(stmt, 10);
          row.deleted_at = OptionalInt(stmt, 11);
          found = row;
          return false;
        });
    return found;
  }

  // Counts lines, not occurrences, for tests where a message must appear exactly once rather than
  // at least once.
  int CountLog(const std::string& text) {
    const std::vector<std::string> lines = log_.Lines();
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }

  // A missing job is reported as a failure, and the test goes on with a default job instead of
  // reading an empty optional.
  AutomationJob Job(const std::string& id) {
    std::optional<AutomationJob> job = scheduler_->GetJob(id);
    EXPECT_TRUE(job.has_value()) << id;
    return job.value_or(AutomationJob{});
  }

  std::string Add(const std::string& schedule, const std::string& name = "job") {
    return scheduler_->AddJob(name, schedule, "Summarise the new filings", "", "/cases/acme");
  }

  // Starts the thread and waits until its first pass sleeps.
  void StartAndSettle() {
    // The count is taken before the start, because the new thread may sleep before Start returns.
    // It is compared relatively since the clock outlives restarts and stops, so its count goes on
    // from earlier threads. Jobs already due are run before that first sleep.
    const int sleeps = clock_->sleeps();
    scheduler_->Start();
    ASSERT_TRUE(clock_->WaitForSleeps(sleeps + 1));
  }

  // Schedules are read in local time, so the zone is fixed to make them agree with UtcAt. As the
  // first member it is set before the scheduler exists and outlives it.
  testing::ScopedTimeZone zone_{"UTC0"};
  testing::TempDir dir_;
  testing::LogCapture log_;
  std::shared_ptr<Database> db_;
  std::shared_ptr<testing::FakeAutomationClock> clock_;
  JobGate gate_;
  // Declared last so that it is destroyed first: its destructor waits for the thread, whose runs
  // still use the gate, the clock and the database.
  std::unique_ptr<AutomationScheduler> scheduler_;
};

TEST_F(AutomationSchedulerTest, NextRunAfterReadsFiveSixAndSevenFields) {
  const TimePoint after = UtcAt("2024-03-01 12:03:00", 700);
  // Keeps the 700 milliseconds, giving 13:03:00.700, whereas a time found by a search falls on a
  // whole second.
  const TimePoint fallback = after + 1h;
  const TimePoint never = TimePoint() - 1s;
  // Five fields get a leading 0 for the seconds, six are taken as they are, and seven are refused.
  // When day of month and day of week are both given, both must match: "0 0 13 * 5" skips every
  // 13th up to Friday 13 September. 30 February never comes, which is an answer and not a reading
  // error, so it does not give the fallback.
  const struct {
    const char* schedule;
    TimePoint next;
  } cases[] = {
      {"*/5 * * * *", UtcAt("2024-03-01 12:05:00")},
      {"  */5   *\t* * *  ", UtcAt("2024-03-01 12:05:00")},
      {"* * * * *", UtcAt("2024-03-01 12:04:00")},
      {"0 9 * * 1", UtcAt("2024-03-04 09:00:00")},
      {"30 0 9 * * 1", UtcAt("2024-03-04 09:00:30")},
      {"0 0 13 * 5", UtcAt("2024-09-13 00:00:00")},
      {"0 0 9 * * 1 2024", fallback},
      {"", fallback},
      {"every monday", fallback},
      {"0 0 30 2 *", never},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AutomationScheduler::NextRunAfter(c.schedule, after, log_.logger()), c.next) << c.schedule;
  }
  EXPECT_TRUE(log_.Contains(
      "[error] Invalid cron expression '0 0 9 * * 1 2024': cron expression must have six fields, found 7"));
  EXPECT_TRUE(log_.Contains("[error] Invalid cron expression '': Invalid empty cron expression"));
  // Sub-seconds are dropped before the search: a match at the same second is not "after".
  EXPECT_EQ(AutomationScheduler::NextRunAfter("* * * * *", UtcAt("2024-03-01 12:00:00", 700), nullptr),
            UtcAt("2024-03-01 12:01:00"));
}

TEST_F(AutomationSchedulerTest, AddJobWritesTheRowExactly) {
  // The clock stands at Friday 1 March, so the next Monday at 09:00 is 4 March.
  const std::string id = scheduler_->AddJob("Weekly brief", "0 9 * * 1", "Summarise", "openai/gpt-4o", "/cases/acme");
  EXPECT_EQ(id, kStartId);
  EXPECT_TRUE(log_.Contains("[info] Added automation 'Weekly brief' (" + kStartId + "): 0 9 * * 1"));

  const std::optional<Row> row = ReadRow(id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->name, "Weekly brief");
  EXPECT_EQ(row->prompt, "Summarise");
  EXPECT_EQ(row->status, "active");
  EXPECT_EQ(row->schedule, "0 9 * * 1");
  EXPECT_EQ(row->next_run_at, Ms(UtcAt("2024-03-04 09:00:00")));
  // A job that never ran is stored as 0, not as NULL, which matches the epoch in the job itself.
  EXPECT_EQ(row->last_run_at, 0);
  EXPECT_EQ(row->cwd, "/cases/acme");
  EXPECT_EQ(row->model, "openai/gpt-4o");
  EXPECT_EQ(row->created_at, Ms(kAutomationStart));
  EXPECT_EQ(row->updated_at, Ms(kAutomationStart));
  EXPECT_EQ(row->deleted_at, std::nullopt);

  const AutomationJob job = Job(id);
  EXPECT_EQ(job.workspace_dir, "/cases/acme");
  EXPECT_EQ(job.last_run_at, TimePoint());
  EXPECT_EQ(job.next_run_at, UtcAt("2024-03-04 09:00:00"));

  // SQLite keeps the text of the CREATE statement, without its IF NOT EXISTS. Any change to a
  // column, its order or even the spacing therefore fails this comparison.
  std::string sql;
  db_->Query("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'automations'", [&](sqlite3_stmt* s) {
    sql = ColumnText(s, 0);
    return false;
  });
  EXPECT_EQ(sql,
            "CREATE TABLE automations (id TEXT PRIMARY KEY, name TEXT NOT NULL, prompt TEXT NOT NULL, status TEXT NOT "
            "NULL, schedule TEXT NOT NULL, next_run_at INTEGER, last_run_at INTEGER, cwd TEXT NOT NULL DEFAULT '', "
            "model TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER)");
}

TEST_F(AutomationSchedulerTest, IdsMadeInOneMillisecondNeverCollide) {
  // The clock does not move between the calls, so each id after the first takes the last one's
  // time plus one: 500, 501, 502.
  const std::vector<std::string> ids = {Add("0 9 * * 1"), Add("0 9 * * 2"), Add("0 9 * * 3")};
  EXPECT_THAT(ids, ElementsAre(kStartId, "automation-1709294400501", "automation-1709294400502"));
  for (const std::string& id : ids) EXPECT_TRUE(ReadRow(id)) << id;
  EXPECT_EQ(scheduler_->ListJobs().size(), 3u);

  // Removed rows still hold their ids: a new job after a restart in the same millisecond takes none of them.
  for (const std::string& id : ids) ASSERT_TRUE(scheduler_->RemoveJob(id));
  // The new scheduler has to learn the newest id from the deleted rows as well. If it looked at
  // live rows only, it would start at 500 again and hit the primary key of a removed job.
  Restart();
  EXPECT_EQ(Add("0 9 * * 4"), "automation-1709294400503");
  EXPECT_EQ(ReadRow("automation-1709294400502")->deleted_at, Ms(kAutomationStart));
}

TEST_F(AutomationSchedulerTest, RestartLoadsLiveRowsOnly) {
  const std::string removed = Add("0 9 * * 1", "removed");
  const std::string kept = scheduler_->AddJob("kept", "*/5 * * * *", "Check the docket", "m1", "/cases/b");
  // Moves time on so that the stamps of the update and the removal differ from the creation time.
  clock_->Advance(2s);
  ASSERT_TRUE(scheduler_->UpdateJob(kept, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false));
  ASSERT_TRUE(scheduler_->RemoveJob(removed));
  EXPECT_EQ(ReadRow(removed)->deleted_at, Ms(kAutomationStart + 2s));
  EXPECT_EQ(ReadRow(removed)->updated_at, Ms(kAutomationStart + 2s));
  // A row another writer left without times or model.
  ASSERT_TRUE(db_->Execute(
      "INSERT INTO automations (id, name, prompt, status, schedule, next_run_at, last_run_at, model, created_at, "
      "updated_at) VALUES ('automation-7', 'raw', 'p', 'active', '* * * * *', -1000, NULL, NULL, 7, 8)"));

  const AutomationJob before = Job(kept);
  Restart();
  EXPECT_TRUE(log_.Contains("[info] Loaded 2 automations from SQLite store"));
  const std::vector<AutomationJob> jobs = scheduler_->ListJobs();
  ASSERT_EQ(jobs.size(), 2u);
  // Picks the job by id, so the test does not rest on the order in which rows are loaded.
  const AutomationJob& loaded = jobs[0].id == kept ? jobs[0] : jobs[1];
  EXPECT_EQ(loaded.name, "kept");
  EXPECT_EQ(loaded.schedule, "*/5 * * * *");
  EXPECT_EQ(loaded.prompt, "Check the docket");
  EXPECT_EQ(loaded.model, "m1");
  EXPECT_EQ(loaded.workspace_dir, "/cases/b");
  EXPECT_EQ(loaded.status, "inactive");
  // An inactive job comes back with its stored next time, not with one recomputed on loading.
  EXPECT_EQ(loaded.next_run_at, before.next_run_at);
  EXPECT_EQ(loaded.last_run_at, TimePoint());
  EXPECT_EQ(loaded.created_at, Ms(kAutomationStart));
  EXPECT_EQ(loaded.updated_at, Ms(kAutomationStart + 2s));
  EXPECT_FALSE(scheduler_->GetJob(removed));

  const AutomationJob raw = Job("automation-7");
  // The stored -1000 is loaded as the epoch, and so is the NULL last run. Both mean "none", and a
  // next run at or before the epoch is never due.
  EXPECT_EQ(raw.next_run_at, TimePoint());
  EXPECT_EQ(raw.last_run_at, TimePoint());
  EXPECT_EQ(raw.model, "");
  EXPECT_EQ(raw.workspace_dir, "");
  EXPECT_EQ(raw.created_at, 7);
  EXPECT_EQ(raw.updated_at, 8);
}

TEST_F(AutomationSchedulerTest, IdsResolveExactlyOrByAUniquePrefix) {
  for (const char* id : {"automation-15", "automation-157", "automation-2000"}) {
    ASSERT_TRUE(db_->Execute(std::string("INSERT INTO automations (id, name, prompt, status, schedule, created_at, "
                                         "updated_at) VALUES ('") +
                             id + "', 'n', 'p', 'active', '0 9 * * 1', 1, 1)"));
  }
  // The rows were inserted past the scheduler, which reads them when it is constructed.
  Restart();
  // An exact id wins even when it is also a prefix: "automation-15" names itself although
  // "automation-157" starts with it. "automation-1" fits all but one id and so names nothing,
  // while "automation-2" fits one. Matching minds the case and starts at the first character, so
  // "2000" finds nothing.
  const struct {
    const char* text;
    const char* resolves_to;  // "" for nothing
  } cases[] = {
      {"automation-15", "automation-15"},
      {"automation-157", "automation-157"},
      {"automation-1", ""},
      {"automation-2", "automation-2000"},
      {"automation-", ""},
      {"", ""},
      {"AUTOMATION-15", ""},
      {"automation-20001", ""},
      {"2000", ""},
  };
  for (const auto& c : cases) {
    const std::optional<AutomationJob> job = scheduler_->GetJob(c.text);
    EXPECT_EQ(job ? job->id : "", c.resolves_to) << c.text;
  }
  // Changes go through the same lookup as reads, so an ambiguous prefix changes and removes
  // nothing.
  EXPECT_FALSE(
      scheduler_->UpdateJob("automation-1", "x", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_FALSE(scheduler_->RemoveJob("automation-1"));
  EXPECT_TRUE(scheduler_->RemoveJob("automation-2"));
  EXPECT_TRUE(ReadRow("automation-2000")->deleted_at.has_value());
  EXPECT_EQ(scheduler_->ListJobs().size(), 2u);
}

TEST_F(AutomationSchedulerTest, UpdateAppliesWhatIsPresent) {
  const std::string id = Add("0 9 * * 1");
  const TimePoint first_next = Job(id).next_run_at;

  // Disabling keeps the next time; enabling three days later recomputes it from then.
  clock_->Advance(1s);
  ASSERT_TRUE(scheduler_->UpdateJob(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false));
  EXPECT_EQ(Job(id).status, "inactive");
  EXPECT_EQ(Job(id).next_run_at, first_next);
  EXPECT_EQ(ReadRow(id)->status, "inactive");
  // One hour past the Monday run missed while inactive. Enabling counts from now, giving 11 March;
  // keeping the old time would make the job run at once.
  clock_->Set(UtcAt("2024-03-04 10:00:00"));
  ASSERT_TRUE(scheduler_->UpdateJob(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true));
  EXPECT_EQ(Job(id).status, "active");
  EXPECT_EQ(Job(id).next_run_at, UtcAt("2024-03-11 09:00:00"));

  // A new schedule recomputes the next run without `enabled` being passed: after 4 March 10:00,
  // the next 08:30 is on 5 March.
  ASSERT_TRUE(scheduler_->UpdateJob(id, "renamed", "30 8 * * *", "new prompt", "m2", "/cases/other", std::nullopt));
  const std::optional<Row> row = ReadRow(id);
  EXPECT_EQ(row->name, "renamed");
  EXPECT_EQ(row->schedule, "30 8 * * *");
  EXPECT_EQ(row->prompt, "new prompt");
  EXPECT_EQ(row->model, "m2");
  EXPECT_EQ(row->cwd, "/cases/other");
  EXPECT_EQ(row->next_run_at, Ms(UtcAt("2024-03-05 08:30:00")));
  EXPECT_EQ(row->updated_at, Ms(UtcAt("2024-03-04 10:00:00")));

  // No values at all still stamps and writes the row.
  clock_->Advance(5s);
  log_.Clear();
  ASSERT_TRUE(
      scheduler_->UpdateJob(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(ReadRow(id)->updated_at, Ms(UtcAt("2024-03-04 10:00:05")));
  EXPECT_EQ(ReadRow(id)->next_run_at, Ms(UtcAt("2024-03-05 08:30:00")));
  EXPECT_THAT(log_.Lines(), ElementsAre("[info] Updated automation '" + id + "'"));

  log_.Clear();
  EXPECT_FALSE(
      scheduler_->UpdateJob("automation-9", "x", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true));
  // Only one job exists here, so the empty text is a prefix of exactly one id. It must still name
  // nothing, or a missing id would change or remove the only job.
  EXPECT_FALSE(scheduler_->UpdateJob("", "x", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true));
  EXPECT_FALSE(scheduler_->RemoveJob(""));
  EXPECT_TRUE(log_.Lines().empty());
}

// A text beyond its bound refuses the whole add or update, before anything is stored: the other texts given with
// it are not applied either.
TEST_F(AutomationSchedulerTest, ATextBeyondItsBoundChangesNothing) {
  const std::string id = Add("0 9 * * 1");
  const Row before = *ReadRow(id);
  struct Case {
    const char* field;
    std::size_t bound;
  };
  const Case cases[] = {{"name", kMaxAutomationNameBytes},   {"schedule", kMaxAutomationScheduleBytes},
                        {"prompt", kMaxAutomationPromptBytes}, {"model", kMaxAutomationModelBytes},
                        {"working folder", kMaxPathBytes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string field = c.field;
    // One byte over is the shortest text that has to be refused.
    const std::string over(c.bound + 1, 'x');
    // Gives the long text to the field under test and a valid one to the others, so an exception
    // can only come from that field. `field` is a std::string, so the comparison is by content and
    // not by pointer.
    const auto text = [&](const char* which, const char* fine) { return field == which ? over : std::string(fine); };
    EXPECT_THROW(scheduler_->AddJob(text("name", "n"), text("schedule", "* * * * *"), text("prompt", "p"),
                                    text("model", "m"), text("working folder", "/w")),
                 std::invalid_argument);
    // The other values are valid and differ from the stored ones, and `enabled` is false. Applying
    // any of them before the check would show below as another name, schedule or status.
    EXPECT_THROW(scheduler_->UpdateJob(id, text("name", "n"), text("schedule", "* * * * *"), text("prompt", "p"),
                                       text("model", "m"), text("working folder", "/w"), false),
                 std::invalid_argument);
  }
  EXPECT_EQ(scheduler_->ListJobs().size(), 1u);
  const Row after = *ReadRow(id);
  EXPECT_EQ(after.name, before.name);
  EXPECT_EQ(after.schedule, before.schedule);
  EXPECT_EQ(after.status, "active");
  EXPECT_EQ(after.updated_at, before.updated_at);
}

TEST_F(AutomationSchedulerTest, FailedWritesAreReportedAndUndone) {
  const std::string id = Add("0 9 * * 1", "original");
  // The triggers make SQLite refuse writes while reads still work. Updates need one too, because a
  // removal only sets deleted_at and is an update of the row.
  ASSERT_TRUE(db_->Execute(
      "CREATE TRIGGER refuse_insert BEFORE INSERT ON automations BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
  ASSERT_TRUE(db_->Execute(
      "CREATE TRIGGER refuse_update BEFORE UPDATE ON automations BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));

  try {
    Add("0 9 * * 2");
    ADD_FAILURE() << "added";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to save automation 'automation-1709294400501'");
  }
  EXPECT_TRUE(log_.Contains("[warning] Failed to execute statement: disk says no | SQL: INSERT INTO automations"));
  EXPECT_EQ(scheduler_->ListJobs().size(), 1u);

  try {
    scheduler_->UpdateJob(id, "renamed", "* * * * *", std::nullopt, std::nullopt, std::nullopt, false);
    ADD_FAILURE() << "updated";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to save automation '" + id + "'");
  }
  // The new name, schedule and status were all refused together, so the job in memory still agrees
  // with its row.
  const AutomationJob unchanged = Job(id);
  EXPECT_EQ(unchanged.name, "original");
  EXPECT_EQ(unchanged.schedule, "0 9 * * 1");
  EXPECT_EQ(unchanged.status, "active");

  try {
    scheduler_->RemoveJob(id);
    ADD_FAILURE() << "removed";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to delete automation '" + id + "'");
  }
  EXPECT_TRUE(scheduler_->GetJob(id));
  EXPECT_EQ(ReadRow(id)->deleted_at, std::nullopt);

  ASSERT_TRUE(db_->Execute("DROP TRIGGER refuse_insert"));
  ASSERT_TRUE(db_->Execute("DROP TRIGGER refuse_update"));
  // The same id as in the failed attempt: an add that stores nothing does not use up its id.
  EXPECT_EQ(Add("0 9 * * 2"), "automation-1709294400501");
  EXPECT_TRUE(scheduler_->RemoveJob(id));
}

TEST_F(AutomationSchedulerTest, TableThatCannotBeCreatedAbortsConstruction) {
  // The scheduler made by the fixture goes first, so that none is alive while its table is
  // dropped.
  scheduler_.reset();
  ASSERT_TRUE(db_->Execute("DROP TABLE automations"));
  ASSERT_TRUE(db_->Execute("CREATE TABLE other (x)"));
  // Tables and indexes share one set of names in SQLite, and IF NOT EXISTS excuses only an
  // existing table, so an index of this name makes the creation fail.
  ASSERT_TRUE(db_->Execute("CREATE INDEX automations ON other (x)"));
  try {
    AutomationScheduler scheduler(log_.logger(), db_, nullptr, clock_);
    FAIL() << "constructed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to initialize AutomationScheduler SQLite database");
  }
  EXPECT_TRUE(log_.Contains(
      "[warning] SQL execution failed: there is already an index named automations | SQL: CREATE TABLE IF NOT "
      "EXISTS automations ("));
}

TEST_F(AutomationSchedulerTest, DueJobRunsWhenTheClockReachesIt) {
  const std::string id = Add("* * * * *");
  StartAndSettle();
  EXPECT_TRUE(scheduler_->running());
  // The job's due time comes half a second before the one-minute limit of a sleep, which would be
  // 12:01:00.500.
  EXPECT_EQ(clock_->last_deadline(), UtcAt("2024-03-01 12:01:00"));
  EXPECT_TRUE(gate_.runs().empty());

  // Due exactly at the pass time.
  clock_->Set(UtcAt("2024-03-01 12:01:00"));
  // The second sleep begins only when the pass is over, so the run has ended and its times are
  // written. Checks made earlier would race with the thread.
  ASSERT_TRUE(clock_->WaitForSleeps(2));
  ASSERT_EQ(gate_.runs().size(), 1u);
  EXPECT_EQ(gate_.runs()[0].id, id);
  EXPECT_EQ(gate_.runs()[0].prompt, "Summarise the new filings");
  EXPECT_EQ(gate_.runs()[0].last_run_at, TimePoint());  // the copy taken when the pass began
  EXPECT_EQ(Job(id).last_run_at, UtcAt("2024-03-01 12:01:00"));
  EXPECT_EQ(Job(id).next_run_at, UtcAt("2024-03-01 12:02:00"));
  EXPECT_EQ(ReadRow(id)->last_run_at, Ms(UtcAt("2024-03-01 12:01:00")));
  EXPECT_EQ(ReadRow(id)->next_run_at, Ms(UtcAt("2024-03-01 12:02:00")));
  EXPECT_EQ(clock_->last_deadline(), UtcAt("2024-03-01 12:02:00"));
  EXPECT_EQ(clock_->span_sleeps(), 0);
}

TEST_F(AutomationSchedulerTest, InactiveJobNeverRunsNorShortensTheWait) {
  const std::string id = Add("* * * * * *");
  ASSERT_TRUE(scheduler_->UpdateJob(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false));
  StartAndSettle();
  // If the inactive job counted, the deadline would be 12:00:01 and not the full minute.
  EXPECT_EQ(clock_->last_deadline(), kAutomationStart + 60s);
  // Passes the full minute, and with it the job's kept next time, so the pass that follows meets a
  // past time and must skip it for its status alone.
  clock_->Advance(61s);
  ASSERT_TRUE(clock_->WaitForSleeps(2));
  EXPECT_EQ(clock_->last_deadline(), kAutomationStart + 121s);
  EXPECT_TRUE(gate_.runs().empty());
}

TEST_F(AutomationSchedulerTest, ChangesWakeTheThreadAtOnce) {
  StartAndSettle();
  EXPECT_EQ(clock_->last_deadline(), kAutomationStart + 60s);

  const std::string id = Add("* * * * * *");
  // The clock has not moved since the first sleep, so this second one can only come from the add
  // waking the thread.
  ASSERT_TRUE(clock_->WaitForSleeps(2));
  EXPECT_EQ(clock_->last_deadline(), UtcAt("2024-03-01 12:00:01"));
  clock_->Advance(500ms);
  ASSERT_TRUE(clock_->WaitForSleeps(3));
  EXPECT_EQ(gate_.runs().size(), 1u);

  ASSERT_TRUE(scheduler_->RemoveJob(id));
  ASSERT_TRUE(clock_->WaitForSleeps(4));
  // With no job left the wait is the full minute again, counted from 12:00:01.
  EXPECT_EQ(clock_->last_deadline(), UtcAt("2024-03-01 12:01:01"));
}

TEST_F(AutomationSchedulerTest, JobsDueTogetherRunInParallelAndThePassWaitsForAll) {
  const std::string first = Add("* * * * * *", "first");
  const std::string second = Add("* * * * * *", "second");
  StartAndSettle();
  // Closed before time moves, so the runs cannot slip through before they are seen together.
  gate_.Close();
  clock_->Advance(500ms);
  ASSERT_TRUE(gate_.WaitInside(2));  // both runs are going on at the same time
  // The thread has not gone back to sleep: the pass is still waiting for both runs, and their
  // times are written only after that.
  EXPECT_EQ(clock_->sleeps(), 1);
  EXPECT_EQ(Job(first).last_run_at, TimePoint());

  gate_.Open();
  ASSERT_TRUE(clock_->WaitForSleeps(2));
  EXPECT_EQ(Job(first).last_run_at, UtcAt("2024-03-01 12:00:01"));
  EXPECT_EQ(Job(second).last_run_at, UtcAt("2024-03-01 12:00:01"));
}

TEST_F(AutomationSchedulerTest, StopWaitsForARunningJob) {
  const std::string id = Add("* * * * * *");
  StartAndSettle();
  gate_.Close();
  clock_->Advance(500ms);
  ASSERT_TRUE(gate_.WaitInside(1));

  // Stop blocks until the run ends, so it needs a thread of its own; the test thread has to open
  // the gate.
  std::future<void> stopped = std::async(std::launch::async, [this] { scheduler_->Stop(); });
  EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);
  // Already false while Stop still waits, so this flag does not tell that the last run has ended.
  EXPECT_FALSE(scheduler_->running());
  gate_.Open();
  ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
  // The pass was finished before the thread ended.
  EXPECT_EQ(Job(id).last_run_at, UtcAt("2024-03-01 12:00:01"));

  // Stopped: nothing runs however far time moves, until the next start, which runs the missed job once.
  clock_->Advance(10s);
  EXPECT_EQ(gate_.runs().size(), 1u);
  // Stopping a stopped scheduler has to return and leave it able to start again.
  scheduler_->Stop();
  StartAndSettle();
  EXPECT_EQ(gate_.runs().size(), 2u);
  // The clock stands at 12:00:11. The ten times from 12:00:02 to 12:00:11 were missed, yet they
  // gave one run, and the next time lies after now.
  EXPECT_EQ(Job(id).next_run_at, UtcAt("2024-03-01 12:00:12"));
}

// A stop asks the runs in flight to end rather than waiting for their work: a run that ends only when asked lets
// the stop return at once. The request lasts only as long as the stop.
TEST_F(AutomationSchedulerTest, StopAsksTheRunsInFlightToEnd) {
  std::atomic<int> runs{0};
  std::atomic<bool> asked_at_start{false};
  Restart([&](const AutomationJob&) {
    // Keeps a true value once seen, so a request left over from an earlier stop shows in either
    // run.
    asked_at_start = asked_at_start || scheduler_->stop_requested();
    ++runs;
    // Measured on the real clock: without a request the run still ends after ten seconds, and the
    // time check below then fails instead of the test hanging.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!scheduler_->stop_requested() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(5ms);
    }
  });
  Add("* * * * * *");
  StartAndSettle();
  clock_->Advance(500ms);
  // The clock's sleeps are no help here, since the pass does not sleep again until this run ends.
  ASSERT_TRUE(testing::Eventually([&] { return runs == 1; }));

  const auto stopping = std::chrono::steady_clock::now();
  scheduler_->Stop();
  // Far below the ten seconds after which the run would give up by itself, so the stop must have
  // ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
  EXPECT_FALSE(scheduler_->stop_requested());
  EXPECT_FALSE(asked_at_start);

  // The runs of a later start are not asked to end.
  StartAndSettle();
  // The first pass left 12:00:02 as the next time, so the second start found nothing due and could
  // settle. This second makes the job due.
  clock_->Advance(1s);
  ASSERT_TRUE(testing::Eventually([&] { return runs == 2; }));
  EXPECT_FALSE(asked_at_start);
  // Ends the second run while the local flags it refers to still exist.
  scheduler_->Stop();
}

TEST_F(AutomationSchedulerTest, StartDuringStopNeverBlocksAndTheLastCallWins) {
  Add("* * * * * *");
  StartAndSettle();
  gate_.Close();
  clock_->Advance(500ms);
  ASSERT_TRUE(gate_.WaitInside(1));

  std::future<void> stopped = std::async(std::launch::async, [this] { scheduler_->Stop(); });
  ASSERT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
  // The caller of a start may hold a lock that the running job needs: the start must return at once.
  std::future<void> started = std::async(std::launch::async, [this] { scheduler_->Start(); });
  ASSERT_EQ(started.wait_for(10s), std::future_status::ready);
  gate_.Open();
  ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
  // The start that came during the stop was remembered and carried out once the old thread had
  // ended.
  EXPECT_TRUE(scheduler_->running());

  // Stop, start, stop while a job runs: stopped at the end.
  gate_.Close();
  // Takes the clock to 12:00:03, past the job's next time of 12:00:02, so the new thread has a run
  // to hold.
  clock_->Advance(2s);
  ASSERT_TRUE(gate_.WaitInside(1));
  stopped = std::async(std::launch::async, [this] { scheduler_->Stop(); });
  ASSERT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
  // Called on the test thread with the gate closed: if Start waited for the run, nobody would be
  // left to open the gate.
  scheduler_->Start();
  // This later stop cancels the start still waiting, so no new thread may be left once both stops
  // have returned.
  std::future<void> stopped_again = std::async(std::launch::async, [this] { scheduler_->Stop(); });
  EXPECT_EQ(stopped_again.wait_for(50ms), std::future_status::timeout);  // waits for the stop in progress
  gate_.Open();
  ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(stopped_again.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(scheduler_->running());
}

TEST_F(AutomationSchedulerTest, NeverMatchingJobIsKeptButNeverRun) {
  const std::string id = Add("0 0 30 2 *");
  const std::string line = "[warning] Automation '" + id + "' has no next run: schedule '0 0 30 2 *' never matches";
  EXPECT_EQ(CountLog(line), 1);
  // A schedule without a match is not an error: the job is added and stays active, with one second
  // before the epoch as its mark.
  EXPECT_EQ(Job(id).next_run_at, TimePoint() - 1s);
  EXPECT_EQ(ReadRow(id)->next_run_at, -1000);

  StartAndSettle();
  EXPECT_EQ(clock_->last_deadline(), kAutomationStart + 60s);
  clock_->Advance(61s);
  ASSERT_TRUE(clock_->WaitForSleeps(2));
  clock_->Advance(61s);
  ASSERT_TRUE(clock_->WaitForSleeps(3));
  EXPECT_TRUE(gate_.runs().empty());
  EXPECT_EQ(clock_->span_sleeps(), 0);
  // Two more passes have gone by without a new warning, so a pass does not compute this job's next
  // time again.
  EXPECT_EQ(CountLog(line), 1);

  // Loaded back as the zero time, it still never runs.
  Restart();
  EXPECT_EQ(Job(id).next_run_at, TimePoint());
  StartAndSettle();
  // The zero time is earlier than now. A check for "not later than now" alone would run this job
  // in every pass.
  EXPECT_TRUE(gate_.runs().empty());
}

TEST_F(AutomationSchedulerTest, RunLongerThanItsPeriodRunsAgainOnceNotForEveryMissedTime) {
  std::atomic<int> runs = 0;
  Restart([&](const AutomationJob&) {
    // Only the first run moves the clock, from 12:00:01 to 12:00:06, as if it had taken five
    // seconds.
    if (++runs == 1) clock_->Advance(5s);
  });
  const std::string id = Add("* * * * * *");
  StartAndSettle();
  clock_->Advance(500ms);  // 12:00:01: the run takes until 12:00:06
  // The next time is counted from the start of the pass, so it is 12:00:02 and already past at
  // 12:00:06. The second sleep therefore ends at once, one run covers the five missed times, and
  // the third sleep follows it.
  ASSERT_TRUE(clock_->WaitForSleeps(3));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(Job(id).last_run_at, UtcAt("2024-03-01 12:00:06"));
  EXPECT_EQ(Job(id).next_run_at, UtcAt("2024-03-01 12:00:07"));
}

TEST_F(AutomationSchedulerTest, FailedRunIsLoggedAndItsTimesStillMove) {
  Restart([](const AutomationJob&) { throw std::runtime_error("boom"); });
  const std::string id = Add("* * * * * *");
  StartAndSettle();
  clock_->Advance(500ms);
  ASSERT_TRUE(clock_->WaitForSleeps(2));
  EXPECT_TRUE(log_.Contains("[error] Automation job failed during parallel execution: boom"));
  // The time moves on as after a good run, so a job that fails is not tried again at once but
  // waits for its next second.
  EXPECT_EQ(Job(id).next_run_at, UtcAt("2024-03-01 12:00:02"));
}

TEST_F(AutomationSchedulerTest, JobRemovedWhileRunningStaysRemoved) {
  const std::string id = Add("* * * * * *");
  StartAndSettle();
  gate_.Close();
  clock_->Advance(500ms);
  ASSERT_TRUE(gate_.WaitInside(1));
  // Must return while the run is held, so no run may be going on under the lock that guards the
  // job list.
  ASSERT_TRUE(scheduler_->RemoveJob(id));
  gate_.Open();
  ASSERT_TRUE(clock_->WaitForSleeps(2));
  const std::optional<Row> row = ReadRow(id);
  EXPECT_TRUE(row->deleted_at.has_value());
  // The pass does not write times for a job that has left the list. Saving its old copy could
  // bring the removed row back to life.
  EXPECT_EQ(row->last_run_at, 0);
  EXPECT_TRUE(scheduler_->ListJobs().empty());
}

TEST_F(AutomationSchedulerTest, MissedTimesRunOnceAfterARestart) {
  const std::string id = Add("0 * * * * *");
  Restart();
  // The stored next time is 12:01:00, so ten minute marks up to 12:10:00 are missed with no thread
  // running. The start does not skip them: its first pass finds the job due, runs it once and goes
  // on to 12:11:00.
  clock_->Set(UtcAt("2024-03-01 12:10:30"));
  StartAndSettle();
  ASSERT_EQ(gate_.runs().size(), 1u);
  EXPECT_EQ(Job(id).next_run_at, UtcAt("2024-03-01 12:11:00"));
  // The destructor stops the running thread.
  scheduler_.reset();
}

}  // namespace
}  // namespace borvik
