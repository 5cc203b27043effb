#include "common/directory_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string_view>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

struct SeenChange {
  int kind;
  QString path;
  bool operator==(const SeenChange&) const = default;
};

std::vector<SeenChange> seenChanges(const QSignalSpy& spy) {
  std::vector<SeenChange> seen;
  for (const QList<QVariant>& call : spy) seen.push_back({call.at(0).toInt(), call.at(1).toString()});
  return seen;
}

bool waitForChange(QSignalSpy& spy, const SeenChange& wanted) {
  return QTest::qWaitFor([&] {
    const std::vector<SeenChange> seen = seenChanges(spy);
    return std::find(seen.begin(), seen.end(), wanted) != seen.end();
  });
}

// Writes to two files of a folder in turn, as fast as it can, until stopped: two entries changing in turn are
// never merged by the kernel, so the watch's queue overflows once the writes outrun its reader.
class DirectoryWatchFlood {
 public:
  explicit DirectoryWatchFlood(const QString& folder) {
    for (const char* name : {"/a", "/b"}) {
      const QByteArray path = QFile::encodeName(folder) + name;
      fds_.push_back(::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    }
    thread_ = std::thread([this] {
      // Each write is a change of its file; written at the start, the files stay one byte long.
      for (size_t i = 0; !stop_; ++i) {
        if (::pwrite(fds_[i % 2], "x", 1, 0) != 1) break;
      }
    });
  }
  ~DirectoryWatchFlood() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) ::close(fd);
  }

 private:
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void writeWatchedFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

int countInotifyDescriptors() {
  int count = 0;
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString& name : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    char target[256];
    const QByteArray link = QFile::encodeName(fds.filePath(name));
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    if (length > 0 && std::string_view(target, static_cast<size_t>(length)) == "anon_inode:inotify") ++count;
  }
  return count;
}

// Each change of a direct entry arrives with its kind and path; changes inside a subfolder do not.
TEST(DirectoryWatchTest, TellsTheKindAndPathOfEachDirectChange) {
  QTemporaryDir tmp;
  const QString root = tmp.filePath(QStringLiteral("root"));
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub")));
  DirectoryWatch watch;
  QSignalSpy spy(&watch, &DirectoryWatch::changed);
  ASSERT_TRUE(watch.start(root));
  EXPECT_TRUE(watch.isWatching());

  writeWatchedFile(root + QStringLiteral("/sub/inner.txt"), "x");
  writeWatchedFile(root + QStringLiteral("/a.txt"), "");
  ASSERT_TRUE(waitForChange(spy, {DirectoryWatch::kCreated, root + QStringLiteral("/a.txt")}));
  writeWatchedFile(root + QStringLiteral("/a.txt"), "more");
  ASSERT_TRUE(waitForChange(spy, {DirectoryWatch::kModified, root + QStringLiteral("/a.txt")}));
  ASSERT_TRUE(QFile::rename(root + QStringLiteral("/a.txt"), root + QStringLiteral("/b.txt")));
  ASSERT_TRUE(waitForChange(spy, {DirectoryWatch::kMoved, root + QStringLiteral("/b.txt")}));
  ASSERT_TRUE(QFile::remove(root + QStringLiteral("/b.txt")));
  ASSERT_TRUE(waitForChange(spy, {DirectoryWatch::kDeleted, root + QStringLiteral("/b.txt")}));
  ASSERT_TRUE(QDir(root).removeRecursively());
  ASSERT_TRUE(waitForChange(spy, {DirectoryWatch::kDeleted, root}));

  for (const SeenChange& change : seenChanges(spy)) EXPECT_FALSE(change.path.contains(u"inner")) << change.path.toStdString();
}

TEST(DirectoryWatchTest, AMissingFolderCannotBeWatched) {
  QTemporaryDir tmp;
  DirectoryWatch watch;
  EXPECT_FALSE(watch.start(tmp.filePath(QStringLiteral("missing"))));
  EXPECT_FALSE(watch.isWatching());
  EXPECT_FALSE(watch.error().isEmpty());
}

// A stopped watch is silent, even for changes it had read but not delivered, and gives its descriptor back; so
// does a watch that ends.
TEST(DirectoryWatchTest, StoppedWatchesAreSilentAndHoldNoDescriptor) {
  QTemporaryDir tmp;
  const int before = countInotifyDescriptors();
  DirectoryWatch marker;
  QSignalSpy markerSpy(&marker, &DirectoryWatch::changed);
  ASSERT_TRUE(marker.start(tmp.path()));
  {
    DirectoryWatch watch;
    QSignalSpy spy(&watch, &DirectoryWatch::changed);
    ASSERT_TRUE(watch.start(tmp.path()));
    EXPECT_EQ(countInotifyDescriptors(), before + 2);
    writeWatchedFile(tmp.filePath(QStringLiteral("first")), "");
    ASSERT_TRUE(waitForChange(spy, {DirectoryWatch::kCreated, tmp.filePath(QStringLiteral("first"))}));
    const qsizetype seen = spy.size();
    writeWatchedFile(tmp.filePath(QStringLiteral("second")), "");
    watch.stop();
    EXPECT_FALSE(watch.isWatching());
    EXPECT_EQ(countInotifyDescriptors(), before + 1);
    writeWatchedFile(tmp.filePath(QStringLiteral("third")), "");
    // The other watch of the folder has seen the last change, so this one would have too.
    ASSERT_TRUE(waitForChange(markerSpy, {DirectoryWatch::kCreated, tmp.filePath(QStringLiteral("third"))}));
    EXPECT_EQ(spy.size(), seen);
    ASSERT_TRUE(watch.start(tmp.path()));
  }
  EXPECT_EQ(countInotifyDescriptors(), before + 1);
}

// Changes the kernel dropped are reported as an error, with one change of the folder standing for them, and the
// watch goes on.
TEST(DirectoryWatchTest, DroppedChangesAreAnErrorAndTheWatchGoesOn) {
  QTemporaryDir tmp;
  DirectoryWatch watch;
  QSignalSpy errors(&watch, &DirectoryWatch::errorOccurred);
  // The flood's changes are many: only the ones that matter here are looked at.
  bool folderChanged = false;
  QStringList created;
  QObject::connect(&watch, &DirectoryWatch::changed, [&](int kind, const QString& path) {
    if (kind == DirectoryWatch::kModified && path == tmp.path()) folderChanged = true;
    if (kind == DirectoryWatch::kCreated) created << path;
  });
  ASSERT_TRUE(watch.start(tmp.path()));
  {
    DirectoryWatchFlood flood(tmp.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 60000));
  }
  EXPECT_TRUE(errors.first().at(0).toString().contains(tmp.path())) << errors.first().at(0).toString().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return folderChanged; }));
  EXPECT_TRUE(watch.isWatching());

  // The kernel's queue may still be full for a moment (a change then is dropped too): a new file is made until
  // one is told of.
  bool toldOfANewFile = false;
  for (int i = 0; i < 100 && !toldOfANewFile; ++i) {
    const QString path = tmp.filePath(QStringLiteral("after-%1").arg(i));
    writeWatchedFile(path, "");
    toldOfANewFile = QTest::qWaitFor([&] { return created.contains(path); }, 200);
  }
  EXPECT_TRUE(toldOfANewFile);
}

}  // namespace
}  // namespace dorvane
