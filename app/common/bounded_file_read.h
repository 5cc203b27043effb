#pragma once

// Reading a file that came from outside (one the user picked, one a download or a package wrote) whole, with a
// bound: only a regular file is read (a FIFO, a device or a socket would block the reader until someone writes,
// or never end), and only when it holds at most the bound. Both are checked before a byte is read, and again on
// the opened file. Blocking: call it off the GUI thread.
#include <stdexcept>

#include <QByteArray>
#include <QString>

namespace dorvane {

// A file refused by the checks, or that could not be read; what() is a reason the user can read.
class BoundedFileReadError : public std::runtime_error {
 public:
  enum class Kind {
    unreadable,  // missing, no permission, an error while reading
    notRegular,  // a folder, FIFO, device or socket
    tooLarge,    // more than the bound
  };
  BoundedFileReadError(Kind kind, const QString& message);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The whole content of the regular file at `path` (links followed), at most `maxBytes` long.
QByteArray readRegularFile(const QString& path, qint64 maxBytes);

}  // namespace dorvane
