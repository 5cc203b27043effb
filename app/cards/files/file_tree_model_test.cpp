#include "cards/files/file_tree_model.h"

#include <condition_variable>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "cards/files/workspace_files_test_support.h"
#include "testing/fake_event_tracker.h"
#include "testing/log_capture.h"
#include "testing/qt_printers.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// The rows as "name@depth", with "+" for an open folder.
QStringList treeRows(const FileTreeModel& model) {
  QStringList rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row);
    QString text = index.data(FileTreeModel::kNameRole).toString() + u'@' +
                   QString::number(index.data(FileTreeModel::kDepthRole).toInt());
    if (index.data(FileTreeModel::kIsExpandedRole).toBool()) text += u'+';
    rows << text;
  }
  return rows;
}

class FileTreeModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(root));
  }

  QString at(const QString& relative) const { return root + u'/' + relative; }

  // Makes the model follow `folder` and waits for its first listing.
  void follow(const QString& folder) {
    model.setFolder(folder);
    ASSERT_TRUE(waitShown());
  }
  // Waits until the newest listing started has been shown.
  bool waitShown() {
    return testing::waitForWorkspace([&] { return model.shownGeneration() == model.generation() && !model.isLoading(); });
  }
  bool waitRows(const QStringList& rows) {
    return testing::waitForWorkspace([&] { return treeRows(model) == rows; });
  }

  QTemporaryDir tmp;
  QString root;
  testing::FakeEventTracker tracker;
  FileTreeModel model{&tracker};
};

TEST_F(FileTreeModelTest, ListsTheFolderAndFollowsItsDirectChanges) {
  ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("docs"))));
  testing::writeWorkspaceFile(at(QStringLiteral("b.txt")));
  EXPECT_TRUE(model.isLoading());
  follow(root);
  EXPECT_TRUE(model.isWatching());
  EXPECT_EQ(treeRows(model), (QStringList{u"docs@0"_s, u"b.txt@0"_s}));
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  const QPersistentModelIndex docs(model.index(0));

  testing::writeWorkspaceFile(at(QStringLiteral("a.txt")));
  ASSERT_TRUE(waitRows({u"docs@0"_s, u"a.txt@0"_s, u"b.txt@0"_s}));
  ASSERT_TRUE(QFile::rename(at(QStringLiteral("b.txt")), at(QStringLiteral("c.txt"))));
  ASSERT_TRUE(waitRows({u"docs@0"_s, u"a.txt@0"_s, u"c.txt@0"_s}));
  ASSERT_TRUE(QFile::remove(at(QStringLiteral("a.txt"))));
  ASSERT_TRUE(waitRows({u"docs@0"_s, u"c.txt@0"_s}));
  // A change of a file's content lists the folder again, with nothing new to show.
  const quint64 generation = model.generation();
  testing::writeWorkspaceFile(at(QStringLiteral("c.txt")), "changed");
  ASSERT_TRUE(testing::waitForWorkspace([&] { return model.shownGeneration() > generation; }));
  EXPECT_EQ(treeRows(model), (QStringList{u"docs@0"_s, u"c.txt@0"_s}));

  EXPECT_EQ(resets.size(), 0);
  EXPECT_TRUE(docs.isValid());
  EXPECT_EQ(docs.row(), 0);
}

TEST_F(FileTreeModelTest, ChangesInsideSubfoldersDoNotRefresh) {
  QTemporaryDir logDir;
  testing::VirtualClock clock;
  testing::LogCapture log(logDir.path(), clock);
  testing::writeWorkspaceFile(at(QStringLiteral("sub/inner.txt")));
  follow(root);
  model.toggleExpand(at(QStringLiteral("sub")));
  const quint64 generation = model.generation();

  testing::writeWorkspaceFile(at(QStringLiteral("sub/inner.txt")), "changed");
  testing::writeWorkspaceFile(at(QStringLiteral("sub/new.txt")));
  testing::writeWorkspaceFile(at(QStringLiteral("marker")));
  ASSERT_TRUE(waitRows({u"sub@0+"_s, u"inner.txt@1"_s, u"new.txt@1"_s, u"marker@0"_s}));
  // Only the marker's creation (and perhaps its close) refreshed the tree.
  EXPECT_LE(model.generation() - generation, 2u);
  EXPECT_TRUE(log.contains(QStringLiteral("[FileTree] Watch event: 1 ") + at(QStringLiteral("marker"))));
  EXPECT_FALSE(log.contains(QStringLiteral("inner.txt")));
  EXPECT_FALSE(log.contains(QStringLiteral("Watch event: 1 ") + at(QStringLiteral("sub/new.txt"))));
}

