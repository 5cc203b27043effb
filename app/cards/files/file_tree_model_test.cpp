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
#include "common/directory_watch.h"
#include "testing/fake_event_tracker.h"
#include "testing/log_capture.h"
#include "testing/qt_printers.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// The rows as "name@depth", with "+" for an open folder and "~" for one being listed to open it.
QStringList treeRows(const FileTreeModel& model) {
  QStringList rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row);
    QString text = index.data(FileTreeModel::kNameRole).toString() + u'@' +
                   QString::number(index.data(FileTreeModel::kDepthRole).toInt());
    if (index.data(FileTreeModel::kIsExpandedRole).toBool()) text += u'+';
    if (index.data(FileTreeModel::kIsLoadingRole).toBool()) text += u'~';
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
  // Opens or closes a folder and waits until no folder is being listed to open it.
  bool toggle(const QString& path) {
    model.toggleExpand(path);
    return testing::waitForWorkspace([&] { return !model.isOpening(); });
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
  ASSERT_TRUE(toggle(at(QStringLiteral("sub"))));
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
  ASSERT_TRUE(toggle(at(QStringLiteral("a"))));
  ASSERT_TRUE(toggle(at(QStringLiteral("a/b"))));
  EXPECT_EQ(treeRows(model), (QStringList{u"a@0+"_s, u"b@1+"_s, u"deep.txt@2"_s, u"one.txt@1"_s}));

  model.toggleExpand(at(QStringLiteral("a")));
  EXPECT_EQ(treeRows(model), (QStringList{u"a@0"_s}));
  ASSERT_TRUE(toggle(at(QStringLiteral("a"))));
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
  ASSERT_TRUE(toggle(at(QStringLiteral("a"))));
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
  testing::ListingGate gate;
  model.setLister(gate.lister());
  // Before the first listing nothing changes, not even the remembered folders (the listing is held until then).
  gate.hold(root);
  model.setFolder(root);
  ASSERT_TRUE(gate.waitHeld(root));
  model.toggleExpand(at(QStringLiteral("gone")));
  EXPECT_TRUE(model.expandedPaths().isEmpty());
  gate.release(root);
  ASSERT_TRUE(waitShown());

  // A folder without visible entries opens with no rows beneath.
  ASSERT_TRUE(toggle(at(QStringLiteral("empty"))));
  EXPECT_EQ(treeRows(model), (QStringList{u"empty@0+"_s, u"gone@0"_s}));
  // A folder deleted meanwhile opens with no children (the refresh its deletion starts is held until then).
  gate.hold(root);
  ASSERT_TRUE(QDir(at(QStringLiteral("gone"))).removeRecursively());
  ASSERT_TRUE(toggle(at(QStringLiteral("gone"))));
  EXPECT_EQ(treeRows(model), (QStringList{u"empty@0+"_s, u"gone@0+"_s}));
  ASSERT_TRUE(gate.waitHeld(root));
  gate.release(root);
  ASSERT_TRUE(waitRows({u"empty@0+"_s}));
  EXPECT_TRUE(tracker.exceptions.empty());
}

