// The case changes: each stored, then published as the list the store answers with.
#include "cases/cases_notifier.h"

#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "cases/case_holders.h"
#include "cases/cases_database.h"
#include "cases/cases_file_notice.h"
#include "cases/cases_repository.h"
#include "cases/cases_store_error.h"
#include "cases/dialog/case_create_edit_dialog.h"
#include "common/fake_file_picker.h"
#include "testing/fake_event_tracker.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// Two stored cases, already published. The repository and the notifier hold references to the
// members above them, so the declaration order matters. The seeding goes straight through the
// repository, and build() then does the first publishing, so a spy created in a test body does not
// count it.
struct Cases {
  testing::VirtualClock clock;
  QTemporaryDir dir;
  testing::TempPreferences prefs;
  CasesRepository repository{{.baseDir = dir.path(), .preferences = prefs.preferences(), .clock = clock}};
  CaseHolders holders;
  CasesNotifier notifier{repository, holders, clock};

  Cases() {
    testing::runTask(
        repository.upsert({.id = "case_1", .name = "合同纠纷", .workspaceDir = "/w/1", .sessionIds = {"s0"}}));
    testing::runTask(repository.upsert({.id = "case_2", .name = "劳动仲裁"}));
    testing::runTask(notifier.build());
  }
  // A void helper, because ASSERT_TRUE returns from the function it stands in; a failure here ends
  // the helper, not the test.
  void append(const QString& caseId, const QString& sessionId) {
    ASSERT_TRUE(testing::runTask(notifier.appendSession(caseId, sessionId)).finished);
  }
  // Loads again through the repository, so comparing it with the holders shows whether the
  // published list is the stored one.
  QList<CaseInfo> stored() { return testing::runTask(repository.loadAll()).value(); }
};

TEST(CasesNotifierTest, AppendsStoresAndPublishesWithTheTimeOfChange) {
  Cases f;
  // Moves the clock away from the time of the seeding, so the new time of change can only come
  // from the append.
  f.clock.advance(std::chrono::hours(1));
  f.append("case_1", "s1");
  ASSERT_EQ(f.holders.cases().size(), 2);
  EXPECT_EQ(f.holders.cases()[0].sessionIds, (QStringList{"s0", "s1"}));
  EXPECT_EQ(f.holders.cases()[0].updatedAt, f.clock.now());
  EXPECT_EQ(f.stored(), f.holders.cases());
}

TEST(CasesNotifierTest, PresentSessionUnknownCaseOrBlankIdChangeNothing) {
  Cases f;
  // The blank id returns before the repository is asked. The held session and the unknown case do
  // go through it and have the unchanged list handed to setCases, so a count of 0 also requires
  // that an equal list raises no signal.
  QSignalSpy published(&f.holders, &CaseHolders::casesChanged);
  f.append("case_1", "s0");
  f.append("case_9", "s1");
  f.append("case_2", "  ");
  EXPECT_EQ(published.count(), 0);
  EXPECT_EQ(f.stored()[0].sessionIds, QStringList{"s0"});
  EXPECT_TRUE(f.stored()[1].sessionIds.isEmpty());
}

TEST(CasesNotifierTest, CreateMakesANewestCaseWithAnIdOfTheTimeInMicroseconds) {
  Cases f;
  f.clock.advance(std::chrono::minutes(5));
  // The blanks around the name and one tag are there to show that both are stored as given.
  const auto created = testing::runTask(f.notifier.create(" 新案件 ", {"民事", " 合同 "}, "/w/new"));
  ASSERT_TRUE(created.finished);
  const CaseInfo& info = created.value();
  // The virtual clock is read in milliseconds here and the id counts microseconds, hence the
  // factor: 5 ms would give "case_5000".
  EXPECT_EQ(info.id, QStringLiteral("case_") + QString::number(f.clock.now().toMSecsSinceEpoch() * 1000));
  EXPECT_EQ(info.name, " 新案件 ") << "not trimmed here";
  EXPECT_EQ(info.tags, (QStringList{"民事", " 合同 "}));
  EXPECT_EQ(info.workspaceDir, "/w/new");
  EXPECT_EQ(info.createdAt, info.updatedAt);
  EXPECT_EQ(info.createdAt, CaseTime(f.clock.now()));
  EXPECT_TRUE(info.sessionIds.isEmpty());
  ASSERT_EQ(f.holders.cases().size(), 3);
  // The clock was moved on five minutes after the seeding, so the new case sorts in front of the
  // two older ones.
  EXPECT_EQ(f.holders.cases().first(), info);
  EXPECT_EQ(f.stored(), f.holders.cases());
}

