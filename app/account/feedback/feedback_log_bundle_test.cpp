// The log bundle of a feedback report: one conversation's transcript and folder from the engine's transcript
// folder, read back from the zip as a receiver would (names, folders, modes, whole-second times, contents), with
// links and other conversations left out, a private folder of its own and nothing left behind.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zip.h>

#include <map>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "account/feedback/feedback_log_bundle.h"

namespace dorvane {
namespace {

// Milliseconds, which appear unshortened in the expected name of the zip.
constexpr qint64 kBundleNowMs = 1'767'600'000'123;

struct ZipEntryRead {
  quint32 mode = 0;          // the Unix mode of the external attributes
  qint64 stampSeconds = -1;  // the extended timestamp's modification time; -1 without one
  time_t dosTime = 0;        // the entry's DOS time as libzip reads it
  QByteArray content;
};

// The archive's entries by name, in archive order as `order`.
std::map<QString, ZipEntryRead> readFeedbackZip(const QString& path, QStringList* order = nullptr) {
  std::map<QString, ZipEntryRead> entries;
  int error = 0;
  // ZIP_CHECKCONS adds stricter consistency checks on opening, so a damaged archive fails here
  // rather than in a later comparison.
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  // The ASSERT macros return without a value and do not compile in a function that returns one;
  // hence EXPECT and an explicit return.
  EXPECT_NE(archive, nullptr) << "libzip error " << error;
  if (archive == nullptr) return entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const QString name = QString::fromUtf8(zip_get_name(archive, i, ZIP_FL_ENC_GUESS));
    if (order) order->append(name);
    ZipEntryRead entry;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, i, 0, &system, &attributes);
    EXPECT_EQ(system, ZIP_OPSYS_UNIX) << name.toStdString();
    // The upper 16 bits hold the Unix mode with its file type, the reverse of the shift made when
    // writing.
    entry.mode = attributes >> 16;
    // A zip describes each entry twice, in the central directory and in front of its data. The
    // field has to be present in both; the local one is read last and gives stampSeconds.
    for (zip_flags_t where : {ZIP_FL_CENTRAL, ZIP_FL_LOCAL}) {
      zip_uint16_t length = 0;
      const zip_uint8_t* stamp = zip_file_extra_field_get_by_id(archive, i, 0x5455, 0, &length, where);
      EXPECT_TRUE(stamp != nullptr && length >= 5 && (stamp[0] & 1)) << name.toStdString();
      if (stamp != nullptr && length >= 5) {
        // The bytes are put together lowest first, E1 E8 59 69 giving 1767500001. Each is widened
        // to 64 bits before shifting, so a high top byte cannot reach an int's sign bit.
        entry.stampSeconds = qint64(stamp[1]) | qint64(stamp[2]) << 8 | qint64(stamp[3]) << 16 | qint64(stamp[4]) << 24;
      }
    }
    zip_stat_t stat;
    zip_stat_index(archive, i, 0, &stat);
    entry.dosTime = stat.mtime;
    // Folder entries end in "/" and have no content to read.
    if (!name.endsWith(u'/')) {
      zip_file_t* file = zip_fopen_index(archive, i, 0);
      QByteArray buffer(static_cast<qsizetype>(stat.size), '\0');
      EXPECT_EQ(zip_fread(file, buffer.data(), stat.size), static_cast<zip_int64_t>(stat.size));
      zip_fclose(file);
      entry.content = buffer;
    }
    entries[name] = entry;
  }
  zip_close(archive);
  return entries;
}

// Gives each test three temporary folders: `home` holds the transcript folder, `temp` receives the
// private folders of the bundles, and `outside` holds targets for links. QTemporaryDir deletes
// them when the fixture goes.
class FeedbackLogBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid() && temp.isValid());
    // A folder name outside ASCII takes the encoding of paths and of the zip's own name through
    // the test as well.
    transcripts = home.filePath(QStringLiteral("projects/合同审查"));
    ASSERT_TRUE(QDir().mkpath(transcripts));
  }

  // Writes a file below the transcript folder with a mode and a modification time in whole seconds.
  void file(const QString& name, const QByteArray& content, mode_t mode, time_t mtime) {
    const QString path = QDir(transcripts).filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
    out.close();
    // Set explicitly because the mode of a newly created file depends on the umask. It follows the
    // writing, so that even a mode of 0000 can be given.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    // Comes last, since writing the content would change the modification time again.
    stamp(name, mtime);
  }
  void folder(const QString& name, mode_t mode, time_t mtime) {
    const QString path = QDir(transcripts).filePath(name);
    ASSERT_TRUE(QDir().mkpath(path));
    // mkpath applies the umask too, so the exact mode needs its own call.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    stamp(name, mtime);
  }
  void stamp(const QString& name, time_t mtime) {
    // utime takes whole seconds, the precision the bundle keeps; the same value serves as access
    // and modification time.
    const utimbuf times{mtime, mtime};
    ASSERT_EQ(::utime(QFile::encodeName(QDir(transcripts).filePath(name)).constData(), &times), 0);
  }
  void link(const QString& name, const QString& target) {
    // QFile::link makes a symbolic link on Unix and takes the target first, the reverse of this
    // helper's order. The target need not exist yet.
    ASSERT_TRUE(QFile::link(target, QDir(transcripts).filePath(name)));
  }
  std::shared_ptr<FeedbackLogBundle> bundle(const QString& sessionId) {
    return makeFeedbackLogBundle(
        {.transcriptFolder = transcripts, .sessionId = sessionId, .tempRoot = temp.path(), .nowMs = kBundleNowMs});
  }
  QStringList leftInTemp() const {
    // Hidden and system entries are included, so leftovers such as dot files or broken links would
    // be seen too.
    return QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  }

  QTemporaryDir home;
  QTemporaryDir temp;
  QTemporaryDir outside;
  QString transcripts;
};

