/*
 * Exercises both atomic writers on real files: replacing content, failing with an exception, and
 * the modes they leave on files and folders. Each test works in its own QTemporaryDir, which is
 * removed when the test ends, so the tests share no files.
 */
#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "testing/file_modes.h"

namespace dorvane {
namespace {

QByteArray atomicFileBytes(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

TEST(AtomicFileTest, CreatesTheFolderAndReplacesTheFileLeavingNothingElse) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/a/b/state.json");
  writeFileAtomically(path, "first");
  writeFileAtomically(path, "second, longer");
  // The lengths go 5, 14, 1: had the file been overwritten in place without truncation, the tail
  // of the longer text would still follow the "3".
  writeFileAtomically(path, "3");
  EXPECT_EQ(atomicFileBytes(path), QByteArray("3"));
  // Hidden entries are listed as well, so a temporary file left behind under a dot name would also
  // show.
  EXPECT_EQ(QDir(dir.path() + QStringLiteral("/a/b")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({QStringLiteral("state.json")}));
}

TEST(AtomicFileTest, AFolderInTheWayFailsWithItsPath) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/state.json");
  QDir().mkpath(path);
  try {
    writeFileAtomically(path, "x");
    // Reached only when the write did not throw; the message of the exception must contain the
    // full path.
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(path.toStdString()), std::string::npos) << error.what();
  }
  // A file where the parent folder should be.
  QFile blocker(dir.path() + QStringLiteral("/file"));
  blocker.open(QIODevice::WriteOnly);
  blocker.close();
  EXPECT_THROW(writeFileAtomically(dir.path() + QStringLiteral("/file/state.json"), "x"), std::runtime_error);
  // Neither failure leaves a temporary file: only the blocking file and the blocking folder are
  // there.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({QStringLiteral("file"), QStringLiteral("state.json")}));
}

TEST(AtomicFileTest, AFileOfTheUsersDataIsWrittenAndReplacedAsTheOwnersOnly) {
  // Pins the umask so the modes are predictable: 022 would give new folders 0755 and new files
  // 0644, so the 0700 and 0600 expected below must come from the writer itself.
  testing::ScopedUmask mask(022);
  QTemporaryDir dir;
  const QString root = dir.path() + QStringLiteral("/base");
  const QString path = root + QStringLiteral("/experts/e-1/role_v1.md");
  writeOwnerOnlyFileAtomically(root, path, "first");
  // The root did not exist before the write, so it is checked along with the folders below it.
  for (const QString& folder : {root, root + QStringLiteral("/experts"), root + QStringLiteral("/experts/e-1")}) {
    EXPECT_EQ(testing::fileModeOf(folder), 0700u) << folder.toStdString();
  }
  EXPECT_EQ(testing::fileModeOf(path), 0600u);

  // What an older version left readable by everyone.
  ASSERT_TRUE(testing::setFileMode(path, 0644));
  ASSERT_TRUE(testing::setFileMode(root, 0755));
  // The replacement would take over the old file's 0644, so this write shows that the mode is
  // narrowed again, and that an existing root goes from 0755 back to 0700.
  writeOwnerOnlyFileAtomically(root, path, "second");
  EXPECT_EQ(atomicFileBytes(path), QByteArray("second"));
  EXPECT_EQ(testing::fileModeOf(path), 0600u);
  EXPECT_EQ(testing::fileModeOf(root), 0700u);

  // A file the user saves where he chooses keeps the modes his umask gives.
  writeFileAtomically(dir.path() + QStringLiteral("/workflow.json"), "{}");
  EXPECT_EQ(testing::fileModeOf(dir.path() + QStringLiteral("/workflow.json")), 0644u);
}

}  // namespace
}  // namespace dorvane
