#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
  writeFileAtomically(path, "3");
  EXPECT_EQ(atomicFileBytes(path), QByteArray("3"));
  EXPECT_EQ(QDir(dir.path() + QStringLiteral("/a/b")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({QStringLiteral("state.json")}));
}

TEST(AtomicFileTest, AFolderInTheWayFailsWithItsPath) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/state.json");
  QDir().mkpath(path);
  try {
    writeFileAtomically(path, "x");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(path.toStdString()), std::string::npos) << error.what();
  }
  // A file where the parent folder should be.
  QFile blocker(dir.path() + QStringLiteral("/file"));
  blocker.open(QIODevice::WriteOnly);
  blocker.close();
  EXPECT_THROW(writeFileAtomically(dir.path() + QStringLiteral("/file/state.json"), "x"), std::runtime_error);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({QStringLiteral("file"), QStringLiteral("state.json")}));
}

}  // namespace
}  // namespace dorvane