// Builds a session with nested files next to links and other sessions, then compares order, modes,
// times and contents with what the zip gives back.
TEST_F(FeedbackLogBundleTest, HoldsOnlyTheConversationWithModesTimesAndNoLinks) {
  // Times in whole seconds, some odd (a DOS time alone keeps only even seconds).
  file(QStringLiteral("s1.jsonl"), "{\"role\":\"user\"}\n", 0640, 1'767'500'001);
  folder(QStringLiteral("s1"), 0750, 1'767'500'003);
  file(QStringLiteral("s1/工具结果.txt"), "结果", 0600, 1'767'500'005);
  folder(QStringLiteral("s1/sub"), 0700, 1'767'500'007);
  file(QStringLiteral("s1/sub/run.sh"), "#!/bin/sh\n", 0755, 1'767'500'009);
  // Links are left out, whether to a file or a folder, inside or outside the transcript folder.
  QFile secret(outside.filePath(QStringLiteral("secret.txt")));
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("not for the bundle");
  secret.close();
  link(QStringLiteral("s1/secret.txt"), secret.fileName());
  link(QStringLiteral("s1/elsewhere"), outside.path());
  link(QStringLiteral("s1/sibling.jsonl"), QDir(transcripts).filePath(QStringLiteral("s2.jsonl")));
  // Other conversations of the same working folder, also with names that begin alike.
  file(QStringLiteral("s2.jsonl"), "other", 0644, 1'767'500'011);
  folder(QStringLiteral("s2"), 0755, 1'767'500'013);
  file(QStringLiteral("s2/x.txt"), "other", 0644, 1'767'500'015);
  file(QStringLiteral("s10.jsonl"), "other", 0644, 1'767'500'017);
  file(QStringLiteral("s1.jsonl.bak"), "other", 0644, 1'767'500'019);
  // Folders last: adding to a folder changes its time.
  stamp(QStringLiteral("s1/sub"), 1'767'500'007);
  stamp(QStringLiteral("s1"), 1'767'500'003);

  const std::shared_ptr<FeedbackLogBundle> made = bundle(QStringLiteral("s1"));
  ASSERT_TRUE(made);
  const QFileInfo zip(made->zipPath());
  EXPECT_EQ(zip.fileName(), QStringLiteral("合同审查_1767600000123.zip"));
  // A private folder of its own below the temporary directory.
  EXPECT_EQ(QFileInfo(zip.absolutePath()).absolutePath(), QDir(temp.path()).absolutePath());
  struct stat folderInfo {};
  ASSERT_EQ(::stat(QFile::encodeName(zip.absolutePath()).constData(), &folderInfo), 0);
  EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);

  QStringList order;
  const std::map<QString, ZipEntryRead> entries = readFeedbackZip(made->zipPath(), &order);
  // "s1.jsonl" precedes "s1/" because "." is one below "/" in ASCII. "s1/sub/" precedes the
  // Chinese name because UTF-8 bytes outside ASCII compare higher than any ASCII letter.
  EXPECT_EQ(order, (QStringList{QStringLiteral("s1.jsonl"), QStringLiteral("s1/"), QStringLiteral("s1/sub/"),
                                QStringLiteral("s1/sub/run.sh"), QStringLiteral("s1/工具结果.txt")}))
      << "sorted, relative, \"/\" separators, folders ending in \"/\", no link, no other session";
  struct Expected {
    const char16_t* name;
    quint32 mode;
    qint64 seconds;
    QByteArray content;
  };
  const Expected expected[] = {
      {u"s1.jsonl", S_IFREG | 0640, 1'767'500'001, "{\"role\":\"user\"}\n"},
      {u"s1/", S_IFDIR | 0750, 1'767'500'003, {}},
      {u"s1/sub/", S_IFDIR | 0700, 1'767'500'007, {}},
      {u"s1/sub/run.sh", S_IFREG | 0755, 1'767'500'009, "#!/bin/sh\n"},
      {u"s1/工具结果.txt", S_IFREG | 0600, 1'767'500'005, QByteArray("结果")},
  };
  for (const Expected& want : expected) {
    const QString name = QString::fromUtf16(want.name);
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(entries.count(name));
    const ZipEntryRead& got = entries.at(name);
    // Compares the type bits as well, so a folder stored as a regular file would fail even with
    // the right permissions.
    EXPECT_EQ(got.mode, want.mode);
    EXPECT_EQ(got.stampSeconds, want.seconds);
    // DOS times count in steps of two seconds, so an odd time such as 1767500001 cannot come back
    // exactly from them; the extended timestamp above is the one held to the second.
    EXPECT_LE(std::llabs(static_cast<long long>(got.dosTime) - want.seconds), 2) << "the DOS time agrees";
    EXPECT_EQ(got.content, want.content);
  }

  made->remove();
  EXPECT_FALSE(QFile::exists(made->zipPath()));
  // Listing the temporary directory covers the private folder as well as the zip in it.
  EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(u' ').toStdString();
}

TEST_F(FeedbackLogBundleTest, TheLastHandleRemovesTheZipAndItsFolder) {
  file(QStringLiteral("s1.jsonl"), "line\n", 0644, 1'767'500'000);
  QString path;
  {
    const std::shared_ptr<FeedbackLogBundle> made = bundle(QStringLiteral("s1"));
    ASSERT_TRUE(made);
    // Copied out of the handle, because the path is needed after the block has destroyed it.
    path = made->zipPath();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(readFeedbackZip(path).size(), 1u) << "only the transcript: the session has no folder";
  }
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_TRUE(leftInTemp().isEmpty());
}

// The cases end in two ways: "s1" and "linked" pass the check of the id but yield no entries,
// while the rest are refused by isBundleableSessionId before the disk is touched.
TEST_F(FeedbackLogBundleTest, NothingToSendGivesNoZip) {
  // A real transcript, so that the id "../合同审查/s2" would find a file if it were accepted as a
  // path.
  file(QStringLiteral("s2.jsonl"), "other", 0644, 1'767'500'000);
  QFile target(outside.filePath(QStringLiteral("t.jsonl")));
  ASSERT_TRUE(target.open(QIODevice::WriteOnly));
  target.close();
  link(QStringLiteral("linked.jsonl"), target.fileName());
  link(QStringLiteral("linked"), outside.path());
  const struct {
    const char* sessionId;
    const char* why;
  } cases[] = {
      {"s1", "no files of that session"},
      {"linked", "its transcript and its folder are links"},
      {"", "no session"},
      {".", "the transcript folder itself"},
      {"..", "the folder above"},
      {"../合同审查/s2", "a path, not an id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(bundle(QString::fromUtf8(c.sessionId)), nullptr);
  }
  // Also shows that no private folder is made when there is nothing to put in it.
  EXPECT_TRUE(leftInTemp().isEmpty());
}

// Goes through three failures: a missing temporary directory, one without write permission, and a
// file that cannot be read while the zip is being written. The first two stop at mkdtemp, the last
// after the private folder exists.
TEST_F(FeedbackLogBundleTest, AFailedZipLeavesNothingBehind) {
  file(QStringLiteral("s1.jsonl"), "line\n", 0644, 1'767'500'000);
  // No temporary directory to make the private folder in.
  const QString missing = temp.filePath(QStringLiteral("gone"));
  EXPECT_THROW(makeFeedbackLogBundle({.transcriptFolder = transcripts,
                                      .sessionId = QStringLiteral("s1"),
                                      .tempRoot = missing,
                                      .nowMs = kBundleNowMs}),
               std::runtime_error);
  EXPECT_TRUE(leftInTemp().isEmpty());

  // A temporary directory that cannot be written to.
  ASSERT_EQ(::chmod(QFile::encodeName(temp.path()).constData(), 0500), 0);
  // Root ignores permission bits, so the refusal this part needs would not happen; access() tells
  // whether that is so.
  if (::access(QFile::encodeName(temp.path()).constData(), W_OK) == 0) {
    ::chmod(QFile::encodeName(temp.path()).constData(), 0700);
    GTEST_SKIP() << "running with rights that ignore folder modes";
  }
  EXPECT_THROW(bundle(QStringLiteral("s1")), std::runtime_error);
  ::chmod(QFile::encodeName(temp.path()).constData(), 0700);
  // Looked at only after the mode is restored, which the next part needs too, as it has to create
  // its private folder here.
  EXPECT_TRUE(leftInTemp().isEmpty());

  // A file that cannot be read: the zip is not kept.
  file(QStringLiteral("s1/locked.txt"), "secret", 0000, 1'767'500'000);
  if (::access(QFile::encodeName(QDir(transcripts).filePath(QStringLiteral("s1/locked.txt"))).constData(), R_OK) == 0) {
    GTEST_SKIP() << "running with rights that ignore file modes";
  }
  // The exception passes through the cleanup in makeFeedbackLogBundle, which discards the archive
  // and removes the folder already made.
  EXPECT_THROW(bundle(QStringLiteral("s1")), std::runtime_error);
  EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(u' ').toStdString();
}

}  // namespace
}  // namespace dorvane
