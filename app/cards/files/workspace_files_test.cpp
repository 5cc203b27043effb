/*
 * Checks on real temporary folders that the tree and the output list both follow the working
 * folder and release their watches when it changes. Listings and watch events arrive through the
 * event loop, so results are waited for before they are compared.
 */
#include "cards/files/workspace_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "cards/files/file_tree_model.h"
#include "cards/files/output_documents_model.h"
#include "cards/files/workspace_files_test_support.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// Changing the working folder ends the old watches: after 100 changes the process holds the descriptors of the
// last folder's two watches (the tree's and the output list's), and none once the files object ends.
TEST(WorkspaceFilesTest, NoInotifyDescriptorOutlivesAChangeOfWorkingFolder) {
  QTemporaryDir tmp;
  const QString first = tmp.filePath(QStringLiteral("first"));
  const QString second = tmp.filePath(QStringLiteral("second"));
  testing::writeWorkspaceFile(first + QStringLiteral("/output/a.md"));
  testing::writeWorkspaceFile(second + QStringLiteral("/b.md"));
  // The baseline, as the process may already hold descriptors of its own.
  const int before = testing::inotifyDescriptorCount();
  {
    WorkspaceFiles files(nullptr);
    for (int i = 0; i < 100; ++i) {
      // Even rounds use the first folder; the last round is 99, so the second one remains.
      files.setFolder(i % 2 == 0 ? first : second);
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(files.folder(), second);
    ASSERT_TRUE(testing::waitForWorkspace([&] {
      // Both folders show a single row, so the row count alone could not tell them apart; matching
      // generations show that the latest listing has arrived.
      return files.tree().shownGeneration() == files.tree().generation() && files.tree().rowCount() == 1;
    }));
    // Destroys objects waiting in deleteLater(), whose descriptors would otherwise still be
    // counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(testing::inotifyDescriptorCount(), before + 2);
    EXPECT_TRUE(files.tree().isWatching());
    // The second folder has no "output" inside, so the list watches the working folder itself.
    EXPECT_EQ(files.outputs().watching(), OutputDocumentsModel::Watching::kWorkingFolder);
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(testing::inotifyDescriptorCount(), before);
}

TEST(WorkspaceFilesTest, TheTreeAndTheOutputListFollowTheFolder) {
  QTemporaryDir tmp;
  testing::writeWorkspaceFile(tmp.filePath(QStringLiteral("output/report.docx")));
  testing::writeWorkspaceFile(tmp.filePath(QStringLiteral("notes.md")));
  WorkspaceFiles files(nullptr);
  files.setFolder(tmp.path());
  // The closed "output" folder and notes.md make two rows; report.docx is the one output document.
  ASSERT_TRUE(testing::waitForWorkspace([&] { return files.tree().rowCount() == 2 && files.outputs().rowCount() == 1; }));
  EXPECT_EQ(files.tree().index(0).data(FileTreeModel::kNameRole).toString(), QStringLiteral("output"));
  EXPECT_EQ(files.outputs().index(0).data(OutputDocumentsModel::kNameRole).toString(), QStringLiteral("report.docx"));
}

}  // namespace
}  // namespace dorvane
