#pragma once

// What the tests of files made private read and set: the permission bits of a path, and the process's umask for
// as long as an object lives.
#include <sys/stat.h>

#include <QFile>
#include <QString>

namespace dorvane::testing {

// The permission bits of what is at `path` (a link itself, not what it points at); 0 where nothing is.
inline mode_t fileModeOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

inline bool setFileMode(const QString& path, mode_t mode) {
  return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Sets the process's umask while it lives (the usual 022 lets group and others read what is made).
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

}  // namespace dorvane::testing
