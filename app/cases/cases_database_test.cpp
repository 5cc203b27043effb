// The cases database on disk: nothing before the first statement, a private file with the exact table, upserts,
// deletes, rows of the wrong type, and a damaged file failing without being touched.
#include "cases/cases_database.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "cases/cases_store_error.h"
#include "testing/file_modes.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::fileModeOf;

// Runs SQL on the file through a connection of the test's own; the rows' columns joined by "|".
QStringList queryCasesFile(const QString& path, const char* sql) {
  sqlite3* db = nullptr;
  // Opened without the CREATE flag, so the helper cannot make a missing file itself and hide that
  // the database did not.
  EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  QStringList rows;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
    // Stepping also executes statements that return no rows, which is how the tests insert rows
    // and add a trigger.
    while (sqlite3_step(statement) == SQLITE_ROW) {
      QStringList columns;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        columns.append(text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
      }
      rows.append(columns.join(u'|'));
    }
  } else {
    ADD_FAILURE() << sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

CaseEntry entry(const char* id, qint64 updatedAt = 1) {
  return CaseEntry{.id = id, .name = "案件", .workspaceDir = "/w", .tags = "[]", .createdAt = 1,
                   .updatedAt = updatedAt, .sessionIds = "[]"};
}

// The member order matters: baseDir is computed from dir, and database is destroyed first, so its
// connection is closed before the temporary folder is removed. The base folder lies two missing
// levels deep.
struct Db {
  QTemporaryDir dir;
  QString baseDir = dir.filePath("home/.vellomir");
  CasesDatabase database{baseDir};

  QList<CaseEntry> rows() { return testing::runTask(database.selectAll()).value(); }
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void upsert(QList<CaseEntry> rows) { ASSERT_FALSE(testing::runTask(database.upsert(std::move(rows))).failed()); }
};

TEST(CasesDatabaseTest, NothingIsOnDiskBeforeTheFirstStatement) {
  Db f;
  EXPECT_FALSE(QFileInfo::exists(f.baseDir));
  EXPECT_EQ(f.database.filePath(), f.baseDir + "/vellomir_cases.db");
  EXPECT_TRUE(f.rows().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(f.database.filePath())) << "the folder is made with its parents";
}

TEST(CasesDatabaseTest, ANewFileIsTheOwnersOnlyAndHoldsExactlyTheCaseTable) {
  Db f;
  f.rows();
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(f.database.filePath()).constData(), &info), 0);
  // The mask drops the file type bits and keeps the nine permission bits.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  // The filter hides the index SQLite creates by itself for the text primary key.
  EXPECT_EQ(queryCasesFile(f.database.filePath(),
                           "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"),
            QStringList{"table|case_entries"});
  // The columns are position, name, type, not-null flag, default and place in the primary key. A
  // default is given as SQL text, so the empty array keeps its quotes: '[]'.
  EXPECT_EQ(queryCasesFile(f.database.filePath(), "PRAGMA table_info(case_entries)"),
            (QStringList{"0|id|TEXT|1|NULL|1", "1|name|TEXT|1|NULL|0", "2|workspace_dir|TEXT|1|NULL|0",
                         "3|tags|TEXT|1|'[]'|0", "4|created_at|INTEGER|1|NULL|0", "5|updated_at|INTEGER|1|NULL|0",
                         "6|session_ids|TEXT|1|'[]'|0"}));
  EXPECT_EQ(queryCasesFile(f.database.filePath(), "PRAGMA user_version"), QStringList{"1"});
}

TEST(CasesDatabaseTest, TheFoldersItMakesAreTheOwnersOnlyAndAWiderBaseFolderIsNarrowed) {
  // With this umask, folders made with the usual mode would end as 0755, so 0700 below cannot come
  // from the umask.
  testing::ScopedUmask mask(022);
  Db f;
  const QString home = QFileInfo(f.baseDir).path();
  f.rows();
  EXPECT_EQ(fileModeOf(home), 0700u);
  EXPECT_EQ(fileModeOf(f.baseDir), 0700u);

  // A base folder an older version (or the engine) made readable by the group.
  QTemporaryDir dir;
  const QString base = dir.filePath("base");
  ASSERT_TRUE(QDir().mkpath(base));
  ASSERT_TRUE(testing::setFileMode(base, 0750));
  // QTemporaryDir makes its folder private, so it is widened first; otherwise the last check could
  // not show that the parent was left alone.
  ASSERT_TRUE(testing::setFileMode(dir.path(), 0755));
  CasesDatabase existing(base);
  ASSERT_FALSE(testing::runTask(existing.selectAll()).failed());
  EXPECT_EQ(fileModeOf(base), 0700u);
  EXPECT_EQ(fileModeOf(dir.path()), 0755u) << "what holds the base folder is not the program's";
}

