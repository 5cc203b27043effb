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
// what lies inside it is opened relative to it, component by component, never through a link: a link or a special
// file put in place of one of its files must neither lead outside the folder nor make a read wait forever.

// The working folder itself; the folder may be reached through a link, which is the user's own choice.
UniqueFd openWorkingFolder(const std::filesystem::path& folder);

// The regular file at `relativePath` ("/" separators) below the folder, read-only; its status goes to `info`.
// Invalid when a component is a link, ".", ".." or missing, or when the file is not a regular file (it is opened
// without waiting, so a FIFO answers at once, and checked on the open descriptor).
UniqueFd openRegularFileBelow(int folderFd, const std::string& relativePath, struct stat* info);

// Reads up to `count` bytes from the descriptor; fewer when the file ends first. Nothing on a read error.
std::optional<std::string> readUpTo(int fd, uint64_t count);

}  // namespace pellan
