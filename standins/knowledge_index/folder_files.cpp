#include "folder_files.h"

#include <fcntl.h>
#include <unistd.h>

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

FileBelow openRegularFileBelow(int folderFd, const std::string& relativePath) {
  FileBelow result;
  // A missing component, a link or a file where a folder should be: nothing of the folder is there.
  const auto failed = [&] {
    const bool absent = errno == ENOENT || errno == ELOOP || errno == ENOTDIR;
    result.state = absent ? FileBelow::State::kNotAFile : FileBelow::State::kUnreadable;
    return std::move(result);
  };
  std::string_view rest(relativePath);
  UniqueFd directory;  // invalid while the folder itself is the parent
  for (;;) {
    const size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    if (name.empty() || name == "." || name == "..") return result;
    const int parent = directory.valid() ? directory.get() : folderFd;
    if (slash == std::string_view::npos) {
      UniqueFd file(::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (!file.valid()) return failed();
      if (::fstat(file.get(), &result.info) != 0) return failed();
      if (!S_ISREG(result.info.st_mode)) return result;
      result.state = FileBelow::State::kOpened;
      result.fd = std::move(file);
      return result;
    }
    UniqueFd next(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return failed();
    directory = std::move(next);
    rest.remove_prefix(slash + 1);
  }
}

UniqueFd openFolderBelow(int folderFd, const std::string& relativePath) {
  if (relativePath.empty()) return UniqueFd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string_view rest(relativePath);
  UniqueFd directory;  // invalid while the folder itself is the parent
  for (;;) {
    const size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    if (name.empty() || name == "." || name == "..") {
      errno = EINVAL;
      return {};
    }
    const int parent = directory.valid() ? directory.get() : folderFd;
    const bool last = slash == std::string_view::npos;
    UniqueFd next(::openat(parent, name.c_str(), (last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid() || last) return next;
    directory = std::move(next);
    rest.remove_prefix(slash + 1);
  }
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
