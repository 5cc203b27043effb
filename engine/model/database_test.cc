/*
 * Exercises Database on real files: opening, binding, reading rows, logging failures, sharing one
 * connection between threads and keeping statements between calls. The fixture holds the folder
 * and the log capture, and each Open call makes a separate connection to the same file, so a test
 * can reopen its data or act as a second client. Execute and Query report a failure as false and
 * leave the reason to the log, which is why the tests check the captured lines as well as the
 * results.
 */
#include "model/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace borvik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class DatabaseTest : public ::testing::Test {
 protected:
  std::unique_ptr<Database> Open() { return std::make_unique<Database>(dir_ / "engine.db", log_.logger()); }

  // Needs a table t with columns n and name. The result of Query is dropped, so a failed query
  // shows up as a list that is empty or too short.
  std::vector<std::string> Names(Database& db) {
    std::vector<std::string> names;
    db.Query("SELECT name FROM t ORDER BY n", [&](sqlite3_stmt* stmt) {
      names.push_back(ColumnText(stmt, 0));
      return true;
    });
    return names;
  }

  testing::TempDir dir_;
  testing::LogCapture log_;
};

TEST_F(DatabaseTest, EmptyPathIsRefused) {
  try {
    Database db("", log_.logger());
    // FAIL returns from the test, so the check after the catch block runs only when the
    // constructor threw.
    FAIL() << "constructed";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Database requires a non-empty SQLite file path");
  }
  // The path is checked before anything is opened, so this refusal reaches the caller as an
  // exception alone.
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(DatabaseTest, FolderThatDoesNotExistFailsToOpen) {
  // SQLite creates a missing file but not a missing folder, so opening fails even with the create
  // flag set. This failure is both logged and thrown.
  auto path = dir_ / "missing" / "engine.db";
  try {
    Database db(path, log_.logger());
    FAIL() << "constructed";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), StartsWith("Failed to open SQLite database: "));
  }
  EXPECT_TRUE(log_.Contains("[error] Failed to open database " + path.string() + ": "));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DatabaseTest, BoundValuesRoundTripAndSurviveReopening) {
  // The length is passed because a constructor given only the pointer would stop at the NUL and
  // keep 1 of the 5 bytes.
  const std::string odd_text("a\0b\xff\xfe", 5);  // embedded NUL and bytes that are not UTF-8
  {
    auto db = Open();
    ASSERT_TRUE(db->Execute("CREATE TABLE t (n INTEGER, name TEXT, note TEXT)"));
    ASSERT_TRUE(db->Execute("INSERT INTO t VALUES (?, ?, ?)", [&](Database::Binder& b) {
      b.BindInt64(1, INT64_MIN);
      b.BindText(2, odd_text);
      b.BindNull(3);
    }));
    ASSERT_TRUE(db->Execute("INSERT INTO t VALUES (?, ?, ?)", [&](Database::Binder& b) {
      b.BindInt64(1, INT64_MAX);
      b.BindText(2, "");
      b.BindText(3, "x");
    }));
  }
  // The first connection was closed at the end of the block above, so these rows come from the
  // file.
  auto db = Open();
  // The last member tells NULL from empty text, which ColumnText returns alike.
  std::vector<std::tuple<int64_t, std::string, std::string, bool>> rows;
  EXPECT_TRUE(db->Query("SELECT n, name, note FROM t ORDER BY n", [&](sqlite3_stmt* stmt) {
    rows.emplace_back(sqlite3_column_int64(stmt, 0), ColumnText(stmt, 1), ColumnText(stmt, 2),
                      sqlite3_column_type(stmt, 2) == SQLITE_NULL);
    return true;
  }));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], std::make_tuple(INT64_MIN, odd_text, std::string(), true));
  EXPECT_EQ(rows[1], std::make_tuple(INT64_MAX, std::string(), std::string("x"), false));
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(DatabaseTest, ExecuteFailuresAreLoggedAndReportedAsFalse) {
  auto db = Open();
  ASSERT_TRUE(db->Execute("CREATE TABLE t (n INTEGER PRIMARY KEY, name TEXT)"));
  ASSERT_TRUE(db->Execute("INSERT INTO t VALUES (1, 'one')"));  // no binder
  struct Case {
    std::string sql;
    std::string log;
  };
  // The first two statements prepare well and fail when stepped; the third fails earlier, since
  // SQLite looks up table names while preparing.
  const Case cases[] = {
      {"SELECT n FROM t", "[warning] Failed to execute statement: "},  // a row is no completion
      {"INSERT INTO t VALUES (1, 'again')", "[warning] Failed to execute statement: UNIQUE constraint failed"},
      {"INSERT INTO nowhere VALUES (1)", "[warning] Failed to prepare statement: no such table: nowhere"},
  };
  for (const auto& c : cases) {
    log_.Clear();
    EXPECT_FALSE(db->Execute(c.sql)) << c.sql;
    // One line per failure: Execute must not log both a failed step and a failed preparation for
    // the same call.
    ASSERT_EQ(log_.Lines().size(), 1u) << c.sql;
    EXPECT_THAT(log_.Lines()[0], StartsWith(c.log));
    EXPECT_THAT(log_.Lines()[0], HasSubstr(" | SQL: " + c.sql));
  }
  EXPECT_THAT(Names(*db), ElementsAre("one"));
}

