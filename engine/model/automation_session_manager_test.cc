/*
 * Runs the manager of automation sessions against a real SQLite file in a temporary directory and
 * checks it by its return values, the stored rows and the captured log. The fixture opens the
 * database and builds the managers; Restart builds them again over the same open database, so what
 * survives it was read back from the tables. Rows in `automations` are written by plain SQL, since
 * no scheduler runs here. Tests create runs, change them through the session manager or by SQL,
 * and compare what is still mapped and listed.
 */
#include "model/automation_session_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace borvik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// One row of `automation_runs` as stored, read past the manager so that a test can tell the table
// from what is in memory.
struct RunRow {
  std::string thread_id, automation_id, session_id;
  int64_t created_at, updated_at;
};

class AutomationSessionManagerTest : public ::testing::Test {
 protected:
  // A fresh engine database: the manager is the first store to open it, as at the engine's first start.
  AutomationSessionManagerTest() : db_(std::make_shared<Database>(dir_ / "engine.db", log_.logger())) { Restart(); }

  // Fresh managers over the same file, as after a restart of the engine.
  void Restart() {
    // The old run manager goes first, because it was built on the old session manager. `db_` stays
    // open, so a restart here renews what the managers hold in memory but not the connection.
    runs_.reset();
    sessions_ = std::make_shared<SessionManager>(log_.logger(), db_, dir_ / "base");
    runs_ = std::make_unique<AutomationSessionManager>(log_.logger(), db_, sessions_);
  }

  void AddAutomation(const std::string& id) {
    // A failed ASSERT leaves this helper but not the test that called it. `deleted_at` is not
    // named, so it stays null until RemoveAutomation sets it.
    ASSERT_TRUE(db_->Execute(
        "INSERT INTO automations (id, name, prompt, status, schedule, created_at, updated_at) "
        "VALUES (?, 'job', 'do it', 'active', '0 9 * * *', 1, 1)",
        [&](Database::Binder& b) { b.BindText(1, id); }));
  }

  // What the scheduler does when an automation is removed.
  void RemoveAutomation(const std::string& id) {
    // The row stays and just gets a deletion time. The manager is not told, so its mappings in
    // memory stay as they are until a Restart reads the tables again.
    ASSERT_TRUE(db_->Execute("UPDATE automations SET deleted_at = 5, updated_at = 5 WHERE id = ?",
                             [&](Database::Binder& b) { b.BindText(1, id); }));
  }

  std::vector<RunRow> RunRows() {
    std::vector<RunRow> rows;
    // There is no ORDER BY, so callers must not count on the order of the rows.
    db_->Query("SELECT thread_id, automation_id, session_id, created_at, updated_at FROM automation_runs",
               [&](sqlite3_stmt* stmt) {
                 rows.push_back({ColumnText(stmt, 0), ColumnText(stmt, 1), ColumnText(stmt, 2),
                                 sqlite3_column_int64(stmt, 3), sqlite3_column_int64(stmt, 4)});
                 return true;
               });
    return rows;
  }

  std::vector<std::string> ListedIds() {
    std::vector<std::string> ids;
    for (const auto& s : runs_->ListAutomationSessions()) ids.push_back(s.id);
    return ids;
  }

  // Declaration order matters: `db_` is built from `dir_` and `log_`, and members are destroyed in
  // reverse, so the managers go before the database and the directory goes last.
  testing::TempDir dir_;
  testing::LogCapture log_;
  std::shared_ptr<Database> db_;
  std::shared_ptr<SessionManager> sessions_;
  std::unique_ptr<AutomationSessionManager> runs_;
};

TEST_F(AutomationSessionManagerTest, AFreshDatabaseHasBothTablesBeforeTheRunsAreRead) {
  EXPECT_FALSE(log_.Contains("no such table"));
  EXPECT_FALSE(log_.Contains("[warning]"));
  EXPECT_TRUE(log_.Contains("[info] Loaded 0 automation-run mappings"));
  AddAutomation("A");  // the scheduler's table is there before the scheduler is made
  const SessionInfo run = runs_->CreateSession("A", "Daily digest", "/w/acme");
  // The new manager has to find the run through the tables, since the old one took its mapping
  // with it.
  Restart();
  EXPECT_THAT(ListedIds(), ElementsAre(run.id));
  EXPECT_EQ(runs_->GetAutomationId(run.id), "A");
}

