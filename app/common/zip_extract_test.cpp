/*
 * Tests how zip archives are listed, limited and unpacked to disk. ZipWriter builds archives in
 * memory, ZipArchive opens them, and extractTo() asks a callback where each entry goes. The
 * fixture gives each test a fresh temporary directory with the target folder "into" and a sibling
 * "outside", so an escaping path has a real place to land. Refusals arrive as exceptions that
 * failureOf() turns into text, so rewording a message can break a test here.
 */
#include "common/zip_extract.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "testing/qt_printers.h"
#include "testing/zip_writer.h"

// Helpers live in a namespace of this file: the test program compiles its files together.
namespace dorvane::zip_extract_test {

using testing::withDeclaredSize;
using testing::ZipWriter;

// A file that cannot be opened gives a marker text instead of empty bytes, so a missing file
// cannot pass for an empty one.
QByteArray readBack(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  // ASSERT_TRUE returns from this helper only: the test is marked as failed, but the calling test
  // body runs on.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

quint32 permissionsOf(const QString& path) {
  struct stat info {};
  // lstat() reads a link itself instead of following it. A failed call gives 0, which matches none
  // of the modes expected below.
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  // The mask drops the file type but keeps the set-id and sticky bits, so one of those turning up
  // would also break a comparison with 0755 or 0644.
  return info.st_mode & 07777;
}

// Every entry where the archive names it.
std::optional<ZipExtractTarget> asStored(const ZipEntryInfo& entry) { return ZipExtractTarget{entry.storedName}; }

// Only std::runtime_error and its subclasses become text; another exception type passes through
// and fails the test. Work that returns normally yields a marker, which tests compare with to tell
// success from refusal.
QString failureOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::runtime_error& error) {
    return QString::fromUtf8(error.what());
  }
  return QStringLiteral("<no failure>");
}

class ZipExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works on directories
    // that were not made.
    ASSERT_TRUE(tmp_.isValid());
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_TRUE(QDir().mkpath(outside()));
  }
  QString folder() const { return tmp_.filePath(QStringLiteral("into")); }
  QString outside() const { return tmp_.filePath(QStringLiteral("outside")); }
  QString at(const QString& relative) const { return folder() + QLatin1Char('/') + relative; }

  QTemporaryDir tmp_;
};