// Opening a folder lists it on a worker thread, the folder showing as being opened meanwhile; its entries come in
// the tree's order, closed.
TEST_F(FileTreeModelTest, OpeningAFolderListsItOffTheGuiThread) {
  for (const char* name : {"sub/B/x", "sub/a/x", "sub/b.txt", "sub/C.txt", "z.txt"}) {
    testing::writeWorkspaceFile(at(QString::fromUtf8(name)));
  }
  testing::ListingGate gate;
  model.setLister(gate.lister());
  follow(root);
  gate.hold(at(QStringLiteral("sub")));
  model.toggleExpand(at(QStringLiteral("sub")));
  EXPECT_EQ(treeRows(model), (QStringList{u"sub@0~"_s, u"z.txt@0"_s}));
  EXPECT_TRUE(model.isOpening());
  ASSERT_TRUE(gate.waitHeld(at(QStringLiteral("sub"))));
  gate.release(at(QStringLiteral("sub")));
  ASSERT_TRUE(waitRows({u"sub@0+"_s, u"a@1"_s, u"B@1"_s, u"b.txt@1"_s, u"C.txt@1"_s, u"z.txt@0"_s}));
  EXPECT_FALSE(model.isOpening());

  // A refresh opens it again with the root's listing, off the GUI thread as well.
  testing::writeWorkspaceFile(at(QStringLiteral("y.txt")));
  ASSERT_TRUE(waitRows({u"sub@0+"_s, u"a@1"_s, u"B@1"_s, u"b.txt@1"_s, u"C.txt@1"_s, u"y.txt@0"_s, u"z.txt@0"_s}));
  EXPECT_EQ(gate.guiThreadListings(), QStringList());
}

