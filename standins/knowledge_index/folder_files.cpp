#include "folder_files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>

namespace pellan {

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

UniqueFd openWorkingFolder(const std::filesystem::path& folder) {
  return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

namespace {

// Whether every "/"-separated component of the path is a name (not empty, "." or "..").
bool holdsOnlyNames(std::string_view path) {
  for (;;) {
    const size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (name.empty() || name == "." || name == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

// Opens the path below the folder (only names in it), its last component with `flags`, without following a link
// anywhere on the way. The kernel resolves the whole path in one call where it can (openat2, Linux 5.6): a call
// for each component would make the files of a deep folder cost the square of its depth.
int openBelow(int folderFd, const std::string& relativePath, int flags) {
  static std::atomic<bool> componentsOnly{false};
  if (!componentsOnly) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, folderFd, relativePath.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // EAGAIN: a rename raced the walk, which the components' own calls settle.
    if (errno != ENOSYS && errno != EAGAIN) return -1;
    if (errno == ENOSYS) componentsOnly = true;
  }
  std::string_view rest(relativePath);
  UniqueFd directory;  // invalid while the folder itself is the parent
  for (;;) {
    const size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    const int parent = directory.valid() ? directory.get() : folderFd;
    if (slash == std::string_view::npos) return ::openat(parent, name.c_str(), flags | O_NOFOLLOW);
    UniqueFd next(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return -1;
    directory = std::move(next);
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace

FileBelow openRegularFileBelow(int folderFd, const std::string& relativePath) {
  FileBelow result;
  if (!holdsOnlyNames(relativePath)) return result;
  UniqueFd file(openBelow(folderFd, relativePath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid() || ::fstat(file.get(), &result.info) != 0) {
    // A missing component, a link or a file where a folder should be: nothing of the folder is there.
    const bool absent = errno == ENOENT || errno == ELOOP || errno == ENOTDIR;
    result.state = absent ? FileBelow::State::kNotAFile : FileBelow::State::kUnreadable;
    return result;
  }
  if (!S_ISREG(result.info.st_mode)) return result;
  result.state = FileBelow::State::kOpened;
  result.fd = std::move(file);
  return result;
}

UniqueFd openFolderBelow(int folderFd, const std::string& relativePath) {
  if (relativePath.empty()) return UniqueFd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!holdsOnlyNames(relativePath)) {
    errno = EINVAL;
    return {};
  }
  return UniqueFd(openBelow(folderFd, relativePath, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::optional<std::string> readUpTo(int fd, uint64_t count) {
  std::string data(static_cast<size_t>(count), '\0');
  size_t filled = 0;
  while (filled < data.size()) {
    const ssize_t got = ::read(fd, data.data() + filled, data.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  data.resize(filled);
  return data;
}

}  // namespace pellan
