/*
 * Runs readRegularFile over a table of entries in one temporary folder and checks either the
 * content returned or the kind and message of the error thrown.
 */
#include "common/bounded_file_read.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "testing/named_pipe.h"

namespace dorvane {
namespace {

using Kind = BoundedFileReadError::Kind;

// Must return void because ASSERT_TRUE returns without a value. The file is closed, and its bytes
// flushed, when `file` goes out of scope.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

TEST(BoundedFileReadTest, OnlyARegularFileWithinTheBoundIsRead) {
  QTemporaryDir dir;
  // The bound is inclusive: "full" has exactly 1048576 bytes and is read, "over" has one more and
  // is refused.
  constexpr qint64 kBound = 1024 * 1024;
  const QByteArray full(kBound, 'a');
  writeBytes(dir.filePath("full"), full);
  writeBytes(dir.filePath("over"), full + 'b');
  writeBytes(dir.filePath("empty"), "");
  ASSERT_TRUE(QFile::link(dir.filePath("full"), dir.filePath("link")));
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  // Opening a FIFO for reading waits for a writer: the reader must never get that far.
  testing::NamedPipe pipe(dir.filePath("pipe"));
  ASSERT_TRUE(pipe.made());
  struct Case {
    const char* name;
    // An optional keeps an empty file, which reads as empty bytes, apart from a refusal. Rows with
    // content never use their kind and message.
    std::optional<QByteArray> content;  // none: refused
    Kind kind;
    const char* message;
  };
  const Case cases[] = {
      {"full", full, Kind::unreadable, ""},
      {"empty", QByteArray(), Kind::unreadable, ""},
      {"link", full, Kind::unreadable, ""},
      {"over", std::nullopt, Kind::tooLarge, "文件超过 1 MB 的上限"},
      {"pipe", std::nullopt, Kind::notRegular, "不是普通文件"},
      {"folder", std::nullopt, Kind::notRegular, "不是普通文件"},
      {"missing", std::nullopt, Kind::unreadable, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const QByteArray content = readRegularFile(dir.filePath(c.name), kBound);
      // Getting here on a row without content means a file that had to be refused was read.
      ASSERT_TRUE(c.content) << "read " << content.size() << " bytes";
      EXPECT_EQ(content, *c.content);
    } catch (const BoundedFileReadError& error) {
      ASSERT_FALSE(c.content) << error.what();
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace dorvane