TEST_F(AutomationSessionManagerTest, EachRunGetsASessionAndARow) {
  AddAutomation("A");
  EXPECT_TRUE(log_.Contains("[info] Loaded 0 automation-run mappings"));
  auto first = runs_->CreateSession("A", "Daily digest", "/w/acme");
  auto second = runs_->CreateSession("A", "Daily digest", "/w/acme");
  auto ordinary = sessions_->CreateSession("Chat", "/w/acme");

  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(first.status, "pending");
  EXPECT_EQ(sessions_->GetSession(first.id)->title, "Daily digest");
  EXPECT_TRUE(log_.Contains("[info] Created automation session: session=" + first.id + ", automation=A"));
  EXPECT_EQ(runs_->GetAutomationId(first.id), "A");
  EXPECT_EQ(runs_->GetAutomationId(second.id), "A");
  EXPECT_EQ(runs_->GetAutomationId(ordinary.id), "");

  auto rows = RunRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].thread_id, rows[1].thread_id);
  std::set<std::string> row_sessions;
  for (const auto& row : rows) {
    // regex_match has to cover the whole string: `run-` and exactly 16 lowercase hex digits, 20
    // characters in total.
    EXPECT_TRUE(std::regex_match(row.thread_id, std::regex("run-[0-9a-f]{16}"))) << row.thread_id;
    EXPECT_EQ(row.automation_id, "A");
    EXPECT_GT(row.created_at, 0);
    EXPECT_EQ(row.updated_at, row.created_at);
    row_sessions.insert(row.session_id);
  }
  EXPECT_EQ(row_sessions, (std::set<std::string>{first.id, second.id}));
}

// Four runs meet the restart in different states: one still working, one completed, one whose
// session was deleted and one of a removed automation. Just the first is changed to failed.
TEST_F(AutomationSessionManagerTest, RunsCutOffByARestartAreMarkedFailed) {
  AddAutomation("A");
  AddAutomation("Z");
  auto working = runs_->CreateSession("A", "w", "/w");
  auto completed = runs_->CreateSession("A", "c", "/w");
  auto deleted = runs_->CreateSession("A", "d", "/w");
  auto removed = runs_->CreateSession("Z", "z", "/w");
  for (const auto& s : {working, deleted, removed}) ASSERT_TRUE(sessions_->UpdateStatus(s.id, "working"));
  ASSERT_TRUE(sessions_->UpdateStatus(completed.id, "completed"));
  ASSERT_TRUE(sessions_->DeleteSession(deleted.id));
  RemoveAutomation("Z");

  log_.Clear();
  Restart();
  EXPECT_TRUE(log_.Contains("[warning] Automation session " + working.id +
                            " was still working after restart; marking as failed"));
  EXPECT_FALSE(log_.Contains("Automation session " + removed.id));
  // Four rows less the one of the removed automation Z gives 3; the run with the deleted session
  // is still counted.
  EXPECT_TRUE(log_.Contains("[info] Loaded 3 automation-run mappings"));
  EXPECT_EQ(sessions_->GetSession(working.id)->status, "failed");
  EXPECT_EQ(sessions_->GetSession(completed.id)->status, "completed");
  EXPECT_EQ(sessions_->GetSession(removed.id)->status, "working");  // not a known run any more
  EXPECT_EQ(runs_->GetAutomationId(deleted.id), "A");               // mapped, though its session is gone
  EXPECT_EQ(runs_->GetAutomationId(removed.id), "");

  // Were the status changed in memory alone, this second start would find `working` again and
  // repeat the warning.
  log_.Clear();
  Restart();  // the correction was saved
  EXPECT_EQ(sessions_->GetSession(working.id)->status, "failed");
  EXPECT_FALSE(log_.Contains("was still working"));
}

TEST_F(AutomationSessionManagerTest, ListShowsLiveRunsOfExistingAutomations) {
  AddAutomation("A");
  AddAutomation("B");
  AddAutomation("Z");
  auto a1 = runs_->CreateSession("A", "Digest", "/w/acme");
  auto a2 = runs_->CreateSession("A", "Digest", "/w/acme");
  auto b1 = runs_->CreateSession("B", "Report", "/w/beta");
  auto z1 = runs_->CreateSession("Z", "Old", "/w/acme");
  sessions_->CreateSession("Chat", "/w/acme");
  ASSERT_TRUE(sessions_->UpdateModel(b1.id, "m1"));
  ASSERT_TRUE(sessions_->UpdateExpertId(b1.id, "e1"));
  ASSERT_TRUE(sessions_->UpdateStatus(b1.id, "completed"));
  ASSERT_TRUE(sessions_->DeleteSession(a2.id));
  RemoveAutomation("Z");

  Restart();  // runs recorded before the start are listed too
  // Of the five sessions created, the chat is no run, a2 was deleted and z1 belongs to a removed
  // automation, which leaves a1 and b1.
  EXPECT_THAT(ListedIds(), UnorderedElementsAre(a1.id, b1.id));
  for (const auto& info : runs_->ListAutomationSessions()) {
    // b1 had its model, expert and status changed after creation, so it shows that the listing
    // gives the session's current values; `automation_runs` has no columns for them.
    if (info.id != b1.id) continue;
    auto stored = *sessions_->GetSession(b1.id);
    EXPECT_EQ(info.automation_id, "B");
    EXPECT_EQ(info.title, "Report");
    EXPECT_EQ(info.cwd, std::filesystem::path("/w/beta"));
    EXPECT_EQ(info.status, "completed");
    EXPECT_EQ(info.model, "m1");
    EXPECT_EQ(info.expert_id, "e1");
    EXPECT_EQ(info.created_at, stored.created_at);
    EXPECT_EQ(info.updated_at, stored.updated_at);
  }
  EXPECT_EQ(runs_->GetAutomationId(z1.id), "");
}

