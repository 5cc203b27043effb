// The cases repository over a real database file: sorting, the session list changes, the one-time copy of the
// older version's cases from the preferences, and changes that overlap.
#include "cases/cases_repository.h"

#include <functional>

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "backend/preferences.h"
#include "cases/cases_database.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

// One call of the reporter; of the cause it notes only whether there was one.
struct Reported {
  QString level, message, type;
  bool hasCause = false;
};

// A repository over a temporary file and preferences of its own. The members it refers to are
// declared before it, so they are destroyed after it. The migration mark starts absent, so tests
// not about the copy set it first.
struct Repo {
  testing::VirtualClock clock;
  QTemporaryDir dir;
  testing::TempPreferences prefs;
  std::vector<Reported> reported;
  std::unique_ptr<CasesRepository> repository;

  Repo() { make(); }
  // Called again, it stands for a restart: the new repository has not checked the migration yet,
  // while the file, preferences, clock and collected reports stay.
  void make() {
    repository = std::make_unique<CasesRepository>(CasesRepository::Options{
        .baseDir = dir.path(),
        .preferences = prefs.preferences(),
        .clock = clock,
        .reportException = [this](QString level, QString message, QString type, std::exception_ptr cause) {
          reported.push_back({level, message, type, cause != nullptr});
        }});
  }
  QString file() const { return dir.filePath("vellomir_cases.db"); }
  // The rows as stored, read through a connection of the test's own.
  QList<CaseEntry> rawRows() {
    // Gives the list columns as text, so a test can tell [7] from ["7"], which the repository
    // reads alike.
    CasesDatabase reader(dir.path());
    QList<CaseEntry> rows = testing::runTask(reader.selectAll()).value();
    testing::runTask(reader.close());
    return rows;
  }
  QList<CaseInfo> loadAll() { return testing::runTask(repository->loadAll()).value(); }
  QList<CaseInfo> upsert(CaseInfo info) { return testing::runTask(repository->upsert(std::move(info))).value(); }
  // Goes around the repository, so a test can clear the mark as well as set it.
  void setMigrated(bool value) { testing::runTask(prefs.preferences().setBool("vellomir_cases_migrated_v1", value)); }
  // Runs SQL on the file directly (as another writer would).
  void exec(const char* sql) {
    // sqlite3_open creates a missing file but no table, so tests first let the repository run once
    // and then change case_entries.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
};

// A case whose fields mostly follow from its id; the tests vary the time of change, which decides
// the order, and the sessions.
CaseInfo stored(const QString& id, qint64 updatedMsecs, QStringList sessions = {}) {
  return CaseInfo{.id = id, .name = id, .workspaceDir = "/w/" + id, .tags = {"t"},
                  .createdAt = CaseTime::fromMsecs(1000), .updatedAt = CaseTime::fromMsecs(updatedMsecs),
                  .sessionIds = std::move(sessions)};
}

QStringList idsOf(const QList<CaseInfo>& cases) {
  QStringList ids;
  for (const CaseInfo& info : cases) ids.append(info.id);
  return ids;
}

TEST(CasesRepositoryTest, LoadsNewestChangeFirstAndKeepsEveryField) {
  Repo f;
  f.setMigrated(true);
  // Written in the order 1000, 3000, 2000, so neither the order of insertion nor its reverse gives
  // the expected new, mid, old.
  f.upsert(stored("old", 1000, {"s1"}));
  f.upsert(stored("new", 3000));
  const QList<CaseInfo> cases = f.upsert(stored("mid", 2000));
  EXPECT_EQ(idsOf(cases), (QStringList{"new", "mid", "old"}));
  EXPECT_EQ(cases.last(), stored("old", 1000, {"s1"}));
  EXPECT_EQ(f.loadAll(), cases);
}

TEST(CasesRepositoryTest, TimesBeforeTheEpochAreStoredRoundedDown) {
  Repo f;
  f.setMigrated(true);
  CaseInfo info = stored("c", 0);
  // One microsecond before the epoch becomes millisecond -1 and reads back as -1000 microseconds;
  // cutting toward zero would have given 0. After the epoch, 1500 microseconds become millisecond
  // 1.
  info.createdAt = CaseTime::fromMicros(-1);
  info.updatedAt = CaseTime::fromMicros(1'500);
  const QList<CaseInfo> cases = f.upsert(info);
  EXPECT_EQ(cases[0].createdAt.msecs(), -1);
  EXPECT_EQ(cases[0].createdAt.micros(), -1000);
  EXPECT_EQ(cases[0].updatedAt.msecs(), 1);
}

TEST(CasesRepositoryTest, SessionChangesWriteOnlyWhenSomethingChanges) {
  struct Case {
    const char* what;
    bool append;
    const char* caseId;
    const char* sessionId;
    QStringList sessions;  // of case "a" afterwards
    bool changed;          // "a" is newer and first
  };
  const Case cases[] = {
      {"append to an unknown case", true, "x", "s9", {"s1", "s2"}, false},
      {"append a held session", true, "a", "s1", {"s1", "s2"}, false},
      {"append a new session", true, "a", "s3", {"s1", "s2", "s3"}, true},
      {"append exactly, not trimmed", true, "a", " s1", {"s1", "s2", " s1"}, true},
      {"remove an absent session", false, "a", "s9", {"s1", "s2"}, false},
      {"remove from an unknown case", false, "x", "s1", {"s1", "s2"}, false},
      {"remove a held session", false, "a", "s1", {"s2"}, true},
  };
  for (const Case& c : cases) {
    Repo f;
    f.setMigrated(true);
    // Case a starts behind b, with times 1000 and 2000. A real change stamps a with the clock and
    // brings it to the front, so the first id alone shows whether something was written.
    f.upsert(stored("a", 1000, {"s1", "s2"}));
    f.upsert(stored("b", 2000));
    f.clock.advance(std::chrono::hours(1));
    auto changing = c.append ? f.repository->appendSessionId(c.caseId, c.sessionId)
                             : f.repository->removeSessionId(c.caseId, c.sessionId);
    const QList<CaseInfo> answered = testing::runTask(std::move(changing)).value();
    // The answer to a change must equal a separate load, also when nothing was written.
    EXPECT_EQ(answered, f.loadAll()) << c.what;
    // Dereferenced without a check, because no row of the table deletes case a.
    const CaseInfo a = *std::find_if(answered.begin(), answered.end(), [](const CaseInfo& i) { return i.id == "a"; });
    EXPECT_EQ(a.sessionIds, c.sessions) << c.what;
    EXPECT_EQ(a.updatedAt, c.changed ? CaseTime(f.clock.now()) : CaseTime::fromMsecs(1000)) << c.what;
    EXPECT_EQ(answered.first().id, c.changed ? "a" : "b") << c.what;
  }
}

TEST(CasesRepositoryTest, RemoveTakesTheFirstOccurrenceOnly) {
  Repo f;
  f.setMigrated(true);
  // A repeated session can only come in through an upsert here, because appending refuses an id
  // the case already holds.
  f.upsert(stored("a", 1000, {"s1", "s2", "s1"}));
  const QList<CaseInfo> cases = testing::runTask(f.repository->removeSessionId("a", "s1")).value();
  EXPECT_EQ(cases[0].sessionIds, (QStringList{"s2", "s1"}));
}

TEST(CasesRepositoryTest, DeleteOfAnUnknownIdAnswersTheCurrentList) {
  Repo f;
  f.setMigrated(true);
  f.upsert(stored("a", 1000));
  // An unknown id is no error; the answer is simply the list as it stands.
  EXPECT_EQ(idsOf(testing::runTask(f.repository->deleteCase("nobody")).value()), QStringList{"a"});
  EXPECT_TRUE(testing::runTask(f.repository->deleteCase("a")).value().isEmpty());
}

TEST(CasesRepositoryTest, OverlappingAppendsToOneCaseKeepBothSessions) {
  Repo f;
  f.setMigrated(true);
  f.upsert(stored("a", 1000));
  // All three are started before any is waited for. If their reads overlapped, both appends would
  // begin from an empty list and the later write would lose the other's session.
  testing::RunningTask<QList<CaseInfo>> first(f.repository->appendSessionId("a", "s1"));
  testing::RunningTask<QList<CaseInfo>> second(f.repository->appendSessionId("a", "s2"));
  testing::RunningTask<QList<CaseInfo>> third(f.repository->removeSessionId("a", "s1"));
  ASSERT_FALSE(first.wait().failed());
  ASSERT_FALSE(second.wait().failed());
  ASSERT_FALSE(third.wait().failed());
  // The second answer was loaded before the removal ran, so it still holds s1; the load afterwards
  // shows the removal's effect.
  EXPECT_EQ(second.outcome().value()[0].sessionIds, (QStringList{"s1", "s2"}));
  EXPECT_EQ(f.loadAll()[0].sessionIds, QStringList{"s2"});
}

TEST(CasesRepositoryTest, StoredListsComeBackAsTheirTextFormsBlanksIncluded) {
  Repo f;
  f.setMigrated(true);
  // Creates the table that the direct INSERT needs.
  f.loadAll();
  // The tags mix numbers, blanks and a string, and each must come back as text in its place; the
  // sessions are not JSON and must read as none instead of failing the load.
  f.exec(R"(INSERT INTO case_entries VALUES ('c', 'n', '', '[1, " ", "", "a", 2.5]', 1, 2, 'not json'))");
  const QList<CaseInfo> cases = f.loadAll();
  ASSERT_EQ(cases.size(), 1);
  EXPECT_EQ(cases[0].tags, (QStringList{"1", " ", "", "a", "2.5"}));
  EXPECT_TRUE(cases[0].sessionIds.isEmpty());
}

// Another writer's lists read as texts; writing the case back for another change keeps their stored text, and only
// a list that changed is written anew.
TEST(CasesRepositoryTest, AListIsRewrittenOnlyWhenItChanged) {
  // Each change receives the case as loaded, the way a screen would hand it back, and the two
  // expected columns are raw text.
  struct Case {
    const char* what;
    std::function<QCoro::Task<QList<CaseInfo>>(CasesRepository&, CaseInfo)> change;
    QString tags, sessions;  // the columns afterwards
  };
  const Case cases[] = {
      {"renamed",
       [](CasesRepository& r, CaseInfo info) {
         info.name = "新名";
         return r.upsert(info);
       },
       R"([3, true, "x"])", "[7]"},
      {"a conversation added",
       [](CasesRepository& r, CaseInfo info) { return r.appendSessionId(info.id, "s8"); }, R"([3, true, "x"])",
       R"(["7","s8"])"},
      {"the tags edited",
       [](CasesRepository& r, CaseInfo info) {
         // Without "true" the list no longer equals what the stored text reads as, so the tags are
         // encoded anew; the untouched sessions stay [7], a number.
         info.tags = QStringList{"3", "x"};
         return r.upsert(info);
       },
       R"(["3","x"])", "[7]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Repo f;
    f.setMigrated(true);
    f.loadAll();
    f.exec(R"(INSERT INTO case_entries VALUES ('c', '  前后空格案件  ', '/w', '[3, true, "x"]', 1, 2, '[7]'))");
    const CaseInfo loaded = f.loadAll().value(0);
    // Confirms that the foreign text is read as three strings; otherwise the upsert would see a
    // changed list and the kept text would prove nothing.
    ASSERT_EQ(loaded.tags, (QStringList{"3", "true", "x"}));
    ASSERT_FALSE(testing::runTask(c.change(*f.repository, loaded)).failed());
    // The raw rows are needed here, since [3, true, "x"] and ["3","true","x"] load as the same
    // list.
    const QList<CaseEntry> rows = f.rawRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].tags, c.tags);
    EXPECT_EQ(rows[0].sessionIds, c.sessions);
  }
}

TEST(CasesRepositoryTest, MigrationCopiesTheOlderCasesOnceAndMarksThePreferences) {
  struct Case {
    const char* what;
    // nullopt leaves the mark absent and false stores it explicitly; both must lead to the copy.
    std::optional<bool> migrated;
    const char* oldList;  // nullptr: absent
    QStringList ids;      // in the table afterwards (newest first)
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, nullptr, {}},
      {"older cases", std::nullopt, R"([{"id":"a","updatedAt":1000},{"id":"b","updatedAt":3000}])", {"b", "a"}},
      {"a later duplicate wins", false,
       R"([{"id":"a","name":"1","updatedAt":1},{"id":"a","name":"2","updatedAt":2}])", {"a"}},
      {"already migrated, table empty", true, R"([{"id":"a"}])", {}},
      {"invalid JSON", std::nullopt, "[{", {}},
  };
  for (const Case& c : cases) {
    Repo f;
    if (c.migrated) f.setMigrated(*c.migrated);
    // The old list is put in place before the first load, because that load is the one that
    // migrates.
    if (c.oldList) f.prefs.setText("vellomir_cases_v1", QString::fromUtf8(c.oldList));
    const QList<CaseInfo> loaded = f.loadAll();
    EXPECT_EQ(idsOf(loaded), c.ids) << c.what;
    // Invalid JSON counts as an empty old list, not as a failure, so nothing is reported for it
    // either.
    EXPECT_TRUE(f.reported.empty()) << c.what;
    // The mark is set in each row of the table, also where there was nothing to copy.
    EXPECT_EQ(f.prefs.preferences().getBool("vellomir_cases_migrated_v1"), true) << c.what;
    if (c.oldList) {
      EXPECT_EQ(f.prefs.preferences().getString("vellomir_cases_v1"), c.oldList) << "kept: " << c.what;
    }
  }
}

