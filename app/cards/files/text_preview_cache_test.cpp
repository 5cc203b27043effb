#include "cards/files/text_preview_cache.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "cards/files/workspace_files_test_support.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

TEST(TextPreviewCacheTest, BlocksBreakAtLineEnds) {
  struct Case {
    const char* label;
    QString text;
    int blockChars;
    QStringList blocks;
    bool cutAtLineEnds = true;  // then the blocks joined by line ends give the text back
  };
  const QString pair = QString::fromUtf16(u"\U0001F600");  // two UTF-16 units
  const std::vector<Case> cases = {
      {"empty", QString(), 4, {}},
      {"short", QStringLiteral("ab\ncd"), 10, {QStringLiteral("ab\ncd")}},
      {"at the last line end", QStringLiteral("ab\ncd\nef"), 6, {QStringLiteral("ab\ncd"), QStringLiteral("ef")}},
      {"empty lines kept", QStringLiteral("a\n\n\nb"), 2, {QStringLiteral("a"), QStringLiteral("\n"), QStringLiteral("b")}},
      {"a long line is cut", QStringLiteral("abcdefg"), 3, {QStringLiteral("abc"), QStringLiteral("def"), QStringLiteral("g")},
       false},
      {"never inside a pair", QStringLiteral("ab") + pair + QStringLiteral("c"), 3,
       {QStringLiteral("ab"), pair + QStringLiteral("c")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(splitTextPreviewBlocks(c.text, c.blockChars), c.blocks);
    if (c.cutAtLineEnds) EXPECT_EQ(splitTextPreviewBlocks(c.text, c.blockChars).join(u'\n'), c.text);
    EXPECT_EQ(splitTextPreviewBlocks(c.text, c.blockChars).join(QString()).remove(u'\n'), QString(c.text).remove(u'\n'));
  }
}

TEST(TextPreviewCacheTest, ReadsStrictUtf8) {
  QTemporaryDir tmp;
  struct Case {
    const char* name;
    QByteArray bytes;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"README", "plain text, no extension\n", true},
      {"notes.md", "中文 ✓\n", true},
      {"bad.txt", "abc\xff\xfe", false},
      {"cut.txt", "\xe4\xb8", false},      // a sequence cut short
      {"overlong.txt", "\xc0\xaf", false},  // an overlong form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = tmp.filePath(QString::fromUtf8(c.name));
    testing::writeWorkspaceFile(path, c.bytes);
    const TextPreviewContent content = readTextPreview(path);
    EXPECT_EQ(!content.error.has_value(), c.shown);
    if (c.shown) EXPECT_EQ(content.blocks.join(u'\n') + u'\n', QString::fromUtf8(c.bytes));
  }
  const TextPreviewContent missing = readTextPreview(tmp.filePath(QStringLiteral("missing")));
  ASSERT_TRUE(missing.error);
}

// A file is read once while it stays as it was; a change of size or time reads it again.
TEST(TextPreviewCacheTest, ReadsOncePerFileVersion) {
  QTemporaryDir tmp;
  const QString path = tmp.filePath(QStringLiteral("a.md"));
  testing::writeWorkspaceFile(path, "one");
  TextPreviewCache cache;
  EXPECT_EQ(cache.cached(path), nullptr);
  const TextPreviewContentPtr first = testing::runTask(cache.load(path)).value();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->blocks, QStringList{QStringLiteral("one")});
  EXPECT_EQ(testing::runTask(cache.load(path)).value(), first);
  EXPECT_EQ(cache.cached(path), first);
  EXPECT_EQ(cache.reads(), 1);

  testing::writeWorkspaceFile(path, "two and more");
  EXPECT_EQ(cache.cached(path), nullptr);
  const TextPreviewContentPtr second = testing::runTask(cache.load(path)).value();
  EXPECT_EQ(second->blocks, QStringList{QStringLiteral("two and more")});
  EXPECT_EQ(cache.reads(), 2);

  // Same size, another time.
  testing::writeWorkspaceFile(path, "TWO AND MORE");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
  file.close();
  EXPECT_EQ(testing::runTask(cache.load(path)).value()->blocks, QStringList{QStringLiteral("TWO AND MORE")});
  EXPECT_EQ(cache.reads(), 3);
}

}  // namespace
}  // namespace dorvane