TEST(CasesNotifierTest, SaveDeleteAndRemoveSessionPublishWhatIsStored) {
  Cases f;
  f.clock.advance(std::chrono::hours(2));
  // A copy, as a form would hold it; the published list changes only once save() has gone through
  // the store.
  CaseInfo edited = f.holders.caseById("case_2").value();
  edited.name = "劳动仲裁（二审）";
  ASSERT_TRUE(testing::runTask(f.notifier.save(edited)).finished);
  EXPECT_EQ(f.holders.cases().first().name, "劳动仲裁（二审）");
  EXPECT_EQ(f.holders.cases().first().updatedAt, CaseTime(f.clock.now())) << "saving is a change";

  // Without this second step both cases would carry the same time of change, and the sort would
  // leave them in the order the database returns them instead of putting case_1 first.
  f.clock.advance(std::chrono::hours(1));
  ASSERT_TRUE(testing::runTask(f.notifier.removeSession("case_1", "s0")).finished);
  EXPECT_EQ(f.holders.cases().first().id, "case_1");
  EXPECT_TRUE(f.holders.cases().first().sessionIds.isEmpty());

  ASSERT_TRUE(testing::runTask(f.notifier.deleteCase("case_1")).finished);
  ASSERT_EQ(f.holders.cases().size(), 1);
  EXPECT_EQ(f.holders.cases().first().id, "case_2");
  EXPECT_EQ(f.stored(), f.holders.cases());
}

// The case form's answer applied to the case as the case section does, then saved: a case edited without a change
// keeps what was stored (as another writer stored it), and only its time of change moves.
TEST(CasesNotifierTest, AnEditSavedWithoutAChangeStoresWhatWasStored) {
  testing::VirtualClock clock;
  QTemporaryDir dir;
  // Values that a careless round trip would alter: blanks around the name, and tags that read as
  // "3", "true", "x" but would be encoded afresh as ["3","true","x"].
  const CaseEntry row{.id = "case_1", .name = "  前后空格案件  ", .workspaceDir = "/w/a", .tags = R"([3, true, "x"])",
                      .createdAt = 1000, .updatedAt = 2000, .sessionIds = R"(["s0"])"};
  {
    // Written through the database class itself, because the repository would encode the lists its
    // own way. The connection is closed before the repository opens the same file.
    CasesDatabase writer(dir.path());
    ASSERT_FALSE(testing::runTask(writer.upsert({row})).failed());
    testing::runTask(writer.close());
  }
  testing::TempPreferences prefs;
  // With the mark set, the first load goes straight to the table and copies nothing from the
  // preferences.
  ASSERT_FALSE(testing::runTask(prefs.preferences().setBool("vellomir_cases_migrated_v1", true)).failed());
  CasesRepository repository({.baseDir = dir.path(), .preferences = prefs.preferences(), .clock = clock});
  CaseHolders holders;
  CasesNotifier notifier(repository, holders, clock);
  ASSERT_FALSE(testing::runTask(notifier.build()).failed());
  CaseInfo info = holders.caseById("case_1").value();

  FakeFilePicker files;
  testing::FakeEventTracker tracker;
  CaseCreateEditDialog form({.files = files, .tracker = tracker, .showMessage = nullptr}, caseDraftOf(info));
  // The wait for the form's result starts before submit(), and finished() is then asked without
  // waiting, so the answer has to arrive during the submit itself.
  testing::RunningTask<std::optional<CaseDraft>> answer(form.result());
  form.submit();
  ASSERT_TRUE(answer.finished());
  const CaseDraft draft = answer.outcome().result->value();
  // Only these three fields come from the form; the id, the sessions and the creation time stay as
  // they were loaded.
  info.name = draft.name;
  info.workspaceDir = draft.folder;
  info.tags = draft.tags;
  clock.advance(std::chrono::hours(1));
  ASSERT_FALSE(testing::runTask(notifier.save(info)).failed());

  // Reads the raw columns: through the repository, the original tag text and a rewritten one would
  // look the same.
  CasesDatabase reader(dir.path());
  const QList<CaseEntry> rows = testing::runTask(reader.selectAll()).value();
  testing::runTask(reader.close());
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].name, row.name);
  EXPECT_EQ(rows[0].workspaceDir, row.workspaceDir);
  EXPECT_EQ(rows[0].tags, row.tags);
  EXPECT_EQ(rows[0].sessionIds, row.sessionIds);
  EXPECT_EQ(rows[0].createdAt, row.createdAt);
  // The one column that differs from the row written at the start, where it was 2000.
  EXPECT_EQ(rows[0].updatedAt, clock.now().toMSecsSinceEpoch());
}