TEST_F(DatabaseTest, QueryStopsWhenTheRowFunctionSaysSo) {
  auto db = Open();
  ASSERT_TRUE(db->Execute("CREATE TABLE t (n INTEGER, name TEXT)"));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(db->Execute("INSERT INTO t VALUES (?, 'r')", [&](Database::Binder& b) { b.BindInt64(1, i); }));
  }
  // Three rows are there to read, so a count of 1 shows that false ended the query. Stopping early
  // still counts as success.
  int calls = 0;
  EXPECT_TRUE(db->Query("SELECT n FROM t", [&](sqlite3_stmt*) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(db->Query("SELECT n FROM t"));  // rows stepped over without a row function
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(DatabaseTest, QueryFailuresAreLoggedAndReportedAsFalse) {
  auto db = Open();
  int calls = 0;
  auto row = [&](sqlite3_stmt*) {
    ++calls;
    return true;
  };
  // The misspelt keyword fails while preparing, before any row exists, so the row function must
  // not run.
  EXPECT_FALSE(db->Query("SELEC 1", row));
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(log_.Lines().size(), 1u);
  EXPECT_THAT(log_.Lines()[0], StartsWith("[warning] Failed to prepare query: "));
  EXPECT_THAT(log_.Lines()[0], HasSubstr(" | SQL: SELEC 1"));

  log_.Clear();
  // abs() of the smallest integer fails while stepping, after the first row was delivered.
  const std::string sql = "SELECT abs(v) FROM (SELECT 1 AS v UNION ALL SELECT -9223372036854775808)";
  EXPECT_FALSE(db->Query(sql, row));
  // The count was still 0 after the first query, so 1 is the single row delivered before the
  // overflow. That row is not taken back.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(log_.Contains("[warning] Query step failed: integer overflow | SQL: " + sql));
}

TEST_F(DatabaseTest, OneConnectionServesSeveralThreads) {
  auto db = Open();
  ASSERT_TRUE(db->Execute("CREATE TABLE t (n INTEGER, name TEXT)"));
  constexpr int kThreads = 4, kRows = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRows; ++i) {
        db->Execute("INSERT INTO t VALUES (?, ?)", [&](Database::Binder& b) {
          // Each thread writes its own range: with 25 rows, thread 0 writes 0 to 24 and thread 3
          // writes 75 to 99. A lost row, or a value bound into another thread's statement, would
          // bring the distinct count below 100.
          b.BindInt64(1, t * kRows + i);
          b.BindText(2, "w" + std::to_string(t));
        });
        db->Query("SELECT count(*) FROM t");
      }
    });
  }
  for (auto& th : threads) th.join();
  int64_t count = 0;
  db->Query("SELECT count(DISTINCT n) FROM t", [&](sqlite3_stmt* stmt) {
    count = sqlite3_column_int64(stmt, 0);
    return true;
  });
  EXPECT_EQ(count, kThreads * kRows);
  // The threads ignore what Execute and Query return, so the empty log is what shows that none of
  // their calls failed.
  EXPECT_TRUE(log_.Lines().empty());
}

