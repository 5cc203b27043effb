/*
 * Drives SessionWorkspaceDir with a virtual clock and a fixed home folder, and checks which source
 * wins and which changes lead to a new folder. The default folder depends on the time, so moving
 * the clock makes a recomputation visible: the folder stays the same as long as nothing was
 * recomputed. The last test covers the automation map on its own, whose trimming of keys and
 * folders the lookups rely on.
 */
#include "cards/session_workspace_dir.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "backend/local_paths.h"
#include "cards/cron_session_workspace_dirs.h"
#include "testing/qt_printers.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using testing::VirtualClock;

// Holds HOME and nothing else, so default folders do not depend on the machine's own environment.
QProcessEnvironment homeAt(const QString& home) {
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("HOME"), home);
  return environment;
}

// The order of the members matters: dir keeps references to clock and cron, so it is built after
// them and destroyed before them.
struct WorkspaceDirFixture {
  VirtualClock clock;
  CronSessionWorkspaceDirs cron;
  SessionWorkspaceDir dir{clock, cron, homeAt(QStringLiteral("/home/u"))};
  // Equals dir's default only while the clock stands where it stood at the last recomputation.
  QString defaultNow() const { return buildDefaultWorkspaceDirectory(clock.now(), homeAt(QStringLiteral("/home/u"))); }
};

RecordedSessionFolders listed(QList<RecordedSessionFolder> sessions) {
  return RecordedSessionFolders::ofValue(std::move(sessions));
}