TEST(CasesNotifierTest, AFailedFirstLoadLeavesTheListFailedAndPassesTheErrorOn) {
  testing::VirtualClock clock;
  QTemporaryDir dir;
  testing::TempPreferences prefs;
  // 2048 bytes of "x" do not begin with SQLite's file header, so the open file is rejected with
  // SQLite's own "file is not a database".
  QFile file(dir.filePath("vellomir_cases.db"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(2048, 'x'));
  file.close();
  CasesRepository repository({.baseDir = dir.path(), .preferences = prefs.preferences(), .clock = clock});
  CaseHolders holders;
  CasesNotifier notifier(repository, holders, clock);

  const auto built = testing::runTask(notifier.build());
  ASSERT_TRUE(built.failed());
  // The holders keep only the text; the caller of build() gets the exception with its type intact.
  EXPECT_THROW(std::rethrow_exception(built.error), CasesStoreError);
  EXPECT_EQ(holders.loadState(), CasesLoadState::Failed);
  EXPECT_NE(holders.loadError().toStdString().find("file is not a database"), std::string::npos)
      << holders.loadError().toStdString();
  EXPECT_TRUE(holders.cases().isEmpty());
}

// The file's bytes; empty for a folder.
QByteArray casesFileBytes(const QString& path) {
  // isFile() is asked first, so a folder is never opened and gives the same empty answer before
  // and after.
  QFile file(path);
  return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A cases file that cannot be read is kept as it is: the holders name it, and no case is created, which would
// otherwise replace the unread list (or fail with SQLite's words).
TEST(CasesNotifierTest, AnUnreadableCasesFileIsNamedKeptAndRefusesNewCases) {
  // A fixed pattern, so each run sees the same file: the bytes start 7, 138, 18. The result is
  // true only when all 4096 were written.
  const auto randomBytes = [](const QString& path) {
    QFile file(path);
    QByteArray bytes(4096, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  };
  // Unlike the random bytes, this file keeps a genuine SQLite beginning, so the damage lies in the
  // pages missing behind it. Forty names of 200 characters make the database large enough for the
  // cut to take away real content.
  const auto halfADatabase = [](const QString& path) {
    {
      testing::VirtualClock clock;
      testing::TempPreferences prefs;
      CasesRepository whole({.baseDir = QFileInfo(path).path(), .preferences = prefs.preferences(), .clock = clock});
      for (int i = 0; i < 40; ++i) {
        testing::runTask(whole.upsert({.id = QStringLiteral("case_%1").arg(i), .name = QString(200, u'案')}));
      }
      // The database is closed before the file is cut, so the cut meets a finished file that no
      // connection still holds.
      testing::runTask(whole.close());
    }
    QFile file(path);
    return file.resize(file.size() / 2);
  };
  const auto aFolder = [](const QString& path) { return QDir().mkdir(path); };
  // std::function gives the three lambdas, each of a type of its own, one common type for the
  // table.
  const struct {
    const char* name;
    std::function<bool(const QString&)> damage;
  } cases[] = {{"random bytes", randomBytes}, {"half a database", halfADatabase}, {"a folder", aFolder}};
  for (const auto& c : cases) {
    // Every kind of damage gets its own folder and repository, since a repository and its holders
    // carry state from one load to the next.
    testing::VirtualClock clock;
    QTemporaryDir dir;
    testing::TempPreferences prefs;
    const QString path = dir.filePath("vellomir_cases.db");
    ASSERT_TRUE(c.damage(path)) << c.name;
    // Taken before the repository exists, so that any write by the failed load or the refused
    // creation would show up in the comparison at the end.
    const QByteArray before = casesFileBytes(path);
    CasesRepository repository({.baseDir = dir.path(), .preferences = prefs.preferences(), .clock = clock});
    CaseHolders holders;
    CasesNotifier notifier(repository, holders, clock);

    ASSERT_TRUE(testing::runTask(notifier.build()).failed()) << c.name;
    EXPECT_EQ(holders.loadState(), CasesLoadState::Failed) << c.name;
    EXPECT_EQ(holders.loadFailedFile(), path) << c.name;
    EXPECT_EQ(casesFileUnreadableNotice(holders.loadFailedFile()),
              u"案件文件无法读取，已原样保留："_s + path + u"。请修复或移走该文件后重新启动应用。"_s);

    // The refusal comes from the notifier before the repository is asked, which is why the text is
    // the application's own and names the file.
    const auto created = testing::runTask(notifier.create("新案件", {}, "/w/new"));
    ASSERT_TRUE(created.failed()) << c.name;
    EXPECT_THROW(std::rethrow_exception(created.error), CasesStoreError) << c.name;
    EXPECT_EQ(QString::fromStdString(created.errorText()), u"无法新建案件：案件文件无法读取（"_s + path + u"）"_s)
        << c.name;
    EXPECT_TRUE(holders.cases().isEmpty()) << c.name;
    // The connection is closed first, so anything it might still write is in the file when the
    // bytes are compared.
    testing::runTask(repository.close());
    EXPECT_EQ(casesFileBytes(path), before) << c.name << ": kept as it was";
  }
}

TEST(CasesNotifierTest, AFailedChangeLeavesThePublishedListAsItWas) {
  Cases f;
  const QList<CaseInfo> before = f.holders.cases();
  QSignalSpy published(&f.holders, &CaseHolders::casesChanged);
  // The first load succeeded, so creation is not refused up front; it has to fail in the
  // repository. Closing gives up the open connection, and the next operation must open the path
  // again, where it meets the folder.
  ASSERT_TRUE(testing::runTask(f.repository.close()).finished);
  QFile::remove(f.dir.filePath("vellomir_cases.db"));
  ASSERT_TRUE(QDir(f.dir.path()).mkdir("vellomir_cases.db"));  // a folder where the file was: it cannot open

  const auto created = testing::runTask(f.notifier.create("新案件", {}, "/w/new"));
  EXPECT_TRUE(created.failed());
  EXPECT_TRUE(testing::runTask(f.notifier.appendSession("case_1", "s9")).failed());
  // Both exceptions leave the co_await before setCases is reached, so nothing is published.
  EXPECT_EQ(published.count(), 0);
  EXPECT_EQ(f.holders.cases(), before);
}

}  // namespace
}  // namespace dorvane