TEST(CasesDatabaseTest, AnExistingFileAndItsJournalsAreNarrowedToTheirOwnerWhenOpened) {
  struct Case {
    const char* name;
    mode_t before;
    mode_t after;
  };
  // Narrowing removes the bits of group and others and adds none for the owner: 0444 becomes 0400,
  // not 0600. That read-only file can still be read, since its schema version is already 1 and
  // opening it writes nothing.
  const Case cases[] = {
      {"readable by everyone", 0644, 0600},
      {"writable by the group", 0660, 0600},
      {"the owner's read-only copy", 0444, 0400},
      {"already private", 0600, 0600},
  };
  for (const Case& c : cases) {
    Db f;
    f.upsert({entry("a")});
    // Modes are narrowed only while opening, so the connection must be closed for the next rows()
    // to do it again.
    ASSERT_FALSE(testing::runTask(f.database.close()).failed());
    const QString db = f.database.filePath();
    ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), c.before), 0);
    const QString journal = db + "-journal";
    QFile leftOver(journal);  // an empty journal: nothing to roll back
    ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
    leftOver.close();
    ASSERT_EQ(::chmod(QFile::encodeName(journal).constData(), 0644), 0);

    EXPECT_EQ(f.rows(), QList<CaseEntry>{entry("a")}) << c.name;
    EXPECT_EQ(fileModeOf(db), c.after) << c.name;
    EXPECT_EQ(fileModeOf(journal), 0600u) << c.name;
  }
}

TEST(CasesDatabaseTest, ALinkInThePlaceOfTheFileIsNotFollowedToNarrowItsTarget) {
  Db f;
  QTemporaryDir elsewhere;
  CasesDatabase real(elsewhere.path());
  ASSERT_FALSE(testing::runTask(real.upsert({entry("a")})).failed());
  ASSERT_FALSE(testing::runTask(real.close()).failed());
  ASSERT_EQ(::chmod(QFile::encodeName(real.filePath()).constData(), 0644), 0);
  // The folder is made by hand because the link has to be in place before the first statement.
  // Creating the private file then meets EEXIST and goes on with the link.
  ASSERT_TRUE(QDir().mkpath(f.baseDir));
  ASSERT_TRUE(QFile::link(real.filePath(), f.database.filePath()));
  EXPECT_EQ(f.rows(), QList<CaseEntry>{entry("a")}) << "the user's link is still used";
  // Had the link been followed while narrowing, the target would now be 0600.
  EXPECT_EQ(fileModeOf(real.filePath()), 0644u);
}

TEST(CasesDatabaseTest, ARowWithoutListsTakesTheEmptyArrays) {
  Db f;
  // Creates the table, which the insert through the second connection needs.
  f.rows();
  queryCasesFile(f.database.filePath(),
                 "INSERT INTO case_entries (id, name, workspace_dir, created_at, updated_at) "
                 "VALUES ('c', 'n', '', 1, 2)");
  const QList<CaseEntry> rows = f.rows();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].tags, "[]");
  EXPECT_EQ(rows[0].sessionIds, "[]");
}

TEST(CasesDatabaseTest, UpsertOverwritesEveryColumnAndDeleteRemovesByIdOnly) {
  Db f;
  // The third id holds SQL text; as a bound value it is stored like any other text and comes back
  // unchanged.
  f.upsert({entry("a"), entry("b"), entry("o'; DROP TABLE case_entries; --")});
  // Every column differs from entry("a") apart from the id, so a column left out of the update
  // would show. The -5 also proves that created_at is overwritten and may be negative.
  CaseEntry changed{.id = "a", .name = "新名", .workspaceDir = "/x", .tags = R"(["t"])", .createdAt = -5,
                    .updatedAt = 9, .sessionIds = R"(["s"])"};
  f.upsert({changed});
  ASSERT_FALSE(testing::runTask(f.database.deleteById("b")).failed());
  ASSERT_FALSE(testing::runTask(f.database.deleteById("nobody")).failed());
  QList<CaseEntry> rows = f.rows();
  // The SELECT has no ORDER BY, so the rows are sorted before comparing.
  std::sort(rows.begin(), rows.end(), [](const CaseEntry& x, const CaseEntry& y) { return x.id < y.id; });
  EXPECT_EQ(rows, (QList<CaseEntry>{changed, entry("o'; DROP TABLE case_entries; --")}));
}

