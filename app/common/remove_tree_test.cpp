/*
 * Builds a tree holding links to a folder, to a file and to nothing, removes it, and checks that
 * the targets outside it survive.
 */
#include "common/remove_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "testing/qt_printers.h"

// Helpers live in a namespace of this file: the test program compiles its files together.
namespace dorvane::remove_tree_test {

// Creates missing parent folders too; the content is flushed when `file` is destroyed.
void writeFile(const QString& path, const QByteArray& content) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

TEST(RemoveTreeTest, RemovesLinksButNeverWhatTheyPointAt) {
  QTemporaryDir tmp;
  const QString tree = tmp.filePath("tree");
  const QString kept = tmp.filePath("kept");
  writeFile(kept + "/inner/file.txt", "kept");
  writeFile(tree + "/a/b/c.txt", "c");
  writeFile(tree + "/.hidden", "h");
  ASSERT_TRUE(QFile::link(kept, tree + "/a/folder-link"));
  ASSERT_TRUE(QFile::link(kept + "/inner/file.txt", tree + "/file-link"));
  // A dangling link has no target to find, so a check that follows links would miss it and the
  // folder could not be emptied.
  ASSERT_TRUE(QFile::link(tmp.filePath("nowhere"), tree + "/dangling"));
  ASSERT_TRUE(QFile::link(kept, tmp.filePath("top-link")));

  removeTreeNoFollow(tree);
  removeTreeNoFollow(tmp.filePath("top-link"));
  // A missing path must pass without an exception.
  removeTreeNoFollow(tmp.filePath("never-there"));

  EXPECT_FALSE(QFileInfo::exists(tree));
  // isSymLink looks at the link itself; exists() would answer for its target.
  EXPECT_FALSE(QFileInfo(tmp.filePath("top-link")).isSymLink());
  QFile file(kept + "/inner/file.txt");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "kept");
}

}  // namespace dorvane::remove_tree_test
