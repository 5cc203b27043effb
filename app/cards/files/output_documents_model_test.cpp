/*
 * Runs the model against real folders in a temporary directory. Each test sets up files, calls
 * setFolder(), then changes the disk and waits until the rows read through the model's roles match
 * the expected names. What build() settles before it returns, such as the kind of watch, is
 * checked directly, while anything that comes from a listing or a watch has to be waited for.
 */
#include "cards/files/output_documents_model.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "cards/files/workspace_files_test_support.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// Reads the rows through index() and data(), as a view would. A row whose path and name disagree
// turns the whole result into one marker entry that matches none of the expected lists, so the
// waiting test fails.
QStringList outputNames(const OutputDocumentsModel& model) {
  QStringList names;
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row);
    // The path is the output folder's joined with the name.
    if (!index.data(OutputDocumentsModel::kPathRole).toString().endsWith(QStringLiteral("/output/") + index.data(OutputDocumentsModel::kNameRole).toString())) {
      return {QStringLiteral("bad path")};
    }
    names << index.data(OutputDocumentsModel::kNameRole).toString();
  }
  return names;
}

class OutputDocumentsModelTest : public ::testing::Test {
 protected:
  // Only the working folder is made here; whether an output folder exists is left to each test.
  void SetUp() override {
    work = tmp.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
  }
  QString out(const QString& name) const { return work + QStringLiteral("/output/") + name; }
  bool waitNames(const QStringList& names) {
    // Names alone would not do for an empty expectation: the model has no rows before its first
    // listing either, so isLoading() tells a finished empty listing from one still running.
    return testing::waitForWorkspace([&] { return outputNames(model) == names && !model.isLoading(); });
  }

  QTemporaryDir tmp;
  QString work;
  // Declared after tmp, so it is destroyed first and its watch is gone before the directory is
  // removed.
  OutputDocumentsModel model;
};

TEST_F(OutputDocumentsModelTest, ListsTheOutputFolderAndFollowsItsDirectChanges) {
  testing::writeWorkspaceFile(out(QStringLiteral("report.docx")));
  testing::writeWorkspaceFile(out(QStringLiteral("~$report.docx")));
  testing::writeWorkspaceFile(out(QStringLiteral("A.pdf")));
  // Of these four files only two are expected below: the name starting with "~$" and the subfolder
  // with its file are left out.
  testing::writeWorkspaceFile(out(QStringLiteral("drafts/inner.md")));
  model.setFolder(work);
  EXPECT_EQ(model.watching(), OutputDocumentsModel::Watching::kOutputFolder);
  ASSERT_TRUE(waitNames({QStringLiteral("A.pdf"), QStringLiteral("report.docx")}));
  // Counts resets from here on; the additions, the rename and the removal must all arrive as row
  // inserts and removes.
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

  testing::writeWorkspaceFile(out(QStringLiteral("b.txt")));
  ASSERT_TRUE(waitNames({QStringLiteral("A.pdf"), QStringLiteral("b.txt"), QStringLiteral("report.docx")}));
  ASSERT_TRUE(QFile::rename(out(QStringLiteral("b.txt")), out(QStringLiteral("c.txt"))));
  ASSERT_TRUE(waitNames({QStringLiteral("A.pdf"), QStringLiteral("c.txt"), QStringLiteral("report.docx")}));
  ASSERT_TRUE(QFile::remove(out(QStringLiteral("A.pdf"))));
  ASSERT_TRUE(waitNames({QStringLiteral("c.txt"), QStringLiteral("report.docx")}));
  // Files inside subfolders are neither listed nor heard of; the marker shows the change before it was read.
  const quint64 generation = model.generation();
  testing::writeWorkspaceFile(out(QStringLiteral("drafts/more.md")));
  testing::writeWorkspaceFile(out(QStringLiteral("d.txt")), "x");
  ASSERT_TRUE(waitNames({QStringLiteral("c.txt"), QStringLiteral("d.txt"), QStringLiteral("report.docx")}));
  EXPECT_LE(model.generation() - generation, 2u);  // d.txt's creation and perhaps its write
  EXPECT_EQ(resets.size(), 0);

  // Deleting the output folder empties the list; the model goes on watching nothing new.
  ASSERT_TRUE(QDir(work + QStringLiteral("/output")).removeRecursively());
  ASSERT_TRUE(waitNames({}));
}

TEST_F(OutputDocumentsModelTest, AnOutputFolderMadeLaterIsPickedUp) {
  model.setFolder(work);
  // No waiting is needed: without an output folder, build() publishes the empty list and clears
  // loading before setFolder() returns.
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(model.isLoading());
  EXPECT_EQ(model.watching(), OutputDocumentsModel::Watching::kWorkingFolder);
  EXPECT_EQ(model.outputFolder(), work + QStringLiteral("/output"));

  // Other changes of the working folder keep it waiting.
  testing::writeWorkspaceFile(work + QStringLiteral("/notes.md"));
  ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/output")));
  // The working folder's watch calls build() once the folder is there. The file written next is
  // shown either by the listing started then or by the one its own change starts.
  ASSERT_TRUE(testing::waitForWorkspace([&] { return model.watching() == OutputDocumentsModel::Watching::kOutputFolder; }));
  testing::writeWorkspaceFile(out(QStringLiteral("late.docx")));
  ASSERT_TRUE(waitNames({QStringLiteral("late.docx")}));
}

TEST_F(OutputDocumentsModelTest, NeitherFolderExisting) {
  model.setFolder(tmp.filePath(QStringLiteral("missing")));
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.watching(), OutputDocumentsModel::Watching::kNothing);
  // An empty working folder must leave nothing watched, just like a missing one.
  model.setFolder(QString());
  EXPECT_EQ(model.watching(), OutputDocumentsModel::Watching::kNothing);
  EXPECT_EQ(model.rowCount(), 0);
}

// Listings started by quick changes can overlap and finish out of order. The generation check
// drops an older one that arrives late, so the list does not settle on fewer files.
TEST_F(OutputDocumentsModelTest, ABurstOfChangesEndsOnTheNewestListing) {
  ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/output")));
  model.setFolder(work);
  ASSERT_TRUE(waitNames({}));
  QStringList expected;
  for (int i = 0; i < 200; ++i) {
    // Padding to three digits, doc000.md to doc199.md, makes name order equal creation order, so
    // the expected list needs no sorting.
    const QString name = QStringLiteral("doc%1.md").arg(i, 3, 10, QLatin1Char('0'));
    testing::writeWorkspaceFile(out(name));
    expected << name;
  }
  ASSERT_TRUE(testing::waitForWorkspace([&] { return outputNames(model) == expected; }, 20000));
}

}  // namespace
}  // namespace dorvane
