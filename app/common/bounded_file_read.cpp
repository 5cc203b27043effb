#include "common/bounded_file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QFile>

#include "common/byte_size_text.h"

namespace dorvane {
namespace {

using Kind = BoundedFileReadError::Kind;

[[noreturn]] void refuse(Kind kind, const QString& message) { throw BoundedFileReadError(kind, message); }

QString systemErrorText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

[[noreturn]] void refuseSize(qint64 maxBytes) {
  refuse(Kind::tooLarge, QStringLiteral("文件超过 %1 的上限").arg(megabytesText(maxBytes)));
}

// The type and size checks, on what stat() or fstat() said.
void checkFile(const struct stat& info, qint64 maxBytes) {
  if (!S_ISREG(info.st_mode)) refuse(Kind::notRegular, QStringLiteral("不是普通文件"));
  if (info.st_size > maxBytes) refuseSize(maxBytes);
}

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

BoundedFileReadError::BoundedFileReadError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString()), kind_(kind) {}

QByteArray readRegularFile(const QString& path, qint64 maxBytes) {
  const QByteArray native = QFile::encodeName(path);
  struct stat info {};
  if (::stat(native.constData(), &info) != 0) refuse(Kind::unreadable, systemErrorText(errno));
  checkFile(info, maxBytes);
  // Non-blocking: should a FIFO have taken the file's place since, opening it does not wait for a writer.
  FdCloser file{::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) refuse(Kind::unreadable, systemErrorText(errno));
  if (::fstat(file.fd, &info) != 0) refuse(Kind::unreadable, systemErrorText(errno));
  checkFile(info, maxBytes);
  QByteArray content(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
  qint64 filled = 0;
  for (;;) {
    // One byte beyond the bound shows a file that grew while it was read.
    if (filled == content.size()) {
      if (filled > maxBytes) refuseSize(maxBytes);
      content.resize(std::min<qint64>(maxBytes + 1, std::max<qint64>(filled * 2, filled + 4096)));
    }
    const ssize_t read = ::read(file.fd, content.data() + filled, static_cast<size_t>(content.size() - filled));
    if (read < 0) {
      if (errno == EINTR) continue;
      refuse(Kind::unreadable, systemErrorText(errno));
    }
    if (read == 0) break;
    filled += read;
  }
  if (filled > maxBytes) refuseSize(maxBytes);
  content.truncate(filled);
  return content;
}

}  // namespace dorvane