TEST(SessionWorkspaceDirTest, TheFirstStepWithAFolderWins) {
  const QString kDefault = QStringLiteral("<default>");
  struct Case {
    const char* name;
    QString key;
    bool draft;
    std::optional<QString> caseFolder;
    QMap<QString, QString> cron;
    RecordedSessionFolders list;
    QString folder;
  };
  // s1 comes twice, first without a folder: the search must pass over the blank record and answer
  // /rec/one.
  const RecordedSessionFolders loaded = listed({{"s0", "/rec/zero"}, {"s1", ""}, {"s1", "/rec/one"}});
  const Case cases[] = {
      {"a case's folder as stored", "s1", false, " /cases/a ", {{"s1", "/auto/1"}}, loaded, " /cases/a "},
      {"a draft with the selected case", "__draft__", true, "/cases/a", {}, loaded, "/cases/a"},
      {"a blank case folder falls to the automation map", " s1 ", false, "  ", {{"s1", "/auto/1"}}, loaded, "/auto/1"},
      {"a blank case folder and a draft", "__draft__", true, "", {}, loaded, kDefault},
      {"automation before the draft rule", "__draft__:3", true, std::nullopt, {{"__draft__:3", "/auto/d"}}, loaded,
       "/auto/d"},
      {"the recorded folder of the first session with one", "s1", false, std::nullopt, {}, loaded, "/rec/one"},
      {"the list still loading", "s0", false, std::nullopt, {}, RecordedSessionFolders(), kDefault},
      {"the list failed", "s0", false, std::nullopt, {}, RecordedSessionFolders::ofError("down"), kDefault},
      {"a refreshing list keeps its folders", "s0", false, std::nullopt, {}, loaded.refreshing(), "/rec/zero"},
      {"not listed", "s9", false, std::nullopt, {}, loaded, kDefault},
      {"listed with an empty folder", "s2", false, std::nullopt, {},
       listed({{"s2", ""}}), kDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceDirFixture f;
    for (auto it = c.cron.begin(); it != c.cron.end(); ++it) f.cron.record(it.key(), it.value());
    // The list arrives while the fixture still holds its draft key, so it is only stored;
    // setSessionKey() below reads it for the rows that get as far as the list.
    f.dir.setSessionList(c.list);
    f.dir.setSessionCaseFolder(c.caseFolder);
    f.dir.setSessionKey(c.key, c.draft);
    EXPECT_EQ(f.dir.folder(), c.folder == kDefault ? f.defaultNow() : c.folder);
    EXPECT_FALSE(f.dir.folder().isEmpty());
  }
}

TEST(SessionWorkspaceDirTest, ADraftsDefaultFolderChangesOnlyWithWhatItRead) {
  WorkspaceDirFixture f;
  const QString first = f.dir.folder();
  EXPECT_EQ(first, f.defaultNow());
  QSignalSpy changed(&f.dir, &SessionWorkspaceDir::folderChanged);

  // From here a recomputation would give another default folder, so an unchanged one proves there
  // was none.
  f.clock.advance(std::chrono::seconds(5));
  f.dir.setSessionList(listed({{"s1", "/rec/one"}}));  // not read for a draft
  f.dir.setSessionKey(QStringLiteral("__draft__"), true);  // the same key
  EXPECT_EQ(f.dir.folder(), first);
  EXPECT_EQ(changed.count(), 0);

  f.cron.record(QStringLiteral("other"), QStringLiteral("/auto/o"));  // the map was read (step 2)
  EXPECT_EQ(f.dir.folder(), f.defaultNow());
  EXPECT_NE(f.dir.folder(), first);
  EXPECT_EQ(changed.count(), 1);

  // With a case, neither the map nor the list is read.
  f.dir.setSessionCaseFolder(QStringLiteral("/cases/a"));
  // Drops the signal that setting the case folder caused.
  changed.clear();
  // This is the draft's own key, so the entry would win if there were no case.
  f.cron.record(QStringLiteral("__draft__"), QStringLiteral("/auto/d"));
  f.dir.setSessionList(listed({}));
  EXPECT_EQ(f.dir.folder(), QStringLiteral("/cases/a"));
  EXPECT_EQ(changed.count(), 0);
}

TEST(SessionWorkspaceDirTest, ASessionFollowsItsListOnceItArrives) {
  WorkspaceDirFixture f;
  f.dir.setSessionKey(QStringLiteral("s1"), false);
  EXPECT_EQ(f.dir.folder(), f.defaultNow()) << "while the list loads";
  QSignalSpy changed(&f.dir, &SessionWorkspaceDir::folderChanged);
  f.dir.setSessionList(listed({{"s1", "/rec/one"}}));
  EXPECT_EQ(f.dir.folder(), QStringLiteral("/rec/one"));
  EXPECT_EQ(changed.count(), 1);
  // Key and folder have spaces around them and still match s1, and the entry outranks the recorded
  // folder.
  f.cron.record(QStringLiteral(" s1 "), QStringLiteral(" /auto/1 "));
  EXPECT_EQ(f.dir.folder(), QStringLiteral("/auto/1"));
  EXPECT_EQ(f.dir.sessionKey(), QStringLiteral("s1"));
}

// Blank keys and blank folders are refused and the rest is trimmed, so " s " and "s" are one
// entry. Only /a and then /b change the map: two signals for five calls.
TEST(CronSessionWorkspaceDirsTest, OneWriterRule) {
  CronSessionWorkspaceDirs cron;
  QSignalSpy published(&cron, &CronSessionWorkspaceDirs::changed);
  EXPECT_FALSE(cron.record(QStringLiteral("  "), QStringLiteral("/a")));
  EXPECT_FALSE(cron.record(QStringLiteral("s"), QStringLiteral(" ")));
  EXPECT_TRUE(cron.record(QStringLiteral(" s "), QStringLiteral(" /a ")));
  EXPECT_FALSE(cron.record(QStringLiteral("s"), QStringLiteral("/a"))) << "the same folder publishes nothing";
  EXPECT_TRUE(cron.record(QStringLiteral("s"), QStringLiteral("/b")));
  EXPECT_EQ(cron.dirs(), (QMap<QString, QString>{{"s", "/b"}}));
  EXPECT_EQ(published.count(), 2);
}

}  // namespace
}  // namespace dorvane