// Backslashes count as separators, leading slashes and outer blanks go, and inner blanks stay. A
// ".." cancels the component before it; one with nothing left to cancel is kept. So "a/../../x"
// loses "a" to the first ".." and becomes "../x", which leaves the climb visible to whoever checks
// the path later.
TEST(ZipEntryPathTest, StoredNamesBecomeCleanRelativePaths) {
  const struct {
    const char* stored;
    const char* clean;
  } cases[] = {
      {"a/b.txt", "a/b.txt"},         {"\\abs\\file.txt", "abs/file.txt"}, {"///x//y/", "x/y"},
      {"  ./a/./b  ", "a/b"},         {"a/../../x", "../x"},               {"../evil.txt", "../evil.txt"},
      {"..", ".."},                   {"a/..", ""},                        {".", ""},
      {"", ""},                       {"a b/c d", "a b/c d"},              {"x/../../../y", "../../y"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanZipEntryPath(QString::fromUtf8(c.stored)), QString::fromUtf8(c.clean)) << c.stored;
}

TEST_F(ZipExtractTest, ListsEachEntryWithItsKindSizeAndMode) {
  const ZipArchive archive = ZipArchive::fromBytes(
      ZipWriter().folder("bin/").file("bin/run", "#!/bin/sh\n", 0755).link("latest", "bin/run").file("说明.txt", "x").bytes());
  const QList<ZipEntryInfo>& entries = archive.entries();
  ASSERT_EQ(entries.size(), 4);
  EXPECT_EQ(entries[0].storedName, "bin/");
  EXPECT_TRUE(entries[0].isFolder);
  EXPECT_EQ(entries[1].storedName, "bin/run");
  EXPECT_FALSE(entries[1].isFolder);
  EXPECT_FALSE(entries[1].isLink);
  // The script text is nine characters plus a newline, hence 10.
  EXPECT_EQ(entries[1].size, 10);
  EXPECT_EQ(entries[1].mode & 0777, 0755u);
  EXPECT_TRUE(entries[2].isLink);
  EXPECT_EQ(entries[3].storedName, QString::fromUtf8("说明.txt"));
  EXPECT_EQ(entries[3].index, 3);
  EXPECT_EQ(archive.readEntry(1), "#!/bin/sh\n");
  EXPECT_EQ(archive.readEntry(2), "bin/run");  // a link's content is its target
  // The second argument caps the bytes read: entry 1 holds 10, so a cap of 4 must fail rather than
  // return a shortened content.
  EXPECT_NE(failureOf([&] { archive.readEntry(1, 4); }).indexOf("larger than 4 bytes"), -1);
}

// Stored modes are reduced to two outcomes: 0755 when an execute bit is set, 0644 otherwise. 0700
// becomes 0755, 0600 becomes 0644, and 0610 becomes 0755 because the group's execute bit alone is
// enough. The archive has no entries for "nested/" or "nested/deep/", so the unpack has to create
// those parents itself.
TEST_F(ZipExtractTest, UnpacksWhereThePolicySaysKeepingOnlyTheExecuteBits) {
  const ZipArchive archive = ZipArchive::fromBytes(ZipWriter()
                                                       .folder("docs/")
                                                       .file("tool", "run", 0700)
                                                       .file("docs/readme", "read", 0600)
                                                       .file("group-exec", "g", 0610)
                                                       .file("skipped", "no")
                                                       .file("nested/deep/file", "deep", 0644)
                                                       .bytes());
  archive.extractTo(folder(), [](const ZipEntryInfo& entry) -> std::optional<ZipExtractTarget> {
    // An empty optional leaves the entry out without failing the unpack.
    if (entry.storedName == "skipped") return std::nullopt;
    return ZipExtractTarget{entry.storedName};
  });
  EXPECT_TRUE(QFileInfo(at("docs")).isDir());
  EXPECT_EQ(readBack(at("tool")), "run");
  EXPECT_EQ(permissionsOf(at("tool")), 0755u);
  EXPECT_EQ(permissionsOf(at("docs/readme")), 0644u);
  EXPECT_EQ(permissionsOf(at("group-exec")), 0755u);
  EXPECT_EQ(readBack(at("nested/deep/file")), "deep");
  EXPECT_FALSE(QFileInfo::exists(at("skipped")));
}

TEST_F(ZipExtractTest, AnExistingFileIsTruncatedAndReplaced) {
  // The old content is longer than the new one, so a write without truncation would leave its tail
  // behind and fail the comparison.
  writeFile(at("notes.txt"), "a much longer old content");
  ZipArchive::fromBytes(ZipWriter().file("notes.txt", "new").bytes()).extractTo(folder(), asStored);
  EXPECT_EQ(readBack(at("notes.txt")), "new");
}

TEST_F(ZipExtractTest, LinkEntriesAreNeverCreatedAsLinks) {
  const ZipArchive archive = ZipArchive::fromBytes(ZipWriter().link("escape", outside()).bytes());
  // Made a folder when the policy asks for one.
  archive.extractTo(folder(), [](const ZipEntryInfo& entry) { return std::optional(ZipExtractTarget{entry.storedName, entry.isLink}); });
  EXPECT_TRUE(QFileInfo(at("escape")).isDir());
  EXPECT_FALSE(QFileInfo(at("escape")).isSymLink());
  // Refused when mapped to a file.
  ASSERT_TRUE(QDir(at("escape")).removeRecursively());
  // The folder made by the first unpack was removed above; otherwise it would still be there and
  // the checks for "nothing created" could not hold.
  EXPECT_EQ(failureOf([&] { archive.extractTo(folder(), asStored); }), "Archive contains a link entry: escape");
  EXPECT_FALSE(QFileInfo::exists(at("escape")));
  // exists() follows links and also reports false for a dangling one, so the link itself is
  // checked separately.
  EXPECT_FALSE(QFileInfo(at("escape")).isSymLink());
}

TEST_F(ZipExtractTest, TargetsOutsideTheFolderAreRefusedAlsoThroughLinksOnDisk) {
  // Sets up three links inside the folder: "out" leads to the sibling directory, "in" to a real
  // folder below the target, and "dangling" to a path that does not exist.
  ASSERT_TRUE(QFile::link(outside(), at("out")));
  ASSERT_TRUE(QDir().mkpath(at("real")));
  ASSERT_TRUE(QFile::link(at("real"), at("in")));
  ASSERT_TRUE(QFile::link(at("missing"), at("dangling")));
  writeFile(outside() + "/victim", "untouched");
  // The cases run in order on the same folder. Messages name the stored entry, not the target: in
  // the first case the entry "x" is reported although the policy sent it to "../outside/victim".
  const struct {
    const char* name;
    const char* stored;
    const char* target;
    const char* failure;  // nullptr: written
  } cases[] = {
      {"climbs out", "x", "../outside/victim", "Archive entry leads outside the folder: x"},
      {"absolute", "y", "/etc/passwd", nullptr},  // joined below the folder
      {"through a link leading out", "out/victim", "out/victim",
       "Archive entry leads outside the folder through a link: out/victim"},
      {"a link itself as the file", "out", "out", "Archive entry leads outside the folder through a link: out"},
      {"through a link leading nowhere", "dangling/f", "dangling/f",
       "Archive entry leads outside the folder through a link: dangling/f"},
      {"through a link staying inside", "in/f", "in/f", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ZipArchive archive = ZipArchive::fromBytes(ZipWriter().file(c.stored, "payload").bytes());
    const QString target = QString::fromUtf8(c.target);
    const QString failure = failureOf([&] {
      archive.extractTo(folder(), [&](const ZipEntryInfo&) { return std::optional(ZipExtractTarget{target}); });
    });
    if (c.failure) {
      EXPECT_EQ(failure, QString::fromUtf8(c.failure));
    } else {
      EXPECT_EQ(failure, "<no failure>");
    }
  }
  // Checked after all cases: the file outside kept its content, nothing was added beside it, and
  // the dangling link did not cause its target to be created. The two permitted writes landed in
  // "real/f", reached through "in", and in "etc/passwd" below the folder.
  EXPECT_EQ(readBack(outside() + "/victim"), "untouched");
  EXPECT_EQ(QDir(outside()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"victim"});
  EXPECT_FALSE(QFileInfo::exists(at("missing")));
  EXPECT_EQ(readBack(at("real/f")), "payload");
  EXPECT_EQ(readBack(at("etc/passwd")), "payload");
}

TEST_F(ZipExtractTest, ArchivesBeyondTheLimitsAreRefusedWhenOpened) {
  ZipWriter many;
  // The loop includes kZipMaxEntries itself, so it adds one entry more than the limit: 0 to 10000
  // makes 10001. Their contents are empty, which keeps the size limit out of this check.
  for (int i = 0; i <= kZipMaxEntries; ++i) many.file(QStringLiteral("f%1").arg(i), QByteArray());
  const QByteArray manyBytes = many.bytes();
  EXPECT_EQ(failureOf([&] { ZipArchive::fromBytes(manyBytes); }),
            "Archive holds 10001 entries, more than the limit of 10000");
  // A count equal to the limit is accepted; only going beyond it is refused.
  EXPECT_EQ(ZipArchive::fromBytes(manyBytes, {.maxEntries = 10001}).entries().size(), 10001);

  // Sizes are summed over the entries: 10 + 10 = 20 bytes, refused at a limit of 19 and accepted
  // at 20.
  const QByteArray small = ZipWriter().file("a", "0123456789").file("b", "0123456789").bytes();
  EXPECT_EQ(failureOf([&] { ZipArchive::fromBytes(small, {.maxUncompressedBytes = 19}); }),
            "Archive unpacks to more than the limit of 19 bytes");
  EXPECT_EQ(ZipArchive::fromBytes(small, {.maxUncompressedBytes = 20}).entries().size(), 2);

  // A declared size beyond 512 MiB, without the bytes to go with it.
  const QByteArray declared = withDeclaredSize(ZipWriter().file("big", "tiny").bytes(), 512u * 1024 * 1024 + 1);
  // Only four bytes are stored, so the refusal must come from the declared size, before anything
  // is unpacked. 512 * 1024 * 1024 is the 536870912 of the message.
  EXPECT_EQ(failureOf([&] { ZipArchive::fromBytes(declared); }),
            "Archive unpacks to more than the limit of 536870912 bytes");
}

// The entry declares 16 bytes but holds 4096, so it passes the size check on opening and has to be
// caught while its data is read. Unpacking and readEntry() must both fail; the wording is left
// open.
TEST_F(ZipExtractTest, AnEntryHoldingMoreThanItDeclaresStopsTheUnpack) {
  const QByteArray lying = withDeclaredSize(ZipWriter().file("big", QByteArray(4096, 'x')).bytes(), 16);
  const ZipArchive archive = ZipArchive::fromBytes(lying);
  EXPECT_NE(failureOf([&] { archive.extractTo(folder(), asStored); }), "<no failure>");
  EXPECT_NE(failureOf([&] { archive.readEntry(0); }), "<no failure>");
}

TEST_F(ZipExtractTest, UnreadableArchivesAreRefused) {
  EXPECT_EQ(failureOf([] { ZipArchive::fromBytes(QByteArray()); }), "Archive is empty");
  // Only the prefix is compared; the detail after it is not fixed by this test.
  EXPECT_TRUE(failureOf([] { ZipArchive::fromBytes("not a zip at all"); }).startsWith("Failed to read archive: "));
  const QString empty = tmp_.filePath("empty.zip");
  writeFile(empty, QByteArray());
  EXPECT_EQ(failureOf([&] { ZipArchive::fromFile(empty); }), "Archive file is empty");
  EXPECT_TRUE(failureOf([&] { ZipArchive::fromFile(tmp_.filePath("none.zip")); }).startsWith("Failed to read archive: "));
  const QString stored = tmp_.filePath("ok.zip");
  // Saves a valid archive to disk, to show that fromFile() also succeeds and does not merely
  // refuse.
  ASSERT_TRUE(ZipWriter().file("a", "b").save(stored));
  EXPECT_EQ(ZipArchive::fromFile(stored).readEntry(0), "b");
}

}  // namespace dorvane::zip_extract_test
