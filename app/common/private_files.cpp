#include "common/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace dorvane {
namespace {

constexpr int kWalkedFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

QString cleanAbsolutePath(const QString& path) { return QDir::cleanPath(QDir(path).absolutePath()); }

// The names that lead from `root` down to `path` (none when it is `root`); nothing when `path` lies outside.
std::optional<QStringList> namesBelowRoot(const QString& root, const QString& path) {
  if (path == root) return QStringList{};
  const QString prefix = root.endsWith(u'/') ? root : root + u'/';
  if (!path.startsWith(prefix)) return std::nullopt;
  return path.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
}

// Group and others lose their permissions on what `fd` is open on, when it is a folder or regular file of this
// user's; the owner's permissions stay.
void narrowOpenedToOwner(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;
  if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) return;
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return;
  ::fchmod(fd, info.st_mode & S_IRWXU);
}

// Narrows `root` and each folder named below it in turn, each opened from the one before without following a
// link. Answers the last folder, still open, or -1 when the walk stopped short of it.
int walkNarrowingFolders(const QString& root, const QStringList& names) {
  int fd = ::open(QFile::encodeName(root).constData(), kWalkedFolderFlags);
  if (fd < 0) return -1;
  narrowOpenedToOwner(fd);
  for (const QString& name : names) {
    const int next = ::openat(fd, QFile::encodeName(name).constData(), kWalkedFolderFlags);
    ::close(fd);
    if (next < 0) return -1;
    narrowOpenedToOwner(next);
    fd = next;
  }
  return fd;
}

// The walk down to `folder`: from `root` when it lies below it, else from `folder` alone (also for no root, which
// must not stand for the working folder).
int walkToFolder(const QString& root, const QString& folder) {
  const QString target = cleanAbsolutePath(folder);
  if (root.isEmpty()) return walkNarrowingFolders(target, {});
  const QString start = cleanAbsolutePath(root);
  const std::optional<QStringList> names = namesBelowRoot(start, target);
  return names ? walkNarrowingFolders(start, *names) : walkNarrowingFolders(target, {});
}

void createMissingFolder(const QString& folder) {
  if (QFileInfo(folder).isDir()) return;
  const QString parent = QFileInfo(folder).path();
  if (parent != folder) createMissingFolder(parent);
  if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
    const int error = errno;
    if (error != EEXIST) {
      throw std::runtime_error("cannot create the folder " + folder.toStdString() + ": " + std::strerror(error));
    }
  }
  if (!QFileInfo(folder).isDir()) {
    throw std::runtime_error("cannot create the folder " + folder.toStdString() + ": something else is in the way");
  }
}

}  // namespace

void makeOwnerOnlyFolders(const QString& root, const QString& folder) {
  createMissingFolder(cleanAbsolutePath(folder));
  narrowOwnerOnlyFolders(root, folder);
}

void narrowOwnerOnlyFolders(const QString& root, const QString& folder) {
  const int fd = walkToFolder(root, folder);
  if (fd >= 0) ::close(fd);
}

void narrowOwnerOnlyFile(const QString& root, const QString& file) {
  const QFileInfo info(cleanAbsolutePath(file));
  const int folder = walkToFolder(root, info.path());
  if (folder < 0) return;
  // Not blocking on a FIFO, and not following a link put in the file's place.
  const int fd = ::openat(folder, QFile::encodeName(info.fileName()).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(folder);
  if (fd < 0) return;
  narrowOpenedToOwner(fd);
  ::close(fd);
}

}  // namespace dorvane
