/*
 * Runs a real SessionManager over an SQLite file and transcript folders in a temporary directory,
 * and checks its answers against the table, the files and the captured log. Restart() builds
 * another manager over the same database, so whatever it finds must have been saved by an earlier
 * one. Refused writes come from SQLite triggers that abort, and an unwritable transcript from a
 * folder standing where the file should be. Tests that compare update times first wait for the
 * millisecond clock to move, and those that compare the log line by line clear it beforehand.
 */
#include "model/session_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <regex>
#include <stdexcept>
#include <thread>

#include "model/message.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The table as files had it before the model and expert columns were added.
constexpr const char* kOlderSessionsTable =
    "CREATE TABLE sessions (id TEXT PRIMARY KEY, cwd TEXT NOT NULL, title TEXT, "
    "status TEXT NOT NULL DEFAULT 'pending', created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
    "deleted_at INTEGER)";

// The database lives as long as the fixture and is shared by the managers a test makes, so several
// can be alive at once, each with its own records in memory.
class SessionManagerTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, so dir_ and log_ are ready when the
  // database is opened with them.
  SessionManagerTest() : db_(std::make_shared<Database>(dir_ / "engine.db", log_.logger())) {}

  // A fresh manager over the same file, as after a restart.
  std::unique_ptr<SessionManager> Restart() {
    return std::make_unique<SessionManager>(log_.logger(), db_, dir_ / "base");
  }

  // Gives the columns in the table's own order, which tells a new table from a migrated one.
  std::vector<std::string> Columns() {
    std::vector<std::string> names;
    db_->Query("PRAGMA table_info(sessions)", [&](sqlite3_stmt* stmt) {
      names.push_back(ColumnText(stmt, 1));
      return true;
    });
    return names;
  }

  // deleted_at of a row: nullopt when NULL, -1 when the row is missing.
  std::optional<int64_t> DeletedAt(const std::string& id) {
    // The callback does not run when no row matches, so the starting value -1 stands for a missing
    // row.
    std::optional<int64_t> result = -1;
    db_->Query("SELECT deleted_at FROM sessions WHERE id = '" + id + "'", [&](sqlite3_stmt* stmt) {
      result = sqlite3_column_type(stmt, 0) == SQLITE_NULL ? std::nullopt
                                                           : std::optional<int64_t>(sqlite3_column_int64(stmt, 0));
      // The id is the primary key, so there is no second row to read.
      return false;
    });
    return result;
  }

  // Reduces a listing to its ids in order, so that one assertion checks both membership and
  // sorting.
  static std::vector<std::string> Ids(const std::vector<SessionInfo>& list) {
    std::vector<std::string> ids;
    for (const auto& s : list) ids.push_back(s.id);
    return ids;
  }

  static std::shared_ptr<Message> User(const std::string& text) { return std::make_shared<UserMessage>(text); }

  // Lets the millisecond clock move on, for tests that compare update times.
  static void NextMillisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

  // Declared first and therefore destroyed last, after the database that has its file in it.
  testing::TempDir dir_;
  testing::LogCapture log_;
  std::shared_ptr<Database> db_;
};

TEST_F(SessionManagerTest, FreshFileGetsTheSessionsTable) {
  auto manager = Restart();
  // Here model comes before expert_id; the migrated table in the next test has them reversed.
  EXPECT_THAT(Columns(), ElementsAre("id", "cwd", "title", "status", "created_at", "updated_at", "deleted_at",
                                     "model", "expert_id"));
  EXPECT_TRUE(log_.Contains("[info] Loaded 0 sessions from SQLite"));
  EXPECT_THAT(manager->ListSessions(), IsEmpty());
}

