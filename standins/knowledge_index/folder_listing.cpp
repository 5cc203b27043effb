#include "folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "document_chunks.h"
#include "folder_files.h"

namespace pellan {

namespace {

std::string errorText(int error) { return std::strerror(error); }

// A folder on the way down from the listing's first folder to the one being listed.
struct OpenLevel {
  dev_t device = 0;
  ino_t inode = 0;
  size_t pathLength = 0;  // of its relative path
  int observed = ListedFolderObserver::kUnknownParent;
  std::vector<std::string> subfolders;  // names still to list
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

bool isFolder(int fd, const OpenLevel& level) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && info.st_dev == level.device && info.st_ino == level.inode;
}

class Lister {
 public:
  Lister(int folderFd, const std::set<std::string>& ignoredNames, const ListingOptions& options)
      : folderFd_(folderFd), ignoredNames_(ignoredNames), options_(options) {}

  FolderListing list(const std::string& relativeFolder) {
    path_ = relativeFolder;
    if (options_.beforeListing) options_.beforeListing(folderFd_, path_);
    current_ = openFolderBelow(folderFd_, path_);
    if (!current_.valid()) {
      listing_.unlisted[path_] = errorText(errno);
      return std::move(listing_);
    }
    enter(ListedFolderObserver::kUnknownParent);
    while (!levels_.empty()) {
      if (levels_.back().subfolders.empty()) {
        leave();
        continue;
      }
      const std::string name = std::move(levels_.back().subfolders.back());
      levels_.back().subfolders.pop_back();
      descend(name);
    }
    return std::move(listing_);
  }

 private:
  // Lists the open folder at path_ and puts it on the way down.
  void enter(int parent) {
    struct stat info;
    if (::fstat(current_.get(), &info) != 0) {
      listing_.unlisted[path_] = errorText(errno);
      return;
    }
    OpenLevel level;
    level.device = info.st_dev;
    level.inode = info.st_ino;
    level.pathLength = path_.size();
    if (options_.observer) level.observed = options_.observer->folderOpened(current_.get(), parent, path_);
    std::vector<std::pair<std::string, unsigned char>> entries;
    if (!readEntries(current_.get(), entries)) listing_.unlisted[path_] = errorText(errno);
    const size_t prefixLength = path_.empty() ? 0 : path_.size() + 1;
    for (auto& [name, type] : entries) {
      if (ignoredNames_.count(name)) continue;
      const bool indexable = isIndexableFileName(name);
      // A name of another kind that is not a folder needs no look.
      if (type != DT_DIR && type != DT_UNKNOWN && !(type == DT_REG && indexable)) continue;
      struct stat entry;
      if (::fstatat(current_.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone since the folder was read: nothing to list. Anything else leaves the folder not wholly listed.
        if (errno != ENOENT) listing_.unlisted[path_] = errorText(errno);
        continue;
      }
      const bool folder = S_ISDIR(entry.st_mode);
      if (!folder && !(S_ISREG(entry.st_mode) && indexable)) continue;
      if (prefixLength + name.size() > options_.longestPath) {
        ++listing_.tooLong;
        continue;
      }
      if (folder) {
        level.subfolders.push_back(std::move(name));
      } else {
        std::string file;
        file.reserve(prefixLength + name.size());
        if (prefixLength) file.append(path_).append(1, '/');
        file.append(name);
        listing_.files[std::move(file)] = {
            static_cast<uint64_t>(entry.st_size),
            static_cast<int64_t>(entry.st_mtim.tv_sec) * 1000000000 + entry.st_mtim.tv_nsec};
      }
    }
    levels_.push_back(std::move(level));
  }

  // Opens the sub-folder `name` of the folder at path_ (the last one on the way down) and lists it.
  void descend(const std::string& name) {
    const int parent = levels_.back().observed;
    const size_t parentLength = path_.size();
    if (!path_.empty()) path_ += '/';
    path_ += name;
    if (options_.beforeListing) options_.beforeListing(folderFd_, path_);
    UniqueFd folder(::openat(current_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
      listing_.unlisted[path_] = errorText(errno);
      path_.resize(parentLength);
      return;
    }
    UniqueFd above = std::exchange(current_, std::move(folder));
    const size_t depth = levels_.size();
    enter(parent);
    if (levels_.size() == depth) {  // not entered: back to the folder above, still open
      current_ = std::move(above);
      path_.resize(parentLength);
    }
  }

  // Done with the last folder on the way down: back up to the one above it, if any.
  void leave() {
    levels_.pop_back();
    if (levels_.empty()) return;
    const OpenLevel& above = levels_.back();
    path_.resize(above.pathLength);
    UniqueFd up(::openat(current_.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!up.valid() || !isFolder(up.get(), above)) {
      // The folder just listed was moved away meanwhile: its parent is found again from the working folder.
      up = openFolderBelow(folderFd_, path_);
      if (up.valid() && !isFolder(up.get(), above)) up.reset();
    }
    current_ = std::move(up);
    if (!current_.valid()) {
      // The folder itself moved or went: its sub-folders not listed yet are unknown, not gone.
      listing_.unlisted[path_] = "it was moved while it was listed";
      levels_.back().subfolders.clear();
    }
  }

  const int folderFd_;
  const std::set<std::string>& ignoredNames_;
  const ListingOptions& options_;
  FolderListing listing_;
  std::string path_;  // of the last folder on the way down
  UniqueFd current_;  // that folder, open
  std::vector<OpenLevel> levels_;
};

}  // namespace

bool isPathAtOrBelow(std::string_view path, std::string_view folder) {
  if (folder.empty()) return true;
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

FolderListing listFolderBelow(int folderFd, const std::string& relativeFolder,
                              const std::set<std::string>& ignoredNames, const ListingOptions& options) {
  return Lister(folderFd, ignoredNames, options).list(relativeFolder);
}

}  // namespace pellan
