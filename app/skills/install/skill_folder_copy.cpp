/*
 * Copies a folder tree entry by entry and throws when a limit is passed or a file cannot be read
 * or written. The walk maps each entry to a path below the target and hands regular files to a
 * byte copy that works on descriptors. One byte counter is passed by reference through all file
 * copies, so the size limit holds for the whole tree. The containment test is a separate question
 * for the caller to ask before the copy.
 */
#include "skills/install/skill_folder_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "common/byte_size_text.h"

namespace dorvane {
namespace {

// 65536 bytes a read, which is also the most that `copied` can run past the limit before the copy
// stops.
constexpr qint64 kCopyChunk = 1 << 16;

[[noreturn]] void failCopy(const QString& reason) { throw std::runtime_error(reason.toStdString()); }

QString systemErrorText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Closes the descriptor on each way out, including a throw from failCopy; -1 from a failed open is
// left alone.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

void ensureFolder(const QString& path) {
  if (!QDir().mkpath(path)) failCopy(QStringLiteral("无法创建目录 ") + path);
}

// Copies one regular file; `copied` counts the bytes of the whole copy against `maxBytes`. A source that is no
// longer a regular file when it is opened (a FIFO put in its place) is skipped, as the listing would have.
void copyRegularFile(const QString& from, const QString& to, qint64& copied, qint64 maxBytes) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; O_NOFOLLOW makes it fail on a
  // link.
  FdCloser in{::open(QFile::encodeName(from).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
  if (in.fd < 0) failCopy(QStringLiteral("无法读取 %1：%2").arg(from, systemErrorText(errno)));
  struct stat info {};
  if (::fstat(in.fd, &info) != 0) failCopy(QStringLiteral("无法读取 %1：%2").arg(from, systemErrorText(errno)));
  // Judged on the open descriptor, so a change of the path after this point does not matter.
  if (!S_ISREG(info.st_mode)) return;
  // One execute bit is enough: 0700 becomes 0755, 0600 becomes 0644, both before the umask.
  const mode_t mode = (info.st_mode & 0111) != 0 ? 0755 : 0644;
  FdCloser out{::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};
  if (out.fd < 0) failCopy(QStringLiteral("无法写入 %1：%2").arg(to, systemErrorText(errno)));
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    const ssize_t read = ::read(in.fd, buffer.data(), buffer.size());
    if (read < 0) {
      if (errno == EINTR) continue;
      failCopy(QStringLiteral("无法读取 %1：%2").arg(from, systemErrorText(errno)));
    }
    if (read == 0) break;
    copied += read;
    if (copied > maxBytes) failCopy(QStringLiteral("文件夹超过 %1 的上限").arg(megabytesText(maxBytes)));
    // A write may take less than asked: after 40000 of 65536 bytes the next round sends the other
    // 25536.
    for (ssize_t offset = 0; offset < read;) {
      const ssize_t written = ::write(out.fd, buffer.data() + offset, static_cast<size_t>(read - offset));
      if (written < 0) {
        if (errno == EINTR) continue;
        failCopy(QStringLiteral("无法写入 %1：%2").arg(to, systemErrorText(errno)));
      }
      offset += written;
    }
  }
}

}  // namespace

bool folderContains(const QString& source, const QString& destination) {
  const QString outer = QFileInfo(source).canonicalFilePath();
  const QString inner = QFileInfo(destination).canonicalFilePath();
  // A path that does not exist has no canonical form and counts as not contained.
  if (outer.isEmpty() || inner.isEmpty()) return false;
  // The added slash keeps "/a/skills" from matching "/a/skills2"; "/" already ends in one.
  return inner == outer || inner.startsWith(outer == QLatin1String("/") ? outer : outer + QLatin1Char('/'));
}

void copySkillFolder(const QString& source, const QString& target, const SkillFolderCopyLimits& limits) {
  const QDir sourceDir(source);
  const QString root = QDir::cleanPath(QDir(target).absolutePath());
  QDirIterator items(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                     QDirIterator::Subdirectories);
  qint64 count = 0;
  qint64 copied = 0;
  while (items.hasNext()) {
    items.next();
    // Skipped entries such as links count too.
    if (++count > limits.maxItems) failCopy(QStringLiteral("文件夹超过 %1 个项目的上限").arg(limits.maxItems));
    const QFileInfo item = items.fileInfo();
    const QString relative = sourceDir.relativeFilePath(item.filePath());
    if (relative.isEmpty() || relative == QLatin1String(".")) continue;
    const QString joined = QDir::cleanPath(root + QLatin1Char('/') + relative);
    if (joined != root && !joined.startsWith(root + QLatin1Char('/'))) {
      failCopy(QStringLiteral("目录路径越界：") + relative);
    }
    // Must come before isDir and isFile, which answer for the link's target.
    if (item.isSymLink()) continue;
    if (item.isDir()) {
      ensureFolder(joined);
    } else if (item.isFile()) {
      ensureFolder(QFileInfo(joined).path());
      copyRegularFile(item.filePath(), joined, copied, limits.maxBytes);
    }
  }
}

}  // namespace dorvane
