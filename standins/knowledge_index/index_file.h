#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "chunk_index.h"
#include "folder_files.h"
#include "index_key.h"

namespace pellan {

// The folder inside a working folder that holds its stored index; never indexed itself.
inline constexpr const char* kIndexDirectoryName = ".pellan";

// The index as stored in the working folder's index directory: every file with its size, modification time and
// chunks. It holds the text of the folder's files, private ones included, so the directory is 0700 and the file
// 0600; both are reached relative to the working folder without following links.

// The index directory, made 0700 when missing and `create` is set; a link or a special file in its place is then
// removed first (it is not what this library made, and holds nothing of the user's; a link's target is never
// touched). An existing directory is made 0700 if it is looser. A regular file in its place may be the user's
// own and is never removed. Without a usable directory (none there, or the user's file, a directory of another
// user, a file system that keeps no modes) the index lives in memory only; `unusable` then says why, unless
// nothing is there and nothing was to be made.
struct IndexDirectory {
  UniqueFd fd;
  std::string unusable;
};
IndexDirectory openIndexDirectory(int folderFd, bool create);

// Writes a new file, ended by the key's digest of all it holds, and renames it over the old one, so a reader sees a
// whole index or the previous one.
bool saveIndexFile(int directoryFd, const std::map<std::string, FileSnapshot>& files, const IndexKey& key,
                   std::string* error);

struct StoredIndex {
  // Something lies under the index file's name.
  bool present = false;
  // Its files, when it is an index this library wrote.
  std::optional<std::map<std::string, FileSnapshot>> files;
};

// The stored index, when it is a regular file of this user with mode 0600, at most `largestBytes` long (a longer
// one holds more than the folder's files can give, so it is not what this library wrote for them), of this
// version, whole and ended by the key's digest of all it holds (an index of an earlier version has none and is
// built again). Nothing beyond `largestBytes` is read, and nothing is parsed before the digest is checked.
StoredIndex loadIndexFile(int directoryFd, uint64_t largestBytes, const IndexKey& key);

// The most bytes the stored index can take besides its files (its first and last lines), and for one file whose
// path has `pathBytes` and whose chunks hold at most `textBytes` of text.
inline constexpr uint64_t kLargestStoredHeader = 128;
uint64_t largestStoredRecord(uint64_t pathBytes, uint64_t textBytes);

}  // namespace pellan