TEST(CasesDatabaseTest, ABatchIsWrittenWholeOrNotAtAll) {
  Db f;
  f.upsert({entry("a")});
  // The trigger refuses one id only, so in the batch below "b" goes in first and the failure at
  // "bad" has something to undo.
  queryCasesFile(f.database.filePath(),
                 "CREATE TRIGGER refuse BEFORE INSERT ON case_entries WHEN NEW.id = 'bad' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const auto written = testing::runTask(f.database.upsert({entry("b"), entry("bad")}));
  EXPECT_TRUE(written.failed());
  EXPECT_NE(written.errorText().find("refused"), std::string::npos) << written.errorText();
  EXPECT_EQ(f.rows(), QList<CaseEntry>{entry("a")});
}

TEST(CasesDatabaseTest, ARowWithAWrongTypeFailsTheRead) {
  struct Case {
    const char* sql;
    const char* column;
  };
  // An INTEGER column in SQLite still stores what it cannot convert without loss: 'soon' stays
  // text and 2.5 stays a real number. Each must be reported under its column's name.
  const Case cases[] = {
      {"INSERT INTO case_entries VALUES ('c', 'n', '', '[]', 'soon', 2, '[]')", "created_at"},
      {"INSERT INTO case_entries VALUES ('c', 'n', '', '[]', 1, 2.5, '[]')", "updated_at"},
  };
  for (const Case& c : cases) {
    Db f;
    f.rows();
    queryCasesFile(f.database.filePath(), c.sql);
    const auto read = testing::runTask(f.database.selectAll());
    ASSERT_TRUE(read.failed()) << c.sql;
    EXPECT_NE(read.errorText().find(c.column), std::string::npos) << read.errorText();
  }
}

TEST(CasesDatabaseTest, AFileThatIsNoDatabaseFailsWithSqlitesMessageAndStaysUntouched) {
  Db f;
  ASSERT_TRUE(QDir().mkpath(f.baseDir));
  QByteArray garbage(4096, '\0');
  // The pattern starts with the bytes 11, 48, 85, which do not match SQLite's file header.
  for (int i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 37 + 11) % 256);
  QFile file(f.database.filePath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(garbage);
  file.close();

  const auto read = testing::runTask(f.database.selectAll());
  ASSERT_TRUE(read.failed());
  // SQLite does not read the file when opening it; the message comes from the first read, the
  // version query in applySchema().
  EXPECT_NE(read.errorText().find("file is not a database"), std::string::npos) << read.errorText();
  // The failed opening stored no handle, so this call opens the file anew and fails in the same
  // way.
  EXPECT_TRUE(testing::runTask(f.database.upsert({entry("a")})).failed());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), garbage);
  // No journal may be left beside the file either.
  EXPECT_EQ(QDir(f.baseDir).entryList(QDir::Files), QStringList{"vellomir_cases.db"});
}

TEST(CasesDatabaseTest, ABaseDirectoryThatCannotBeMadeFailsTheFirstStatement) {
  QTemporaryDir dir;
  QFile blocker(dir.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The parent of this base folder is a regular file, so creating the folder must fail.
  CasesDatabase database(dir.filePath("file/base"));
  const auto read = testing::runTask(database.selectAll());
  ASSERT_TRUE(read.failed());
  // The folder helper's exception is expected to arrive converted to the store's own error type.
  EXPECT_THROW(std::rethrow_exception(read.error), CasesStoreError);
}

TEST(CasesDatabaseTest, CloseEndsTheConnectionAndALaterStatementOpensItAgain) {
  Db f;
  f.upsert({entry("a")});
  ASSERT_FALSE(testing::runTask(f.database.close()).failed());
  EXPECT_EQ(f.rows(), QList<CaseEntry>{entry("a")});
}

}  // namespace
}  // namespace dorvane