// A folder's listing that ends after the tree no longer waits for it is dropped: the folder was closed again, or a
// folder above it, or the working folder was set again.
TEST(FileTreeModelLateOpening, IsDropped) {
  struct Case {
    const char* name;
    const char* opened;  // the folder whose listing is held
    std::function<void(FileTreeModel&, const QString& root)> meanwhile;
    QStringList rows;
  };
  const auto shown = [](FileTreeModel& model) {
    return testing::waitForWorkspace(
        [&] { return model.shownGeneration() == model.generation() && !model.isLoading() && !model.isOpening(); });
  };
  QTemporaryDir tmp;
  const QString root = tmp.filePath(QStringLiteral("work"));
  const QString other = tmp.filePath(QStringLiteral("other"));
  testing::writeWorkspaceFile(root + QStringLiteral("/outer/inner/deep.txt"));
  testing::writeWorkspaceFile(root + QStringLiteral("/sub/x.txt"));
  testing::writeWorkspaceFile(other + QStringLiteral("/o.txt"));
  const std::vector<Case> cases = {
      {"closed again", "sub", [](FileTreeModel& m, const QString& r) { m.toggleExpand(r + QStringLiteral("/sub")); },
       {u"outer@0+"_s, u"inner@1"_s, u"sub@0"_s}},
      {"a folder above closed", "outer/inner",
       [](FileTreeModel& m, const QString& r) { m.toggleExpand(r + QStringLiteral("/outer")); },
       {u"outer@0"_s, u"sub@0"_s}},
      {"a folder above closed and opened again", "outer/inner",
       [&](FileTreeModel& m, const QString& r) {
         m.toggleExpand(r + QStringLiteral("/outer"));
         m.toggleExpand(r + QStringLiteral("/outer"));
         ASSERT_TRUE(testing::waitForWorkspace([&] { return m.rowCount() == 3; }));
       },
       {u"outer@0+"_s, u"inner@1"_s, u"sub@0"_s}},
      {"the working folder set again", "sub",
       [&](FileTreeModel& m, const QString& r) {
         m.setFolder(r);
         ASSERT_TRUE(shown(m));
       },
       {u"outer@0"_s, u"sub@0"_s}},
      {"another working folder", "sub",
       [&](FileTreeModel& m, const QString&) {
         m.setFolder(other);
         ASSERT_TRUE(shown(m));
       },
       {u"o.txt@0"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ListingGate gate;
    FileTreeModel model(nullptr);
    model.setLister(gate.lister());
    model.setFolder(root);
    ASSERT_TRUE(shown(model));
    model.toggleExpand(root + QStringLiteral("/outer"));
    ASSERT_TRUE(shown(model));
    const QString opened = root + u'/' + QString::fromUtf8(c.opened);
    gate.hold(opened);
    model.toggleExpand(opened);
    ASSERT_TRUE(gate.waitHeld(opened));
    c.meanwhile(model, root);
    const int dropped = model.droppedListings();
    gate.release(opened);
    ASSERT_TRUE(testing::waitForWorkspace([&] { return model.droppedListings() == dropped + 1; }));
    EXPECT_EQ(treeRows(model), c.rows);
    EXPECT_FALSE(model.isOpening());
  }
}

// A refresh that started before a folder was opened leaves it loading until its own listing ends; one that started
// after lists it with the root and opens it, and the folder's own listing is dropped.
TEST_F(FileTreeModelTest, ARefreshWhileAFolderOpens) {
  testing::writeWorkspaceFile(at(QStringLiteral("sub/x.txt")));
  const QString sub = at(QStringLiteral("sub"));
  testing::ListingGate gate;
  model.setLister(gate.lister());
  follow(root);

  gate.hold(root);
  model.refresh();
  ASSERT_TRUE(gate.waitHeld(root));
  gate.hold(sub);
  model.toggleExpand(sub);
  ASSERT_TRUE(gate.waitHeld(sub));
  gate.release(root);
  ASSERT_TRUE(testing::waitForWorkspace([&] { return model.shownGeneration() == model.generation(); }));
  EXPECT_EQ(treeRows(model), (QStringList{u"sub@0~"_s}));
  gate.release(sub);
  ASSERT_TRUE(waitRows({u"sub@0+"_s, u"x.txt@1"_s}));

  model.toggleExpand(sub);
  gate.hold(sub);
  model.toggleExpand(sub);
  ASSERT_TRUE(gate.waitHeld(sub));
  model.refresh();
  ASSERT_TRUE(waitRows({u"sub@0+"_s, u"x.txt@1"_s}));
  EXPECT_FALSE(model.isOpening());
  const int dropped = model.droppedListings();
  gate.release(sub);
  ASSERT_TRUE(testing::waitForWorkspace([&] { return model.droppedListings() == dropped + 1; }));
  EXPECT_EQ(treeRows(model), (QStringList{u"sub@0+"_s, u"x.txt@1"_s}));
}

TEST_F(FileTreeModelTest, AFailedToggleIsTrackedAndShownAsAnError) {
  testing::writeWorkspaceFile(at(QStringLiteral("bad/x.txt")));
  follow(root);
  model.setLister([](const QString& folder) -> FolderListing {
    if (folder.endsWith(u"/bad")) throw std::runtime_error("disk went away");
    return listTreeFolder(folder);
  });
  ASSERT_TRUE(toggle(at(QStringLiteral("bad"))));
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
  ASSERT_TRUE(toggle(at(QStringLiteral("sub"))));
  EXPECT_TRUE(log.contains(QStringLiteral("[FileTree] Failed to load directory sync: Permission denied: ") +
                           at(QStringLiteral("sub"))));
  EXPECT_EQ(treeRows(model), (QStringList{u"sub@0+"_s}));
  model.refresh();
  ASSERT_TRUE(waitShown());
  EXPECT_TRUE(log.contains(QStringLiteral("[FileTree] Failed to load directory: Permission denied: ") + root));
  EXPECT_EQ(model.rowCount(), 0);
}

// The watch's error is logged; the watch stays and the tree still follows the folder. (How the watch comes to
// report one, the kernel dropping changes, is the watch's own test: a flood here would refresh the tree at every
// change it makes.)
TEST_F(FileTreeModelTest, AWatchErrorIsLoggedAndTheWatchStays) {
  QTemporaryDir logDir;
  testing::VirtualClock clock;
  testing::LogCapture log(logDir.path(), clock);
  follow(root);
  ASSERT_NE(model.watch(), nullptr);
  const QString error = u"changes were dropped by the kernel (event queue overflow): "_s + root;
  emit model.watch()->errorOccurred(error);
  EXPECT_TRUE(log.contains(u"[FileTree] Watch error: "_s + error));
  EXPECT_TRUE(model.isWatching());
  testing::writeWorkspaceFile(at(u"after.txt"_s));
  EXPECT_TRUE(waitRows({u"after.txt@0"_s}));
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