TEST(CasesRepositoryTest, AMigratedCaseOverwritesTheRowWithItsIdAndARowOfItsOwnStays) {
  Repo f;
  f.setMigrated(true);
  f.upsert(stored("a", 1000));
  f.upsert(stored("z", 500));
  // Clearing the mark is not enough, because the current repository has already checked it; only
  // the one made below looks again.
  f.setMigrated(false);
  f.prefs.setText("vellomir_cases_v1", R"([{"id":"a","name":"旧的","updatedAt":9000}])");
  f.make();  // a new process
  const QList<CaseInfo> cases = f.loadAll();
  // The copy writes over a and leaves z alone. The old list's time 9000 comes along with its name,
  // which puts a ahead of z at 500.
  EXPECT_EQ(idsOf(cases), (QStringList{"a", "z"}));
  EXPECT_EQ(cases[0].name, "旧的");
}

TEST(CasesRepositoryTest, MigrationRunsOncePerProcessEvenWhenTheMarkIsCleared) {
  Repo f;
  // This load does the check, finds nothing to copy and sets the mark. From then on the repository
  // no longer looks at the preferences, so the late case stays out.
  f.loadAll();
  f.setMigrated(false);
  f.prefs.setText("vellomir_cases_v1", R"([{"id":"late"}])");
  EXPECT_TRUE(f.loadAll().isEmpty());
}

