#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pellan {

// An open file descriptor, closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// A working folder comes from anyone (a client's USB stick, an opposing party's production, a shared drive), so
// what lies inside it is opened relative to it, never through a link at any component of the path: a link or a
// special file put in place of one of its files must neither lead outside the folder nor make a read wait forever.

// The working folder itself; the folder may be reached through a link, which is the user's own choice.
UniqueFd openWorkingFolder(const std::filesystem::path& folder);

// A file below the working folder, opened for reading.
struct FileBelow {
  enum class State {
    kOpened,
    // Not a regular file of the folder (any more): missing, a link or a special file, or below a link or a file.
    kNotAFile,
    // There, but it cannot be opened (permissions, an I/O error).
    kUnreadable,
  };
  State state = State::kNotAFile;
  UniqueFd fd;
  struct stat info {};
};

// The regular file at `relativePath` ("/" separators), no component followed if it is a link (".", ".." and
// empty components are refused). The file is opened without waiting, so a FIFO answers at once, and it
// is checked on the open descriptor.
FileBelow openRegularFileBelow(int folderFd, const std::string& relativePath);

// The folder at `relativePath` ("/" separators; "" is the working folder itself), opened for reading its entries,
// no component followed if it is a link (".", ".." and empty components are refused). Invalid, with
// errno telling why, when it cannot be opened.
UniqueFd openFolderBelow(int folderFd, const std::string& relativePath);

// Reads up to `count` bytes from the descriptor; fewer when the file ends first. Nothing on a read error.
std::optional<std::string> readUpTo(int fd, uint64_t count);

}  // namespace pellan