TEST_F(SessionManagerTest, OlderFileIsMigratedInPlace) {
  ASSERT_TRUE(db_->Execute(kOlderSessionsTable));
  // Three rows for three rules: s1 is complete, s2 has a NULL title and an empty status, and
  // "gone" carries a deleted_at of 30. Two of the three are therefore loaded.
  ASSERT_TRUE(db_->Execute(
      "INSERT INTO sessions VALUES ('s1', '/w/acme', 'First', 'completed', 10, 20, NULL), "
      "('s2', '/w/acme', NULL, '', 11, 21, NULL), ('gone', '/w/acme', 'Gone', 'pending', 12, 22, 30)"));

  auto manager = Restart();
  // expert_id is added before model.
  EXPECT_THAT(Columns(), ElementsAre("id", "cwd", "title", "status", "created_at", "updated_at", "deleted_at",
                                     "expert_id", "model"));
  EXPECT_TRUE(log_.Contains("[info] Loaded 2 sessions from SQLite"));
  auto s1 = manager->GetSession("s1");
  ASSERT_TRUE(s1);
  EXPECT_EQ(s1->title, "First");
  EXPECT_EQ(s1->cwd, fs::path("/w/acme"));
  EXPECT_EQ(s1->status, "completed");
  EXPECT_EQ(s1->created_at, 10);
  EXPECT_EQ(s1->updated_at, 20);
  EXPECT_EQ(s1->model, "");
  EXPECT_EQ(s1->expert_id, "");
  auto s2 = manager->GetSession("s2");
  ASSERT_TRUE(s2);
  EXPECT_EQ(s2->status, "pending");  // empty status
  EXPECT_EQ(s2->title, "");          // NULL title
  EXPECT_FALSE(manager->GetSession("gone"));

  // The migrated table takes new columns; a second start finds them and alters nothing.
  ASSERT_TRUE(manager->UpdateModel("s1", "gpt-x"));
  ASSERT_TRUE(manager->UpdateExpertId("s1", "expert-7"));
  // Adding a column twice is an SQL error that would throw from the constructor, so getting past
  // this line shows that the second start found both columns.
  auto again = Restart();
  EXPECT_EQ(again->GetSession("s1")->model, "gpt-x");
  EXPECT_EQ(again->GetSession("s1")->expert_id, "expert-7");
}

