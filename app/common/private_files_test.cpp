// The user's folders and files made and narrowed to their owner, under the usual umask, never through a link.
#include "common/private_files.h"

#include <unistd.h>

#include <functional>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "testing/file_modes.h"
#include "testing/named_pipe.h"

namespace dorvane {
namespace {

using testing::fileModeOf;
using testing::setFileMode;

// A home folder readable by everyone, as homes often are, with the application's base folder below it.
struct PrivateTree {
  // Members initialise in this order and depend on it: the umask is set before any folder is made,
  // `home` needs `dir`, and `base` needs `home`. `base` is only a path here; each test decides
  // whether the folder exists.
  testing::ScopedUmask mask{022};
  QTemporaryDir dir;
  QString home = dir.filePath("home");
  QString base = home + "/.vellomir";

  // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
  // used in a constructor.
  PrivateTree() {
    EXPECT_TRUE(QDir().mkpath(home));
    EXPECT_TRUE(setFileMode(home, 0755));
  }
  QString path(const QString& relative) const { return dir.filePath(relative); }
  // The mode is set in a second step because the umask cuts what mkpath asks for. Only the last
  // folder gets `mode`; parents made on the way keep what the umask leaves them. A failed ASSERT
  // leaves this helper only, and the calling test runs on.
  static void makeFolder(const QString& folder, mode_t mode) {
    ASSERT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
    ASSERT_TRUE(setFileMode(folder, mode)) << folder.toStdString();
  }
  // The mode comes after writing and closing, so a read-only one such as 0444 cannot hinder the
  // content.
  static void makeFile(const QString& file, mode_t mode) {
    QFile made(file);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly)) << file.toStdString();
    made.write("{}");
    made.close();
    ASSERT_TRUE(setFileMode(file, mode)) << file.toStdString();
  }
};

