#pragma once

#include <cstdint>
#include <functional>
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
};

// Runs right before a listing opens a folder, with the working folder's descriptor and the folder's relative path.
using BeforeListingHook = std::function<void(int folderFd, const std::string& relativeFolder)>;

// Lists the files below `relativeFolder` ("" for the whole working folder). Every folder is opened relative to
// its parent without following a link, so nothing outside the working folder is listed; entries whose name is
// ignored are skipped at any depth. A folder that cannot be opened or read (it went away or was replaced after its
// parent was listed, its permissions refuse it, the process has no descriptor left) costs only what lies below
// it: it goes to `unlisted` and the listing goes on with the rest.
FolderListing listFolderBelow(int folderFd, const std::string& relativeFolder,
                              const std::set<std::string>& ignoredNames,
                              const BeforeListingHook& beforeListing = {});

// Whether `path` is `folder` or lies below it ("" holds everything).
bool isPathAtOrBelow(std::string_view path, std::string_view folder);

}  // namespace pellan