// Statements stay prepared between calls: one stopped part-way through its rows must not keep the file locked
// against other connections, and one run again must not keep the values bound by the last call.
TEST_F(DatabaseTest, KeptStatementsHoldNoLockAndNoOldValues) {
  auto db = Open();
  ASSERT_TRUE(db->Execute("CREATE TABLE t (n INTEGER, name TEXT)"));
  const std::string insert = "INSERT INTO t VALUES (?, ?)";
  ASSERT_TRUE(db->Execute(insert, [](Database::Binder& b) {
    b.BindInt64(1, 1);
    b.BindText(2, "one");
  }));
  // Parameter 2 is left unbound on purpose. The statement is the one kept from the insert above,
  // so "one" would be stored again if its bindings were not cleared.
  ASSERT_TRUE(db->Execute(insert, [](Database::Binder& b) { b.BindInt64(1, 2); }));
  int null_names = 0;
  db->Query("SELECT name FROM t WHERE n = 2", [&](sqlite3_stmt* stmt) {
    null_names += sqlite3_column_type(stmt, 0) == SQLITE_NULL;
    return true;
  });
  EXPECT_EQ(null_names, 1);

  // Round 0 prepares the SELECT and round 1 takes the kept one, so both paths are checked for a
  // leftover lock. The table has two rows, so returning false stops the statement before its end.
  // The other connection removes the row it adds, which leaves the table as it was for the checks
  // below.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(db->Query("SELECT n FROM t", [](sqlite3_stmt*) { return false; }));
    auto other = Open();
    EXPECT_TRUE(other->Execute("INSERT INTO t VALUES (3, 'other')")) << "round " << i;
    EXPECT_TRUE(other->Execute("DELETE FROM t WHERE n = 3")) << "round " << i;
  }

  // A schema change under a kept statement: it is prepared again, not run against the old table.
  ASSERT_TRUE(db->Execute("ALTER TABLE t ADD COLUMN extra TEXT DEFAULT 'x'"));
  std::vector<std::string> extras;
  db->Query("SELECT * FROM t ORDER BY n", [&](sqlite3_stmt* stmt) {
    extras.push_back(ColumnText(stmt, 2));
    return true;
  });
  EXPECT_THAT(extras, ElementsAre("x", "x"));
  EXPECT_TRUE(log_.Lines().empty());

  // A kept statement that fails while running says why, as a fresh one does.
  const std::string insert_n = "INSERT INTO t (n) VALUES (?)";
  // This run succeeds and puts the statement among the kept ones before the trigger exists.
  ASSERT_TRUE(db->Execute(insert_n, [](Database::Binder& b) { b.BindInt64(1, 4); }));
  ASSERT_TRUE(db->Execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON t BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
  log_.Clear();
  // SQLite prepares the kept statement again because the trigger changed the schema, and the step
  // then aborts. Preparing the same SQL once more succeeds, so the failure is logged as one of
  // execution, with the message saved before that second preparation.
  EXPECT_FALSE(db->Execute(insert_n, [](Database::Binder& b) { b.BindInt64(1, 5); }));
  EXPECT_THAT(log_.Lines(), ElementsAre("[warning] Failed to execute statement: disk says no | SQL: " + insert_n));

  // A table dropped under kept statements: the calls fail as preparing them afresh does.
  ASSERT_TRUE(db->Execute("DROP TABLE t"));
  // In round 0 the kept statements fail to be prepared again and are discarded; in round 1 there
  // is none to take, so preparing fails at the start. Both rounds must log the same two lines.
  for (int i = 0; i < 2; ++i) {
    log_.Clear();
    EXPECT_FALSE(db->Query("SELECT n FROM t"));
    EXPECT_FALSE(db->Execute(insert, [](Database::Binder& b) { b.BindInt64(1, 4); }));
    EXPECT_THAT(log_.Lines(), ElementsAre("[warning] Failed to prepare query: no such table: t | SQL: SELECT n FROM t",
                                          "[warning] Failed to prepare statement: no such table: t | SQL: " + insert))
        << "round " << i;
  }
}

}  // namespace
}  // namespace borvik
