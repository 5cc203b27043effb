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
    if (c.cutAtLineEnds) {
      EXPECT_EQ(splitTextPreviewBlocks(c.text, c.blockChars).join(u'\n'), c.text);
    }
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
    if (c.shown) {
      EXPECT_EQ(content.blocks.join(u'\n') + u'\n', QString::fromUtf8(c.bytes));
    }
  }
  const TextPreviewContent missing = readTextPreview(tmp.filePath(QStringLiteral("missing")));
  ASSERT_TRUE(missing.error);
}

// Only a file's head is read: a character the cut splits is left out, and the content tells it is not the whole
// file.
TEST(TextPreviewCacheTest, ReadsOnlyTheHead) {
  QTemporaryDir tmp;
  struct Case {
    const char* label;
    QByteArray bytes;
    qint64 maxBytes;
    const char* shown;  // the blocks joined by line ends; null when it cannot be shown
    bool truncated;
  };
  const std::vector<Case> cases = {
      {"shorter", "abc", 4, "abc", false},
      {"exactly the head", "abcd", 4, "abcd", false},
      {"one byte more", "abcde", 4, "abcd", true},
      {"a three-byte character split", "ab\xe4\xb8\xad", 4, "ab", true},
      {"a three-byte character whole", "a\xe4\xb8\xad\x21", 4, "a\xe4\xb8\xad", true},
      {"a four-byte character split", "a\xf0\x9f\x98\x80", 4, "a", true},
      {"lines", "one\ntwo\nthree\n", 8, "one\ntwo", true},
      {"not UTF-8 inside the head", "a\xff" "bcdef", 4, nullptr, false},
      {"not UTF-8 beyond the head", "abcd\xff", 4, "abcd", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString path = tmp.filePath(QStringLiteral("f.txt"));
    testing::writeWorkspaceFile(path, c.bytes);
    const TextPreviewContent content = readTextPreview(path, c.maxBytes);
    ASSERT_EQ(content.error.has_value(), c.shown == nullptr);
    if (c.shown != nullptr) {
      EXPECT_EQ(content.blocks.join(u'\n'), QString::fromUtf8(c.shown));
    }
    EXPECT_EQ(content.truncated, c.truncated);
  }
}

// A file of many times the bound costs only the bound.
TEST(TextPreviewCacheTest, AHugeFileIsReadUpToTheBound) {
  QTemporaryDir tmp;
  const QString path = tmp.filePath(QStringLiteral("huge.csv"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_TRUE(file.resize(8 * kTextPreviewMaxBytes));  // sparse: zero bytes, which are valid text
  file.close();
  const TextPreviewContent content = readTextPreview(path);
  ASSERT_FALSE(content.error);
  EXPECT_TRUE(content.truncated);
  qint64 chars = 0;
  for (const QString& block : content.blocks) chars += block.size();
  EXPECT_EQ(chars, kTextPreviewMaxBytes);
}

// The cache keeps texts up to its budget and lets the one used least recently go first; a text larger than the
// whole budget is given to its caller but not kept.
TEST(TextPreviewCacheTest, KeepsABoundedAmountLeastRecentlyUsedGoingFirst) {
  QTemporaryDir tmp;
  const auto file = [&](const char* name, int size) {
    const QString path = tmp.filePath(QString::fromUtf8(name));
    testing::writeWorkspaceFile(path, QByteArray(size, 'x'));
    return path;
  };
  const QString a = file("a.txt", 1000), b = file("b.txt", 1000), c = file("c.txt", 1000);
  const QString big = file("big.txt", 3000);
  // Room for two of the small texts (2 bytes a character, with a little for each file), not three.
  TextPreviewCache cache(5000);
  for (const QString& path : {a, b}) ASSERT_NE(testing::runTask(cache.load(path)).value(), nullptr);
  EXPECT_EQ(cache.heldFiles(), 2);
  ASSERT_NE(cache.cached(a), nullptr);  // a is now the one used last
  ASSERT_NE(testing::runTask(cache.load(c)).value(), nullptr);
  EXPECT_EQ(cache.heldFiles(), 2);
  EXPECT_LE(cache.heldBytes(), 5000);
  EXPECT_NE(cache.cached(a), nullptr);
  EXPECT_NE(cache.cached(c), nullptr);
  EXPECT_EQ(cache.cached(b), nullptr);
  EXPECT_EQ(cache.reads(), 3);

  const TextPreviewContentPtr large = testing::runTask(cache.load(big)).value();
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->blocks.join(QString()).size(), 3000);
  EXPECT_EQ(cache.cached(big), nullptr);
  EXPECT_EQ(cache.heldFiles(), 2);
  // What was dropped is read again when asked for.
  EXPECT_EQ(testing::runTask(cache.load(b)).value()->blocks.join(QString()).size(), 1000);
  EXPECT_EQ(cache.reads(), 5);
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