TEST_F(AutomationSessionManagerTest, DeleteAutomationForgetsItsRunsInMemoryOnly) {
  AddAutomation("A");
  AddAutomation("B");
  auto a1 = runs_->CreateSession("A", "a", "/w");
  auto a2 = runs_->CreateSession("A", "a", "/w");
  auto b1 = runs_->CreateSession("B", "b", "/w");

  runs_->DeleteAutomation("A");
  EXPECT_TRUE(log_.Contains("[info] Deleted automation A from memory, 2 session(s) removed"));
  EXPECT_EQ(runs_->GetAutomationId(a1.id), "");
  EXPECT_EQ(runs_->GetAutomationId(a2.id), "");
  EXPECT_EQ(runs_->GetAutomationId(b1.id), "B");
  // Three runs were recorded and three rows remain, although two mappings are gone from memory.
  EXPECT_EQ(RunRows().size(), 3u);
  EXPECT_TRUE(sessions_->GetSession(a1.id));

  runs_->DeleteAutomation("unknown");
  EXPECT_TRUE(log_.Contains("[info] Deleted automation unknown from memory, 0 session(s) removed"));
}

TEST_F(AutomationSessionManagerTest, TableThatCannotBeCreatedAbortsConstruction) {
  ASSERT_TRUE(db_->Execute("DROP TABLE automation_runs"));
  // SQLite keeps tables and indexes in one namespace, and IF NOT EXISTS passes over an existing
  // table but not an index of that name, so the CREATE TABLE fails.
  ASSERT_TRUE(db_->Execute("CREATE INDEX automation_runs ON automations (name)"));
  try {
    AutomationSessionManager manager(log_.logger(), db_, sessions_);
    FAIL() << "constructed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to initialize automation_runs table");
  }
  EXPECT_TRUE(log_.Contains(
      "[warning] SQL execution failed: there is already an index named automation_runs | SQL: CREATE TABLE IF NOT "
      "EXISTS automation_runs ("));
}

// A database that lost the scheduler's table gets it back before the runs are read: the joins find no
// automation, so nothing is loaded or listed, and nothing fails.
TEST_F(AutomationSessionManagerTest, MissingAutomationsTableIsCreatedAndGivesNoRuns) {
  ASSERT_TRUE(db_->Execute("DROP TABLE automations"));
  log_.Clear();
  Restart();
  EXPECT_FALSE(log_.Contains("no such table"));
  EXPECT_TRUE(log_.Contains("[info] Loaded 0 automation-run mappings"));
  // `automation_runs` has no foreign key, so the run is recorded and mapped without an automation
  // row; the listing joins with `automations` and leaves it out.
  auto run = runs_->CreateSession("A", "a", "/w");
  EXPECT_EQ(runs_->GetAutomationId(run.id), "A");
  EXPECT_THAT(runs_->ListAutomationSessions(), IsEmpty());
}

TEST_F(AutomationSessionManagerTest, RefusedRunRecordLeavesNoSessionBehind) {
  AddAutomation("A");
  ASSERT_TRUE(db_->Execute(
      "CREATE TRIGGER refuse_run BEFORE INSERT ON automation_runs BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
  EXPECT_THROW(runs_->CreateSession("A", "lost", "/w"), std::runtime_error);
  EXPECT_TRUE(log_.Contains("[warning] Failed to execute statement: disk says no | SQL: INSERT INTO automation_runs"));
  EXPECT_THAT(sessions_->ListSessions(), IsEmpty());
  // A new manager is asked as well, so that a session left in the database would show up even if
  // the old manager had dropped it from memory.
  Restart();
  EXPECT_THAT(sessions_->ListSessions(), IsEmpty());
}

TEST_F(AutomationSessionManagerTest, ThreadsCreateRunsAtOnce) {
  constexpr int kThreads = 4, kRunsEach = 5;
  for (int t = 0; t < kThreads; ++t) AddAutomation("auto-" + std::to_string(t));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop goes on changing it. The rest is captured by reference, which
    // requires the join below to come before these locals go.
    threads.emplace_back([&, t] {
      const std::string automation = "auto-" + std::to_string(t);
      for (int i = 0; i < kRunsEach; ++i) {
        auto run = runs_->CreateSession(automation, "run", "/w");
        EXPECT_EQ(runs_->GetAutomationId(run.id), automation);
        runs_->ListAutomationSessions();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(RunRows().size(), size_t{kThreads * kRunsEach});
  log_.Clear();
  Restart();
  // 4 threads times 5 runs gives 20; the number is spelled out here and must change with the
  // constants.
  EXPECT_TRUE(log_.Contains("[info] Loaded 20 automation-run mappings"));
  EXPECT_EQ(runs_->ListAutomationSessions().size(), size_t{kThreads * kRunsEach});
}

}  // namespace
}  // namespace borvik
