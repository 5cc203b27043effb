/*
 * Runs the tree listing and the output listing against real temporary folders and compares names,
 * order, paths and the error field. A table of small layouts covers ordering and filtering for
 * both listings at once. Separate tests cover what a table of names can't express: symbolic links,
 * paths that are no folder, and a folder without permissions.
 */
#include "cards/files/folder_listing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "cards/files/workspace_files_test_support.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

QStringList listedNames(const FolderListing& listing) {
  QStringList names;
  for (const FolderEntry& entry : listing.entries) names << entry.name;
  return names;
}

// One layout and the names each listing must give for it, in order. Folders and files are relative
// to the case's temporary folder.
struct ListingCase {
  const char* label;
  QStringList folders;
  QStringList files;
  QStringList treeOrder;
  QStringList outputOrder;
};

// The tree shows folders first and leaves out the tool folders; the output list holds files only, without office
// lock files; both order by lower-cased names.
TEST(FolderListingTest, OrderAndLeftOutNames) {
  // Lowering decides "case of names": by raw code units "B" (0x42) would come before "a" (0x61).
  // In "lock files" the tree keeps "~$report.docx" and puts it last, since "~" (0x7E) sorts after
  // "r" (0x72).
  const std::vector<ListingCase> cases = {
      {"tool folders", {".memory", ".pellan", ".temp", ".git"}, {"notes.md"}, {".git", "notes.md"}, {"notes.md"}},
      {"case of names", {"B", "a"}, {"C.txt", "b.txt"}, {"a", "B", "b.txt", "C.txt"}, {"b.txt", "C.txt"}},
      {"lock files", {"drafts"}, {"report.docx", "~$report.docx", "A.pdf"},
       {"drafts", "A.pdf", "report.docx", "~$report.docx"}, {"A.pdf", "report.docx"}},
      {"direct entries only", {"x/.memory"}, {"x/.temp/y"}, {"x"}, {}},
      {"empty", {}, {}, {}, {}},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Made anew for each case, so entries of one layout can't show up in the next.
    QTemporaryDir tmp;
    for (const QString& folder : c.folders) ASSERT_TRUE(QDir(tmp.path()).mkpath(folder));
    for (const QString& file : c.files) testing::writeWorkspaceFile(tmp.filePath(file));
    const FolderListing tree = listTreeFolder(tmp.path());
    EXPECT_FALSE(tree.error);
    EXPECT_EQ(listedNames(tree), c.treeOrder);
    EXPECT_EQ(listedNames(listOutputFiles(tmp.path())), c.outputOrder);
  }
}

TEST(FolderListingTest, EntriesCarryTheListedPathAndFollowLinks) {
  QTemporaryDir tmp;
  const QString folder = tmp.filePath(QStringLiteral("work"));
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/real")));
  testing::writeWorkspaceFile(folder + QStringLiteral("/real.txt"), "x");
  ASSERT_TRUE(QFile::link(folder + QStringLiteral("/real"), folder + QStringLiteral("/to-folder")));
  ASSERT_TRUE(QFile::link(folder + QStringLiteral("/real.txt"), folder + QStringLiteral("/to-file")));
  ASSERT_TRUE(QFile::link(folder + QStringLiteral("/nothing"), folder + QStringLiteral("/dangling")));

  // Given with a trailing separator, joined with one.
  const FolderListing tree = listTreeFolder(folder + u'/');
  // Folders come first, so "to-folder" precedes "dangling" only because its link is followed to a
  // folder.
  const std::vector<FolderEntry> expected = {
      {QStringLiteral("real"), folder + QStringLiteral("/real"), true},
      {QStringLiteral("to-folder"), folder + QStringLiteral("/to-folder"), true},
      {QStringLiteral("dangling"), folder + QStringLiteral("/dangling"), false},
      {QStringLiteral("real.txt"), folder + QStringLiteral("/real.txt"), false},
      {QStringLiteral("to-file"), folder + QStringLiteral("/to-file"), false},
  };
  EXPECT_EQ(tree.entries, expected);
  // A link that leads nowhere is no document; a link to a file is one.
  EXPECT_EQ(listedNames(listOutputFiles(folder)), (QStringList{QStringLiteral("real.txt"), QStringLiteral("to-file")}));
}

TEST(FolderListingTest, AMissingFolderListsEmptyWithoutError) {
  QTemporaryDir tmp;
  testing::writeWorkspaceFile(tmp.filePath(QStringLiteral("file")));
  // None of these is a folder, so reading returns before it opens an iterator and the error stays
  // unset.
  for (const QString& folder : {tmp.filePath(QStringLiteral("missing")), tmp.filePath(QStringLiteral("file")), QString()}) {
    SCOPED_TRACE(folder.toStdString());
    for (const FolderListing& listing : {listTreeFolder(folder), listOutputFiles(folder)}) {
      EXPECT_TRUE(listing.entries.empty());
      EXPECT_FALSE(listing.error);
    }
  }
}

TEST(FolderListingTest, AnUnreadableFolderIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  QTemporaryDir tmp;
  const QString folder = tmp.filePath(QStringLiteral("locked"));
  testing::writeWorkspaceFile(folder + QStringLiteral("/inside"));
  // The folder still counts as a directory without its permissions; opening it is what fails and
  // sets the error.
  ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions()));
  const FolderListing listing = listTreeFolder(folder);
  // Restored before the checks, since a failing ASSERT returns at once and the temporary folder
  // could then not be removed.
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_TRUE(listing.entries.empty());
  ASSERT_TRUE(listing.error);
  // Only the path is compared, as the text before it comes from the system.
  EXPECT_TRUE(listing.error->contains(folder));
}

}  // namespace
}  // namespace dorvane
