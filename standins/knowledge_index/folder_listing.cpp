#include "folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "document_chunks.h"
#include "folder_files.h"

namespace pellan {

namespace {

std::string errorText(int error) { return std::strerror(error); }

// A folder waiting to be listed, with its parent's open descriptor (shared by its siblings), so that it is reached
// from where its parent was found, whatever happened to the parent's path since.
struct PendingFolder {
  std::string relativePath;
  std::shared_ptr<const UniqueFd> parent;  // null for the listing's first folder
  std::string name;
};

// The names in a folder, with their types where the file system tells them (DT_UNKNOWN otherwise); false, with
// errno, when the folder could not be read to its end.
bool readEntries(int directoryFd, std::vector<std::pair<std::string, unsigned char>>& entries) {
  const int readFd = ::fcntl(directoryFd, F_DUPFD_CLOEXEC, 0);
  if (readFd < 0) return false;
  DIR* directory = ::fdopendir(readFd);
  if (!directory) {
    const int error = errno;
    ::close(readFd);
    errno = error;
    return false;
  }
  bool whole = true;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (!entry) {
      whole = errno == 0;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    entries.emplace_back(entry->d_name, entry->d_type);
  }
  const int error = errno;
  ::closedir(directory);
  errno = error;
  return whole;
}

}  // namespace

bool isPathAtOrBelow(std::string_view path, std::string_view folder) {
  if (folder.empty()) return true;
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

FolderListing listFolderBelow(int folderFd, const std::string& relativeFolder,
                              const std::set<std::string>& ignoredNames, const BeforeListingHook& beforeListing) {
  FolderListing listing;
  std::vector<PendingFolder> pending{{relativeFolder, nullptr, {}}};
  while (!pending.empty()) {
    PendingFolder folder = std::move(pending.back());
    pending.pop_back();
    if (beforeListing) beforeListing(folderFd, folder.relativePath);
    auto directory = std::make_shared<UniqueFd>(
        folder.parent ? ::openat(folder.parent->get(), folder.name.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                      : openFolderBelow(folderFd, folder.relativePath).release());
    if (!directory->valid()) {
      listing.unlisted[folder.relativePath] = errorText(errno);
      continue;
    }
    std::vector<std::pair<std::string, unsigned char>> entries;
    if (!readEntries(directory->get(), entries)) listing.unlisted[folder.relativePath] = errorText(errno);
    const std::string prefix = folder.relativePath.empty() ? std::string() : folder.relativePath + "/";
    for (auto& [name, type] : entries) {
      if (ignoredNames.count(name)) continue;
      const bool indexable = isIndexableFileName(name);
      // A name of another kind that is not a folder needs no look.
      if (type != DT_DIR && type != DT_UNKNOWN && !(type == DT_REG && indexable)) continue;
      struct stat info;
      if (::fstatat(directory->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone since the folder was read: nothing to list. Anything else leaves the folder not wholly listed.
        if (errno != ENOENT) listing.unlisted[folder.relativePath] = errorText(errno);
        continue;
      }
      if (S_ISDIR(info.st_mode)) {
        pending.push_back({prefix + name, directory, name});
      } else if (S_ISREG(info.st_mode) && indexable) {
        listing.files[prefix + name] = {static_cast<uint64_t>(info.st_size),
                                        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
      }
    }
  }
  return listing;
}

}  // namespace pellan