// Opened folders are remembered: a refresh lists them again and opens them; closing a folder drops its children,
// and opening it again shows them closed until the next refresh.
TEST_F(FileTreeModelTest, RememberedFoldersReopenAtTheNextRefresh) {
  testing::writeWorkspaceFile(at(QStringLiteral("a/b/deep.txt")));
  testing::writeWorkspaceFile(at(QStringLiteral("a/one.txt")));
  follow(root);
  model.toggleExpand(at(QStringLiteral("a")));
  model.toggleExpand(at(QStringLiteral("a/b")));
  EXPECT_EQ(treeRows(model), (QStringList{u"a@0+"_s, u"b@1+"_s, u"deep.txt@2"_s, u"one.txt@1"_s}));

  model.toggleExpand(at(QStringLiteral("a")));
  EXPECT_EQ(treeRows(model), (QStringList{u"a@0"_s}));
  model.toggleExpand(at(QStringLiteral("a")));
  EXPECT_EQ(treeRows(model), (QStringList{u"a@0+"_s, u"b@1"_s, u"one.txt@1"_s}));

  // Children are listed afresh at the refresh.
  testing::writeWorkspaceFile(at(QStringLiteral("a/two.txt")));
  testing::writeWorkspaceFile(at(QStringLiteral("top.txt")));
  ASSERT_TRUE(waitRows({u"a@0+"_s, u"b@1+"_s, u"deep.txt@2"_s, u"one.txt@1"_s, u"two.txt@1"_s, u"top.txt@0"_s}));
  EXPECT_EQ(model.expandedPaths(), (QSet<QString>{at(QStringLiteral("a")), at(QStringLiteral("a/b"))}));
}

TEST_F(FileTreeModelTest, AnotherFolderAndBackShowsFoldersClosedUntilTheNextRefresh) {
  testing::writeWorkspaceFile(at(QStringLiteral("a/one.txt")));
  const QString other = tmp.filePath(QStringLiteral("other"));
  testing::writeWorkspaceFile(other + QStringLiteral("/x.txt"));
  follow(root);
  model.toggleExpand(at(QStringLiteral("a")));
  follow(other);
  EXPECT_EQ(treeRows(model), (QStringList{u"x.txt@0"_s}));
  follow(root);
  EXPECT_EQ(treeRows(model), (QStringList{u"a@0"_s}));
  testing::writeWorkspaceFile(at(QStringLiteral("b.txt")));
  ASSERT_TRUE(waitRows({u"a@0+"_s, u"one.txt@1"_s, u"b.txt@0"_s}));
}

TEST_F(FileTreeModelTest, ToggleEdgeCases) {
  testing::writeWorkspaceFile(at(QStringLiteral("gone/x.txt")));
  testing::writeWorkspaceFile(at(QStringLiteral("empty/.memory/hidden")));
  // Before the first listing nothing changes, not even the remembered folders (the listing is held until then).
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  model.setLister([&](const QString& folder) {
    std::unique_lock<std::mutex> lock(mutex);
    released.wait(lock, [&] { return release; });
    return listTreeFolder(folder);
  });
  model.setFolder(root);
  model.toggleExpand(at(QStringLiteral("gone")));
  EXPECT_TRUE(model.expandedPaths().isEmpty());
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  released.notify_all();
  ASSERT_TRUE(waitShown());

  // A folder without visible entries opens with no rows beneath.
  model.toggleExpand(at(QStringLiteral("empty")));
  EXPECT_EQ(treeRows(model), (QStringList{u"empty@0+"_s, u"gone@0"_s}));
  // A folder deleted meanwhile opens with no children (before the refresh its deletion starts).
  ASSERT_TRUE(QDir(at(QStringLiteral("gone"))).removeRecursively());
  model.toggleExpand(at(QStringLiteral("gone")));
  EXPECT_EQ(treeRows(model), (QStringList{u"empty@0+"_s, u"gone@0+"_s}));
  ASSERT_TRUE(waitRows({u"empty@0+"_s}));
  EXPECT_TRUE(tracker.exceptions.empty());
}

TEST_F(FileTreeModelTest, AFailedToggleIsTrackedAndShownAsAnError) {
  testing::writeWorkspaceFile(at(QStringLiteral("bad/x.txt")));
  follow(root);
  model.setLister([](const QString& folder) -> FolderListing {
    if (folder.endsWith(u"/bad")) throw std::runtime_error("disk went away");
    return listTreeFolder(folder);
  });
  model.toggleExpand(at(QStringLiteral("bad")));
  EXPECT_EQ(model.error(), QStringLiteral("disk went away"));
  ASSERT_EQ(tracker.exceptions.size(), 1u);
  EXPECT_EQ(tracker.exceptions[0].level, QStringLiteral("错误"));
  EXPECT_EQ(tracker.exceptions[0].type, QStringLiteral("文件树加载失败"));
  EXPECT_EQ(tracker.exceptions[0].message, QStringLiteral("disk went away"));
  EXPECT_EQ(tracker.exceptions[0].pageName, QStringLiteral("vellomir_session_create"));
  // The nodes stay, the folder is remembered.
  EXPECT_EQ(treeRows(model), (QStringList{u"bad@0"_s}));
  EXPECT_TRUE(model.expandedPaths().contains(at(QStringLiteral("bad"))));
}