TEST(CasesRepositoryTest, AFailedMigrationIsReportedAsAWarningAndPassedOver) {
  Repo f;
  f.prefs.setText("vellomir_cases_v1", R"([{"id":"a"}])");
  f.loadAll();  // the file and table exist
  f.setMigrated(false);
  // The trigger refuses inserts but not deletes, so the row copied by the first load can still be
  // removed below. The new repository then tries the copy against an empty table and fails.
  f.exec("CREATE TRIGGER refuse BEFORE INSERT ON case_entries BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  f.exec("DELETE FROM case_entries");
  f.make();
  EXPECT_TRUE(f.loadAll().isEmpty()) << "the load itself succeeds";
  // Exactly one report: the copy failed, while setting the mark afterwards succeeded and added
  // none.
  ASSERT_EQ(f.reported.size(), 1u);
  EXPECT_EQ(f.reported[0].level, "警告");
  EXPECT_EQ(f.reported[0].type, "案件数据迁移失败");
  EXPECT_TRUE(f.reported[0].message.contains("disk says no")) << f.reported[0].message.toStdString();
  EXPECT_TRUE(f.reported[0].hasCause);
  EXPECT_EQ(f.prefs.preferences().getBool("vellomir_cases_migrated_v1"), true);
}

TEST(CasesRepositoryTest, AFailingStatementFailsTheOperationWithTheDatabasesMessage) {
  Repo f;
  f.setMigrated(true);
  f.upsert(stored("a", 1000));
  // The trigger fires on updates, which is how the append reaches the row already stored. Loading
  // still works, so the last line can check that the session was not added.
  f.exec("CREATE TRIGGER refuse BEFORE UPDATE ON case_entries BEGIN SELECT RAISE(ABORT, 'read-only today'); END");
  const auto appended = testing::runTask(f.repository->appendSessionId("a", "s1"));
  ASSERT_TRUE(appended.failed());
  // The text given to RAISE must still be in the error the caller sees, whatever the store puts
  // around it.
  EXPECT_NE(appended.errorText().find("read-only today"), std::string::npos) << appended.errorText();
  EXPECT_TRUE(f.loadAll()[0].sessionIds.isEmpty());
}

}  // namespace
}  // namespace dorvane
