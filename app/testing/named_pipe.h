#pragma once

// A FIFO made by a test where a file is expected (a picked file, a file in a dropped folder). A reader that opens
// it blocks until a writer comes; when the test ends, the pipe is opened for writing once and closed, which
// releases any reader still waiting, so a fault shows as a failed test and not as a hung one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>

namespace dorvane::testing {

class NamedPipe {
 public:
  explicit NamedPipe(QString path) : path_(std::move(path)) {
    made_ = ::mkfifo(QFile::encodeName(path_).constData(), 0600) == 0;
  }
  ~NamedPipe() {
    const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  bool made() const { return made_; }
  const QString& path() const { return path_; }

 private:
  QString path_;
  bool made_ = false;
};

}  // namespace dorvane::testing