TEST_F(FileTreeModelTest, ListingFailuresAreLoggedAndListEmpty) {
  QTemporaryDir logDir;
  testing::VirtualClock clock;
  testing::LogCapture log(logDir.path(), clock);
  testing::writeWorkspaceFile(at(QStringLiteral("sub/x.txt")));
  follow(root);
  model.setLister([](const QString& folder) { return FolderListing{{}, QStringLiteral("Permission denied: ") + folder}; });
  model.toggleExpand(at(QStringLiteral("sub")));
  EXPECT_TRUE(log.contains(QStringLiteral("[FileTree] Failed to load directory sync: Permission denied: ") +
                           at(QStringLiteral("sub"))));
  EXPECT_EQ(treeRows(model), (QStringList{u"sub@0+"_s}));
  model.refresh();
  ASSERT_TRUE(waitShown());
  EXPECT_TRUE(log.contains(QStringLiteral("[FileTree] Failed to load directory: Permission denied: ") + root));
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(FileTreeModelTest, MissingAndDeletedWorkingFolders) {
  follow(tmp.filePath(QStringLiteral("missing")));
  EXPECT_FALSE(model.isWatching());
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_TRUE(model.isListed());

  model.setFolder(QString());
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(model.isWatching());

  testing::writeWorkspaceFile(at(QStringLiteral("x.txt")));
  follow(root);
  EXPECT_EQ(treeRows(model), (QStringList{u"x.txt@0"_s}));
  ASSERT_TRUE(QDir(root).removeRecursively());
  ASSERT_TRUE(waitRows({}));
  // Made again, the folder is not watched again until the next change of working folder.
  testing::writeWorkspaceFile(at(QStringLiteral("y.txt")));
  model.refresh();
  ASSERT_TRUE(waitRows({u"y.txt@0"_s}));
}

// Listings end in any order; only the newest one started is shown.
TEST_F(FileTreeModelTest, AnOlderListingEndingLateIsNotShown) {
  follow(root);
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  int calls = 0;
  model.setLister([&](const QString& folder) {
    std::unique_lock<std::mutex> lock(mutex);
    const int call = ++calls;
    if (call == 1) {
      released.wait(lock, [&] { return release; });
      return FolderListing{{FolderEntry{QStringLiteral("old.txt"), folder + QStringLiteral("/old.txt"), false}}, {}};
    }
    return FolderListing{{FolderEntry{QStringLiteral("new.txt"), folder + QStringLiteral("/new.txt"), false}}, {}};
  });
  model.refresh();
  ASSERT_TRUE(testing::waitForWorkspace([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return calls == 1;
  }));
  model.refresh();
  ASSERT_TRUE(waitRows({u"new.txt@0"_s}));
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  released.notify_all();
  QSignalSpy shown(&model, &FileTreeModel::listingShown);
  ASSERT_TRUE(testing::waitForWorkspace([&] { return model.droppedListings() == 1; }));
  EXPECT_EQ(treeRows(model), (QStringList{u"new.txt@0"_s}));
  EXPECT_EQ(shown.size(), 0);
}

TEST_F(FileTreeModelTest, ABurstOfChangesEndsOnTheNewestListing) {
  QTemporaryDir logDir;
  testing::VirtualClock clock;
  testing::LogCapture log(logDir.path(), clock);
  follow(root);
  QStringList expected;
  for (int i = 0; i < 200; ++i) {
    const QString name = QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
    testing::writeWorkspaceFile(at(name));
    expected << name + QStringLiteral("@0");
  }
  // Changes arrive in order: once the last file's creation has arrived, so has every earlier change, each having
  // started a refresh; the tree then ends on the newest one.
  testing::writeWorkspaceFile(at(QStringLiteral("zz-last.txt")));
  expected << QStringLiteral("zz-last.txt@0");
  ASSERT_TRUE(testing::waitForWorkspace(
      [&] { return log.contains(QStringLiteral("Watch event: 1 ") + at(QStringLiteral("zz-last.txt"))); }, 20000));
  ASSERT_TRUE(testing::waitForWorkspace(
      [&] { return treeRows(model) == expected && model.shownGeneration() == model.generation(); }, 20000));
  EXPECT_GE(model.generation(), 202u);
  QCoreApplication::processEvents();
  EXPECT_EQ(treeRows(model), expected);
}

}  // namespace
}  // namespace dorvane