TEST_F(SessionManagerTest, TableThatCannotBeSetUpAbortsConstruction) {
  struct Case {
    const char* setup;
    const char* error;
    const char* log;
  };
  // Each setup makes a different step fail. An index named sessions blocks CREATE TABLE even with
  // IF NOT EXISTS. A view of that name satisfies CREATE TABLE IF NOT EXISTS, but it lacks
  // expert_id and cannot be altered, so the migration fails on the first column it tries.
  const Case cases[] = {
      {"CREATE TABLE x (a); CREATE INDEX sessions ON x (a)", "Failed to initialize sessions table",
       "[warning] SQL execution failed: there is already an index named sessions | SQL: CREATE TABLE IF NOT EXISTS "
       "sessions ("},
      {"CREATE VIEW sessions AS SELECT 1 AS id", "Failed to migrate sessions table",
       "[warning] SQL execution failed: Cannot add a column to a view | SQL: ALTER TABLE sessions ADD COLUMN "
       "expert_id TEXT"},
  };
  for (const auto& c : cases) {
    // Every case needs a database of its own, since the setups both claim the name sessions.
    testing::TempDir dir;
    auto db = std::make_shared<Database>(dir / "engine.db", log_.logger());
    ASSERT_EQ(sqlite3_exec(db->handle(), c.setup, nullptr, nullptr, nullptr), SQLITE_OK);
    log_.Clear();
    try {
      SessionManager manager(log_.logger(), db, dir / "base");
      // Reached only if the constructor did not throw.
      ADD_FAILURE() << "constructed after " << c.setup;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_TRUE(log_.Contains(c.log)) << c.setup;
  }
}

TEST_F(SessionManagerTest, CreatedSessionIsSavedAndSurvivesARestart) {
  auto manager = Restart();
  auto created = manager->CreateSession("Contract review", "/Users/a/cases/acme");
  // The usual UUID text: lower-case hex digits in groups of 8, 4, 4, 4 and 12.
  EXPECT_TRUE(std::regex_match(created.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
  EXPECT_EQ(created.title, "Contract review");
  EXPECT_EQ(created.status, "pending");
  EXPECT_GT(created.created_at, 0);
  // Both times come from one reading of the clock, so they are equal and not merely close.
  EXPECT_EQ(created.updated_at, created.created_at);
  EXPECT_TRUE(log_.Contains("[info] Created new session: " + created.id));
  EXPECT_TRUE(fs::is_directory(dir_ / "base/projects/acme"));  // the working folder itself is not created
  EXPECT_FALSE(fs::exists("/Users/a/cases/acme"));

  // The second manager is gone at the end of this statement; the record remains usable because
  // GetSession returns a copy.
  auto loaded = Restart()->GetSession(created.id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->title, created.title);
  EXPECT_EQ(loaded->cwd, created.cwd);
  EXPECT_EQ(loaded->status, "pending");
  EXPECT_EQ(loaded->created_at, created.created_at);
  EXPECT_EQ(loaded->updated_at, created.updated_at);
}

TEST_F(SessionManagerTest, TranscriptFolderIsNamedAfterTheWorkingFolder) {
  struct Case {
    const char* cwd;
    const char* folder;
  };
  // The ways to reach "default" differ. "/Users/a/cases/acme/" and "/w/." end in an empty part
  // after normalising, "a/.." becomes ".", and ".." stays as it is. In "/w/x/../beta" the parent
  // step is resolved first, which leaves "beta".
  const Case cases[] = {
      {"/Users/a/cases/acme", "acme"}, {"/Users/a/cases/acme/", "default"}, {"", "default"},
      {"/", "default"},                {"/w/x/../beta", "beta"},            {"rel/gamma", "gamma"},
      {"..", "default"},               {"a/..", "default"},                 {"/w/.", "default"},
  };
  auto manager = Restart();
  for (const auto& c : cases) {
    // Several cases end in the same "default" folder; the session id in the file name keeps their
    // transcripts apart.
    auto session = manager->CreateSession("t", c.cwd);
    auto folder = dir_ / "base/projects" / c.folder;
    EXPECT_EQ(manager->GetSessionArtifactDir(session.id), folder / session.id) << c.cwd;
    manager->AppendMessage(session.id, User("hello"));
    EXPECT_TRUE(fs::is_regular_file(folder / (session.id + ".jsonl"))) << c.cwd;
  }
  // An unknown id gives no path at all, rather than one made from the id.
  EXPECT_FALSE(manager->GetSessionArtifactDir("unknown"));
}

TEST_F(SessionManagerTest, SubagentSessionsLiveInMemoryBelowTheirParent) {
  auto manager = Restart();
  auto parent = manager->CreateSession("Parent", "/w/acme");
  auto sub = manager->CreateSubagentSession(parent.id, "Helper", "/w/acme");
  EXPECT_TRUE(std::regex_match(sub.id, std::regex("agent-[0-9a-f]{8}")));
  EXPECT_EQ(sub.status, "running");
  EXPECT_EQ(sub.title, "Helper");
  // The parent's id is a folder of its own here, next to the parent's transcript file.
  auto folder = dir_ / "base/projects/acme" / parent.id / "subagents";
  EXPECT_TRUE(log_.Contains("[info] Created subagent session: " + sub.id + " (parent=" + parent.id +
                            ", dir=" + folder.string() + ")"));

  manager->AppendMessage(sub.id, User("task"));
  EXPECT_TRUE(fs::is_regular_file(folder / (sub.id + ".jsonl")));
  // With the parent's working folder, the sub-agent's folder lies in the parent's artifact folder.
  EXPECT_EQ(manager->GetSessionArtifactDir(sub.id), folder / sub.id);
  EXPECT_EQ(folder.parent_path(), *manager->GetSessionArtifactDir(parent.id));
  EXPECT_EQ(manager->GetHistory(sub.id).size(), 1u);
  // This succeeds without a table write, as the record exists in memory only.
  ASSERT_TRUE(manager->UpdateStatus(sub.id, "completed"));
  EXPECT_EQ(manager->GetSession(sub.id)->status, "completed");

  // The listing is for top-level sessions, so the live sub-agent is missing from it.
  EXPECT_THAT(Ids(manager->ListSessions()), ElementsAre(parent.id));
  EXPECT_EQ(DeletedAt(sub.id), std::optional<int64_t>(-1));  // never a row
  EXPECT_FALSE(Restart()->GetSession(sub.id));

  ASSERT_TRUE(manager->DeleteSession(sub.id));
  EXPECT_TRUE(log_.Contains("[info] Deleted subagent session: " + sub.id));
  EXPECT_FALSE(manager->GetSession(sub.id));
  // With the record and its store both gone, the history is empty although the transcript is still
  // on disk, as the next check shows.
  EXPECT_THAT(manager->GetHistory(sub.id), IsEmpty());
  EXPECT_TRUE(fs::is_regular_file(folder / (sub.id + ".jsonl")));
}

TEST_F(SessionManagerTest, SubagentNeedsALiveTopLevelParent) {
  auto manager = Restart();
  auto parent = manager->CreateSession("Parent", "/w/acme");
  auto sub = manager->CreateSubagentSession(parent.id, "Helper", "/w/acme");
  // The second parent is a live session, but a sub-agent's: being live is not enough, so
  // sub-agents do not nest.
  for (const std::string& bad_parent : {std::string("unknown"), sub.id}) {
    log_.Clear();
    auto refused = manager->CreateSubagentSession(bad_parent, "Nested", "/w/acme");
    EXPECT_EQ(refused.id, "");
    // A refusal returns a default record, whose status is "pending" and not the "running" of a
    // real sub-agent.
    EXPECT_EQ(refused.status, "pending");
    // Comparing all the lines also shows that no creation was logged.
    EXPECT_THAT(log_.Lines(), ElementsAre("[error] Cannot create subagent session: parent session '" + bad_parent +
                                          "' not found"));
  }
}

TEST_F(SessionManagerTest, ListIsNewestFirstAndLeavesOutDeletedSessions) {
  auto manager = Restart();
  auto a = manager->CreateSession("A", "/w/a");
  // Without the pause two sessions could get the same millisecond, and the sort does not define
  // the order of equal times.
  NextMillisecond();
  auto b = manager->CreateSession("B", "/w/b");
  NextMillisecond();
  auto c = manager->CreateSession("C", "/w/c");
  EXPECT_THAT(Ids(manager->ListSessions()), ElementsAre(c.id, b.id, a.id));
  NextMillisecond();
  manager->AppendMessage(a.id, User("latest"));
  // Appending a message counts as an update, so the oldest session moves to the front: c, b, a
  // becomes a, c, b.
  EXPECT_THAT(Ids(manager->ListSessions()), ElementsAre(a.id, c.id, b.id));
  ASSERT_TRUE(manager->DeleteSession(c.id));
  EXPECT_THAT(Ids(manager->ListSessions()), ElementsAre(a.id, b.id));
}

TEST_F(SessionManagerTest, DeleteMarksTheRowAndKeepsTheFiles) {
  auto manager = Restart();
  auto s = manager->CreateSession("Doomed", "/w/acme");
  manager->AppendMessage(s.id, User("hello"));
  auto before = fs::path(dir_ / "base/projects/acme" / (s.id + ".jsonl"));

  ASSERT_TRUE(manager->DeleteSession(s.id));
  EXPECT_TRUE(log_.Contains("[info] Deleted session: " + s.id));
  auto deleted_at = DeletedAt(s.id);
  // This rules out NULL, a row still live. A missing row would pass here with -1 but fail the
  // comparison with created_at below.
  ASSERT_TRUE(deleted_at);
  EXPECT_GE(*deleted_at, s.created_at);
  EXPECT_FALSE(manager->GetSession(s.id));
  EXPECT_THAT(manager->GetHistory(s.id), IsEmpty());
  EXPECT_FALSE(manager->GetSessionArtifactDir(s.id));
  EXPECT_TRUE(fs::is_regular_file(before));
  EXPECT_FALSE(Restart()->GetSession(s.id));

  log_.Clear();
  // A deleted session is an unknown id to the manager, so a second deletion fails and is logged.
  EXPECT_FALSE(manager->DeleteSession(s.id));
  EXPECT_THAT(log_.Lines(), ElementsAre("[warning] Cannot delete non-existent session: " + s.id));
}

TEST_F(SessionManagerTest, SavingASoftDeletedRowRevivesIt) {
  auto first = Restart();
  auto s = first->CreateSession("Twice", "/w/acme");
  // It loads the session before the deletion and never hears of it, since managers share only the
  // table.
  auto second = Restart();  // holds the session too
  ASSERT_TRUE(first->DeleteSession(s.id));
  ASSERT_TRUE(DeletedAt(s.id));

  // The upsert finds the marked row, writes the whole record over it and sets deleted_at to NULL.
  ASSERT_TRUE(second->UpdateDisplayName(s.id, "Back"));
  EXPECT_EQ(DeletedAt(s.id), std::nullopt);
  auto revived = Restart()->GetSession(s.id);
  ASSERT_TRUE(revived);
  EXPECT_EQ(revived->title, "Back");
}

TEST_F(SessionManagerTest, UpdatesChangeOneFieldAndAreSaved) {
  struct Case {
    const char* name;
    // Pointers to members let one loop drive the four setters, each paired with the field it
    // should change.
    bool (SessionManager::*update)(const std::string&, const std::string&);
    std::string SessionInfo::*field;
  };
  const Case cases[] = {
      {"display name", &SessionManager::UpdateDisplayName, &SessionInfo::title},
      {"status", &SessionManager::UpdateStatus, &SessionInfo::status},
      {"expert", &SessionManager::UpdateExpertId, &SessionInfo::expert_id},
      {"model", &SessionManager::UpdateModel, &SessionInfo::model},
  };
  auto manager = Restart();
  for (const auto& c : cases) {
    auto s = manager->CreateSession("Original", "/w/acme");
    NextMillisecond();
    ASSERT_TRUE(((*manager).*c.update)(s.id, "changed")) << c.name;
    auto expected = s;
    // The expected record is the created one with a single field replaced, so a setter that
    // touched another field would fail below.
    expected.*c.field = "changed";
    // The same checks run on the record in memory and on the one a new manager loads from the
    // table.
    for (const auto& got : {*manager->GetSession(s.id), *Restart()->GetSession(s.id)}) {
      EXPECT_EQ(got.title, expected.title) << c.name;
      EXPECT_EQ(got.status, expected.status) << c.name;
      EXPECT_EQ(got.expert_id, expected.expert_id) << c.name;
      EXPECT_EQ(got.model, expected.model) << c.name;
      EXPECT_GT(got.updated_at, s.updated_at) << c.name;
    }
    log_.Clear();
    EXPECT_FALSE(((*manager).*c.update)("unknown", "x")) << c.name;
    // An unknown id is reported by the return value alone; nothing is logged.
    EXPECT_THAT(log_.Lines(), IsEmpty()) << c.name;
  }
}

// Several fields change with one write; a refused write changes none of them (a status aside: see below).
TEST_F(SessionManagerTest, SessionChangesAreSavedTogether) {
  auto manager = Restart();
  const auto s = manager->CreateSession("Original", "/w/acme");
  NextMillisecond();
  ASSERT_TRUE(manager->UpdateSession(s.id, {.status = "working", .expert_id = "e1", .model = "p/m1"}));
  for (const auto& got : {*manager->GetSession(s.id), *Restart()->GetSession(s.id)}) {
    EXPECT_EQ(got.title, "Original");
    EXPECT_EQ(got.status, "working");
    EXPECT_EQ(got.expert_id, "e1");
    EXPECT_EQ(got.model, "p/m1");
    EXPECT_GT(got.updated_at, s.updated_at);
  }
  // Taken after the successful update, so the refused one is compared with that update's time and
  // not with the creation time.
  const SessionInfo saved = *manager->GetSession(s.id);
  // Saving an existing session is an insert that turns into an update on the id conflict, and the
  // trigger aborts that update.
  ASSERT_TRUE(db_->Execute(
      "CREATE TRIGGER refuse_update BEFORE UPDATE ON sessions BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
  // No status is among these changes, so memory has to keep every earlier value, the time
  // included.
  EXPECT_FALSE(manager->UpdateSession(s.id, {.title = "Renamed", .model = "p/m2"}));
  EXPECT_EQ(manager->GetSession(s.id)->title, "Original");
  EXPECT_EQ(manager->GetSession(s.id)->model, "p/m1");
  EXPECT_EQ(manager->GetSession(s.id)->updated_at, saved.updated_at);
  EXPECT_FALSE(manager->UpdateSession("unknown", {.status = "working"}));
}

TEST_F(SessionManagerTest, ManyStatusesAreSavedInFewWrites) {
  ASSERT_TRUE(db_->Execute("PRAGMA synchronous = OFF"));  // only to create the many sessions quickly
  auto manager = Restart();
  std::vector<std::string> ids;
  // One more than the 100 rows of a statement, so the save needs two: 100 records and then 1.
  for (int i = 0; i < 101; ++i) ids.push_back(manager->CreateSession("s" + std::to_string(i), "/w/acme").id);
  const auto other = manager->CreateSession("other", "/w/acme");
  const auto sub = manager->CreateSubagentSession(ids[0], "Helper", "/w/acme");
  std::vector<std::string> asked = ids;
  // Adds a duplicate, an id that does not exist and a sub-agent, which makes 104 ids in the
  // request.
  asked.insert(asked.end(), {ids[5], "unknown", sub.id});

  // The 101 top-level sessions are saved and the sub-agent is changed in memory, which gives 102;
  // the duplicate and the unknown id count for nothing.
  EXPECT_EQ(manager->UpdateStatuses(asked, "terminated"), 102u) << "each known session once";
  EXPECT_EQ(manager->GetSession(sub.id)->status, "terminated");
  EXPECT_EQ(manager->GetSession(other.id)->status, "pending");
  auto restarted = Restart();
  for (const std::string& id : ids) {
    EXPECT_EQ(manager->GetSession(id)->status, "terminated") << id;
    EXPECT_EQ(restarted->GetSession(id)->status, "terminated") << id;
    EXPECT_EQ(restarted->GetSession(id)->title, manager->GetSession(id)->title) << "the rest of the record stays";
  }
  // A session that was not asked for must be untouched in the table as well.
  EXPECT_EQ(restarted->GetSession(other.id)->status, "pending");
}

// What became of a session's turn is its status whether the table takes it or not: memory keeps it at once, and
// the table gets it with the next write that succeeds, of any session, or when the manager goes.
TEST_F(SessionManagerTest, StatusesTheTableCannotTakeAreKeptAndSavedWhenItCan) {
  struct Case {
    const char* name;
    std::function<void(SessionManager&, const std::string& id)> set_status;  // to "failed"
    // Takes the owning pointer by reference so that a case can destroy the manager, whose
    // destructor is then the next write.
    std::function<void(std::unique_ptr<SessionManager>&, const std::string& other)> next_write;
  };
  const Case cases[] = {
      {"one status, then a rename of another session",
       [](SessionManager& m, const std::string& id) { EXPECT_FALSE(m.UpdateStatus(id, "failed")); },
       [](std::unique_ptr<SessionManager>& m, const std::string& other) { EXPECT_TRUE(m->UpdateDisplayName(other, "x")); }},
      {"many statuses, then a new session",
       [](SessionManager& m, const std::string& id) { EXPECT_EQ(m.UpdateStatuses({id}, "failed"), 0u); },
       [](std::unique_ptr<SessionManager>& m, const std::string&) { m->CreateSession("New", "/w/acme"); }},
      {"a status with other changes, then the manager goes",
       [](SessionManager& m, const std::string& id) {
         EXPECT_FALSE(m.UpdateSession(id, {.status = "failed", .model = "openai/m2"}));
         EXPECT_EQ(m.GetSession(id)->model, "") << "what is no status stays as the table has it";
       },
       [](std::unique_ptr<SessionManager>& m, const std::string&) { m.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto manager = Restart();
    const auto kept = manager->CreateSession("Kept", "/w/acme");
    const auto other = manager->CreateSession("Other", "/w/acme");
    // Puts a known older status into the table, which the refused write must leave there.
    ASSERT_TRUE(manager->UpdateStatus(kept.id, "completed"));
    NextMillisecond();
    ASSERT_TRUE(db_->Execute(
        "CREATE TRIGGER refuse_update BEFORE UPDATE ON sessions BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    log_.Clear();

    c.set_status(*manager, kept.id);
    EXPECT_EQ(manager->GetSession(kept.id)->status, "failed");
    EXPECT_GT(manager->GetSession(kept.id)->updated_at, kept.updated_at);
    // Sessions of earlier rounds are still in this database, so being first means being newer than
    // those too.
    EXPECT_EQ(Ids(manager->ListSessions()).front(), kept.id) << "listed by its new time";
    EXPECT_TRUE(log_.Contains("[warning] Session " + kept.id + " is failed; the database did not take that yet"));
    // The new manager knows only the table, and having no waiting statuses of its own it writes
    // nothing when it goes.
    EXPECT_EQ(Restart()->GetSession(kept.id)->status, "completed") << "the table could not take it";

    // Lets the table accept updates again, and frees the trigger's name for the next round.
    ASSERT_TRUE(db_->Execute("DROP TRIGGER refuse_update"));
    c.next_write(manager, other.id);
    // In the first two cases the write was for another session, so the status can only have come
    // along with the waiting ones.
    EXPECT_EQ(Restart()->GetSession(kept.id)->status, "failed");
  }
}

TEST_F(SessionManagerTest, StatusIsLoadedAsSaved) {
  // Creating, updating and reading each use a separate manager, so every step depends on what the
  // table gave back.
  auto s = Restart()->CreateSession("Busy", "/w/acme");
  ASSERT_TRUE(Restart()->UpdateStatus(s.id, "working"));
  EXPECT_EQ(Restart()->GetSession(s.id)->status, "working");
}

TEST_F(SessionManagerTest, MessagesChainAcrossARestart) {
  std::string id, second_uuid;
  {
    // This manager is destroyed at the end of the block, so the chain can continue only from the
    // transcript file.
    auto manager = Restart();
    id = manager->CreateSession("Chat", "/w/acme").id;
    auto first = User("one");
    auto second = std::make_shared<AssistantMessage>("two");
    manager->AppendMessage(id, first);
    manager->AppendMessage(id, second);
    // Appending fills in the links on the caller's own objects: the first message has no parent,
    // the second names the first.
    EXPECT_EQ(first->parent_uuid, "");
    EXPECT_EQ(second->parent_uuid, first->uuid);
    second_uuid = second->uuid;
    manager->AppendContentReplacement(id, {{"tool_call_id", "c1"}, {"replacement", "short"}});
  }
  auto manager = Restart();
  auto third = User("three");
  manager->AppendMessage(id, third);

  auto history = manager->GetHistory(id);
  // Two messages, the replacement and the third message.
  ASSERT_EQ(history.size(), 4u);  // the replacement comes back as a system entry
  EXPECT_EQ(history[0]->text(), "one");
  EXPECT_EQ(history[1]->text(), "two");
  EXPECT_EQ(history[1]->uuid, second_uuid);
  EXPECT_EQ(history[2]->type, "system");
  EXPECT_EQ(history[3]->text(), "three");
  // After a restart the next message names the file's last line, here the replacement.
  EXPECT_EQ(third->parent_uuid, history[2]->uuid);
  // The limit counts entries, so 1 gives a single one out of four.
  EXPECT_EQ(manager->GetHistory(id, 1).size(), 1u);
  // The replacement also comes back as exactly the JSON that was passed in.
  EXPECT_THAT(manager->GetContentReplacements(id),
              ElementsAre(nlohmann::json{{"tool_call_id", "c1"}, {"replacement", "short"}}));
}

TEST_F(SessionManagerTest, AppendsToUnknownSessionsAreLogged) {
  auto manager = Restart();
  log_.Clear();
  manager->AppendMessage("nope", User("x"));
  manager->AppendContentReplacement("nope", nlohmann::json::object());
  // Both kinds of append log the same line and do not throw. The two reads below come after this
  // check and simply give empty results.
  EXPECT_THAT(log_.Lines(), ElementsAre("[error] Session not found: nope", "[error] Session not found: nope"));
  EXPECT_THAT(manager->GetHistory("nope"), IsEmpty());
  EXPECT_THAT(manager->GetContentReplacements("nope"), IsEmpty());
}

// The caller is told, with the system's reason, so that it cannot go on as if the line were kept.
TEST_F(SessionManagerTest, UnwritableTranscriptIsReportedAndLeavesTheUpdateTimeAlone) {
  auto manager = Restart();
  auto s = manager->CreateSession("Blocked", "/w/acme");
  // A folder where the transcript file should be makes every append fail to open it.
  fs::create_directories(dir_ / "base/projects/acme" / (s.id + ".jsonl"));
  NextMillisecond();
  log_.Clear();
  // The prefix comes from TranscriptWriteError, the rest is the system's text for opening a folder
  // as a file.
  const std::string reason = "The conversation could not be saved: Is a directory";
  try {
    manager->AppendMessage(s.id, User("lost"));
    // Reached only if the append returned normally.
    ADD_FAILURE() << "a message that was not written was taken";
  } catch (const TranscriptWriteError& error) {
    EXPECT_EQ(error.what(), reason);
  }
  EXPECT_THROW(manager->AppendContentReplacement(s.id, nlohmann::json::object()), TranscriptWriteError);
  // The time is set after a successful write only, so two failed appends leave it at its creation
  // value.
  EXPECT_EQ(manager->GetSession(s.id)->updated_at, s.updated_at);
  EXPECT_TRUE(log_.Contains("[error] Failed to open transcript: "));
  EXPECT_TRUE(log_.Contains("[error] Failed to append content replacement to session: " + s.id));
}

// A write the database refuses is reported to the caller and leaves memory as the table is.
TEST_F(SessionManagerTest, RefusedWritesAreReportedAndChangeNothing) {
  auto manager = Restart();
  auto kept = manager->CreateSession("Kept", "/w/acme");
  ASSERT_TRUE(db_->Execute(
      "CREATE TRIGGER refuse_insert BEFORE INSERT ON sessions BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
  // Deleting is a plain UPDATE that the insert trigger would let through, so both triggers are
  // needed to refuse all three operations.
  ASSERT_TRUE(db_->Execute(
      "CREATE TRIGGER refuse_update BEFORE UPDATE ON sessions BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));

  log_.Clear();
  EXPECT_THROW(manager->CreateSession("Lost", "/w/acme"), std::runtime_error);
  EXPECT_TRUE(log_.Contains("[warning] Failed to execute statement: disk says no | SQL: INSERT INTO sessions"));
  // The row is written before the session enters the map, so the refused one never shows up in the
  // listing.
  EXPECT_THAT(Ids(manager->ListSessions()), ElementsAre(kept.id));

  EXPECT_FALSE(manager->UpdateDisplayName(kept.id, "Renamed"));
  // Unlike a status, a title the table refused is not kept in memory.
  EXPECT_EQ(manager->GetSession(kept.id)->title, "Kept");
  EXPECT_EQ(manager->GetSession(kept.id)->updated_at, kept.updated_at);

  EXPECT_FALSE(manager->DeleteSession(kept.id));
  EXPECT_TRUE(manager->GetSession(kept.id));
  // NULL means that the row is there and still live; -1 would mean that it was lost.
  EXPECT_EQ(DeletedAt(kept.id), std::nullopt);

  EXPECT_THAT(Ids(Restart()->ListSessions()), ElementsAre(kept.id));
}

TEST_F(SessionManagerTest, NamesThatAreNotUtf8AreKeptAsBytes) {
  // The bytes ff and fe do not occur in valid UTF-8. The name is 11 bytes long: 4 before them, the
  // 2 themselves and 5 after.
  const std::string name("bad \xff\xfe name", 11);
  auto manager = Restart();
  auto s = manager->CreateSession(name, "/w/acme");
  auto sub = manager->CreateSubagentSession(s.id, name, "/w/acme");
  // The sub-agent's name stays in memory, while the parent's below also has to pass through
  // SQLite's text column unchanged.
  ASSERT_TRUE(manager->UpdateDisplayName(sub.id, name + "!"));
  ASSERT_TRUE(manager->UpdateDisplayName(s.id, name + "?"));
  EXPECT_EQ(Restart()->GetSession(s.id)->title, name + "?");
}

TEST_F(SessionManagerTest, ThreadsCreateAndAppendAtOnce) {
  constexpr int kThreads = 4, kSessionsEach = 3, kMessages = 4;
  auto manager = Restart();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop goes on changing it; the rest is used by reference, which
    // holds since the threads are joined in this function.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSessionsEach; ++i) {
        // All the threads use one working folder, so their transcript files are created side by
        // side in the same folder.
        auto s = manager->CreateSession("t" + std::to_string(t), "/w/shared");
        for (int m = 0; m < kMessages; ++m) {
          manager->AppendMessage(s.id, User(std::to_string(m)));
          manager->ListSessions();
          // Reads sessions that other threads may be appending to at that moment, which mixes
          // shared and exclusive locking.
          for (const auto& other : manager->ListSessions()) manager->GetHistory(other.id, 1);
        }
      }
    });
  }
  for (auto& th : threads) th.join();

  auto restarted = Restart();
  auto sessions = restarted->ListSessions();
  // 4 threads with 3 sessions each make 12.
  ASSERT_EQ(sessions.size(), size_t{kThreads * kSessionsEach});
  for (const auto& s : sessions) {
    auto history = restarted->GetHistory(s.id);
    ASSERT_EQ(history.size(), size_t{kMessages});
    for (int m = 0; m < kMessages; ++m) {
      EXPECT_EQ(history[m]->text(), std::to_string(m));
      // Each message must name the one before it in its own session, so a link to another
      // session's message would show up here.
      EXPECT_EQ(history[m]->parent_uuid, m == 0 ? "" : history[m - 1]->uuid);
    }
  }
}

}  // namespace
}  // namespace borvik