TEST(PrivateFilesTest, TheFoldersFromTheRootDownAreMadeAndNarrowedToTheOwner) {
  struct Case {
    const char* name;
    std::function<void(PrivateTree&)> arrange;
    QString folder;  // below the base folder
    // Paths below the base folder that must end at 0700; the empty one is the base folder itself.
    QStringList privateFolders;
  };
  const Case cases[] = {
      {"nothing there yet", {}, "plugins", {"", "plugins"}},
      {"both made readable by everyone before",
       [](PrivateTree& t) {
         PrivateTree::makeFolder(t.base + "/plugins", 0755);
         // mkpath made the base folder as a parent, so its mode is set here and does not hang on
         // the umask.
         ASSERT_TRUE(setFileMode(t.base, 0755));
       },
       "plugins", {"", "plugins"}},
      {"the base folder wide, the library missing",
       [](PrivateTree& t) { PrivateTree::makeFolder(t.base, 0775); }, "skills", {"", "skills"}},
      {"an expert's folder two levels down",
       [](PrivateTree& t) { PrivateTree::makeFolder(t.base + "/experts", 0711); }, "experts/e-1",
       {"", "experts", "experts/e-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateTree t;
    // The first case has an empty std::function, and calling that would throw
    // std::bad_function_call.
    if (c.arrange) c.arrange(t);
    makeOwnerOnlyFolders(t.base, t.base + '/' + c.folder);
    for (const QString& folder : c.privateFolders) {
      EXPECT_EQ(fileModeOf(t.base + '/' + folder), 0700u) << folder.toStdString();
    }
    EXPECT_EQ(fileModeOf(t.home), 0755u) << "above the root nothing changes";
  }
}

// The walk narrows the base folder, then meets the missing `plugins` and ends there without an
// error, so `alpha` is never reached.
TEST(PrivateFilesTest, NarrowingCreatesNothingAndStopsWhereAFolderIsMissing) {
  PrivateTree t;
  PrivateTree::makeFolder(t.base, 0755);
  narrowOwnerOnlyFolders(t.base, t.base + "/plugins/alpha");
  EXPECT_EQ(fileModeOf(t.base), 0700u);
  EXPECT_FALSE(QFileInfo::exists(t.base + "/plugins"));
}

// Narrowing masks bits off and does not assign a fixed mode: 0660 loses the group's 060 and
// becomes 0600, while 0444 becomes 0400, so the owner gains no write permission.
TEST(PrivateFilesTest, AFileOfTheUsersDataIsNarrowedWithItsFolder) {
  struct Case {
    mode_t before;
    mode_t after;
  };
  for (const Case& c : {Case{0644, 0600}, Case{0660, 0600}, Case{0444, 0400}, Case{0600, 0600}}) {
    // The trace prints the mode in decimal: 0644 shows up as 420.
    SCOPED_TRACE(c.before);
    PrivateTree t;
    PrivateTree::makeFolder(t.base, 0755);
    PrivateTree::makeFile(t.base + "/plugins_state.json", c.before);
    narrowOwnerOnlyFile(t.base, t.base + "/plugins_state.json");
    EXPECT_EQ(fileModeOf(t.base + "/plugins_state.json"), c.after);
    EXPECT_EQ(fileModeOf(t.base), 0700u);
  }
}

TEST(PrivateFilesTest, NothingIsNarrowedThroughALinkNorWhatIsNotAFolderOrFile) {
  struct Case {
    const char* name;
    std::function<void(PrivateTree&)> arrange;
    std::function<void(PrivateTree&)> act;
    QStringList untouched;  // below the test's folder, each still 0755 (or 0644 for a file)
  };
  const Case cases[] = {
      {"the library folder is a link",
       [](PrivateTree& t) {
         PrivateTree::makeFolder(t.path("documents"), 0755);
         PrivateTree::makeFolder(t.base, 0755);
         // The link is the last step of the walk: the base folder above it is real, and
         // `documents` behind it must keep 0755.
         ASSERT_TRUE(QFile::link(t.path("documents"), t.base + "/plugins"));
       },
       [](PrivateTree& t) { makeOwnerOnlyFolders(t.base, t.base + "/plugins"); }, {"documents"}},
      {"the base folder is a link",
       [](PrivateTree& t) {
         PrivateTree::makeFolder(t.path("moved/skills"), 0755);
         ASSERT_TRUE(setFileMode(t.path("moved"), 0755));
         // Here the root itself is the link, so the walk has to stop at its very first step;
         // neither `moved` nor the `skills` folder inside it may change.
         ASSERT_TRUE(QFile::link(t.path("moved"), t.base));
       },
       [](PrivateTree& t) { makeOwnerOnlyFolders(t.base, t.base + "/skills"); }, {"moved", "moved/skills"}},
      {"the state file is a link",
       [](PrivateTree& t) {
         PrivateTree::makeFolder(t.base, 0700);
         PrivateTree::makeFile(t.path("shared.json"), 0644);
         // The folder is real and already private, which leaves the link in the file's place as
         // the one thing under test.
         ASSERT_TRUE(QFile::link(t.path("shared.json"), t.base + "/plugins_state.json"));
       },
       [](PrivateTree& t) { narrowOwnerOnlyFile(t.base, t.base + "/plugins_state.json"); }, {"shared.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateTree t;
    c.arrange(t);
    c.act(t);
    for (const QString& path : c.untouched) {
      // A folder is expected at 0755 and a file at 0644, the modes the arrangements gave them.
      const mode_t expected = QFileInfo(t.path(path)).isDir() ? 0755 : 0644;
      EXPECT_EQ(fileModeOf(t.path(path)), expected) << path.toStdString();
    }
  }

  // A FIFO in the file's place is neither waited on nor changed.
  PrivateTree t;
  PrivateTree::makeFolder(t.base, 0700);
  testing::NamedPipe pipe(t.base + "/skills_state.json");
  ASSERT_TRUE(pipe.made());
  ASSERT_TRUE(setFileMode(pipe.path(), 0644));
  // Opening a FIFO for reading normally blocks until a writer appears, so returning from this call
  // at all is part of the check.
  narrowOwnerOnlyFile(t.base, pipe.path());
  EXPECT_EQ(fileModeOf(pipe.path()), 0644u);
}

TEST(PrivateFilesTest, AFolderOfAnotherUserStaysAsItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a folder to another user";
  PrivateTree t;
  PrivateTree::makeFolder(t.base, 0755);
  // After this the base folder no longer belongs to the running user, though the superuser can
  // still create folders in it.
  ASSERT_EQ(::chown(QFile::encodeName(t.base).constData(), 65534, 65534), 0);
  makeOwnerOnlyFolders(t.base, t.base + "/plugins");
  EXPECT_EQ(fileModeOf(t.base), 0755u);
  // The new folder belongs to the caller and is private even though its parent stayed wide.
  EXPECT_EQ(fileModeOf(t.base + "/plugins"), 0700u);
}

TEST(PrivateFilesTest, AFolderOutsideTheRootIsHandledAloneAndAFileInTheWayFails) {
  PrivateTree t;
  makeOwnerOnlyFolders(t.base, t.path("elsewhere/plugins"));
  EXPECT_EQ(fileModeOf(t.path("elsewhere/plugins")), 0700u);
  // The root only bounds the walk; it is not created when the folder lies elsewhere.
  EXPECT_FALSE(QFileInfo::exists(t.base));

  PrivateTree::makeFolder(t.base, 0700);
  // A regular file sits where the folder should go, so the folder cannot be made.
  PrivateTree::makeFile(t.base + "/plugins", 0600);
  try {
    makeOwnerOnlyFolders(t.base, t.base + "/plugins");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    // The message has to carry the full path, so that the user can tell which folder failed.
    EXPECT_NE(std::string(error.what()).find((t.base + "/plugins").toStdString()), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace dorvane
