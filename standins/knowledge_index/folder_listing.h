#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace pellan {

// A file as a listing found it: one whose size and modification time are both unchanged is not read again.
struct FileStamp {
  uint64_t size = 0;
  int64_t mtimeNs = 0;
};

// What a listing of a folder below the working folder found.
struct FolderListing {
  // The regular files of indexed kinds, by relative path ("/" separators).
  std::map<std::string, FileStamp> files;
  // The folders that could not be listed, or not wholly, with the reason ("" is the working folder itself): what
  // lies below them is unknown, not gone.
  std::map<std::string, std::string> unlisted;
  // The files of indexed kinds and the folders left out because their path is longer than the system can name.
  size_t tooLong = 0;
};

// Runs right before a listing opens a folder, with the working folder's descriptor and the folder's relative path.
using BeforeListingHook = std::function<void(int folderFd, const std::string& relativeFolder)>;

// Told of each folder a listing opens, before its entries are read, so that what changes meanwhile is seen by the
// listing, by a watch of the folder, or by both.
class ListedFolderObserver {
 public:
  static constexpr int kUnknownParent = -1;

  virtual ~ListedFolderObserver() = default;
  // `parent` is what this answered for the folder's parent folder, or kUnknownParent for the listing's first
  // folder; answers what the folder's own sub-folders get as their `parent`.
  virtual int folderOpened(int folderDescriptor, int parent, std::string_view relativePath) = 0;
};

struct ListingOptions {
  // The longest relative path an entry may have: the working folder's own path takes the rest of what the system
  // can name. Longer ones are left out and counted.
  size_t longestPath = std::numeric_limits<size_t>::max();
  ListedFolderObserver* observer = nullptr;
  BeforeListingHook beforeListing;
};

// Lists the files below `relativeFolder` ("" for the whole working folder). Every folder is opened relative to
// its parent without following a link, so nothing outside the working folder is listed; entries whose name is
// ignored are skipped at any depth. A folder that cannot be opened or read (it went away or was replaced after its
// parent was listed, its permissions refuse it, the process has no descriptor left) costs only what lies below
// it: it goes to `unlisted` and the listing goes on with the rest.
// However deep the folder, the listing holds a few descriptors (it keeps only the folder it lists open and goes
// back up through "..", checked to be the folder it came from) and, besides what it found, the names of the
// sub-folders still to list; its work grows with the number of entries.
FolderListing listFolderBelow(int folderFd, const std::string& relativeFolder,
                              const std::set<std::string>& ignoredNames, const ListingOptions& options = {});

// Whether `path` is `folder` or lies below it ("" holds everything).
bool isPathAtOrBelow(std::string_view path, std::string_view folder);

// The last component of a relative path ("/" separators).
inline std::string_view fileNameOf(std::string_view path) { return path.substr(path.rfind('/') + 1); }

}  // namespace pellan
