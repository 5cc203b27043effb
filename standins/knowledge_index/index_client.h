#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "chunk_index.h"
#include "folder_files.h"
#include "folder_listing.h"
#include "index_key.h"

namespace pellan {

struct IndexStatus {
  bool running = false;
  bool updating = false;
  bool scanning = false;
  bool processing = false;
  int64_t pendingCount = 0;
  int64_t indexedFileCount = 0;
  int64_t indexedChunkCount = 0;
  // Files that could not be read, and folders that could not be listed (one each: what they hold is unknown).
  int64_t failedFileCount = 0;
};

// Where the status went and why: the reason ("scan", "index", "ready", "added", "changed", "deleted", "rescan",
// "stopped") and the relative path of the file concerned, if one is.
using IndexStatusSink = std::function<void(const IndexStatus& status, const std::string& reason,
                                           const std::string& path)>;

// What the library could not do that no status code reports, for its warning log; called on the indexing thread.
using IndexWarningSink = std::function<void(const std::string& warning)>;

// Where the test hooks act as another program could, on the indexing thread; each gets the working folder's
// descriptor.
struct IndexClientHooks {
  // Once a whole-folder scan has listed the folder, before it reads a file.
  std::function<void(int folderFd)> scanListed;
  // Right before a listing opens a folder (its relative path; "" for the working folder).
  BeforeListingHook beforeListing;
};

// What a client is given besides its folder.
struct IndexClientSettings {
  // Proves the stored index is one this library wrote here; without it the index stays in memory, and
  // `keyUnusable` says why.
  std::shared_ptr<const IndexKey> key;
  std::string keyUnusable;
  // The inotify watches the folder may take.
  size_t largestWatchCount = 1;
  // While some folder has no watch, the folder is listed again this often (or twenty times as long as its last
  // listing took, if that is longer).
  std::chrono::milliseconds unwatchedRescanInterval{60000};
};

class FolderWatch;

struct SearchAnswer {
  std::vector<SearchHit> hits;
  IndexStatus status;
};

// The index of one folder: a thread of its own scans the folder (symbolic links are never followed, entries whose
// name is ignored are skipped at any depth), reads what changed since the index stored in the folder's ".pellan"
// directory, and then follows the folder's changes until stopped. Status changes go to the sink from that thread.
// The folder may come from anyone: each file is read through openRegularFileBelow, so one that became a link or
// a special file after it was listed is not read, and the stored index is taken only when it is one this library
// wrote (index_file.h). Another program may change it while it is listed: a folder that cannot be listed (gone or
// moved since its parent was listed, refused by its permissions) costs only what lies below it, which keeps what
// the index held until the folder is listed again or the watcher reports it gone. However the folder is made, it
// costs in proportion to its entries: entries whose path is longer than the system can name are left out (and
// counted in a warning), and past the share of inotify watches the folder may take, its changes are found by
// listing it again from time to time.
class IndexClient {
 public:
  IndexClient(std::filesystem::path folder, std::set<std::string> ignoredNames, IndexStatusSink sink,
              IndexWarningSink warn, IndexClientSettings settings, IndexClientHooks hooks = {});
  ~IndexClient();
  IndexClient(const IndexClient&) = delete;
  IndexClient& operator=(const IndexClient&) = delete;

  // Starts the thread; does nothing while it runs. False, with the reason, when the folder cannot be watched.
  bool start(std::string* error);
  // Ends the thread and the watch; the index stays and a later start picks it up.
  void stop();

  IndexStatus status() const;
  SearchAnswer search(std::string_view query, size_t limit, std::string_view pathPrefix) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  // From the watch's thread.
  void queueChange(std::string relativePath);
  void queueRescan();

  void run();
  void indexWholeFolder(const char* reason);
  // Applies a batch of changed paths; paths that cannot touch the index are dropped first, and a batch left
  // empty sends no status.
  void applyChanges(std::vector<std::string> paths);
  // A file of an indexed kind, a folder, or a name the index holds files or unlisted folders below (a folder
  // that went away).
  bool mayConcernIndex(const std::string& relativePath) const;
  // Brings the index in line with the listing of `relativeFolder` ("" for the whole folder): files no longer
  // there leave it, except below a folder that could not be listed, whose files are kept as they were; the paths
  // that were added, changed or removed, with their reasons.
  std::vector<std::pair<std::string, std::string>> reconcile(const std::string& relativeFolder,
                                                             const FolderListing& listing, bool reportProgress);
  // Lists below the folder, watching what it lists; says in the warning log, once a start, what it left out and
  // whether some folder has no watch.
  FolderListing listFiles(const std::string& relativeFolder);
  // Takes the stored index's files into the empty index, each only if its file can still have given its text;
  // true when what is stored must be replaced even if nothing changes (it is not an index this library wrote).
  bool loadStoredIndex(const FolderListing& listing);
  // The folder's index directory; why the index stays in memory only goes to the warning log when it changes.
  UniqueFd openStorage(bool create);
  // Says in the warning log which folders a listing could not list and what of them the index keeps.
  void warnUnlisted(const FolderListing& listing);
  // Forgets the unlisted folders at or below `relativePath` (the index lock held).
  void forgetUnlistedAtOrBelow(const std::string& relativePath);
  bool isIgnoredPath(const std::string& relativePath) const;
  // Reads the file again (one that cannot be opened is kept as failed with its `listed` stamp); false when it is
  // not a regular file of the folder any more, which then leaves the index.
  bool updateFile(const std::string& relativePath, const FileStamp& listed);
  void saveIndex();
  void publish(const std::string& reason, const std::string& path);
  template <typename Change>
  void changeStatus(Change change);

  const std::filesystem::path folder_;
  const std::set<std::string> ignoredNames_;
  const IndexStatusSink sink_;
  const IndexWarningSink warn_;
  const IndexClientSettings settings_;
  const IndexClientHooks hooks_;
  // The longest relative path the system can name inside the folder.
  const size_t longestPath_;
  UniqueFd folderFd_;  // while the thread runs

  mutable std::shared_mutex indexMutex_;
  ChunkIndex index_;
  // The folders the last listings could not list: each counts as one failed file until it is listed or goes.
  std::set<std::string> unlistedFolders_;
  bool storedIndexLoaded_ = false;
  std::string storageWarning_;  // why the index was last kept in memory only; empty once it is stored again
  // Since the last start (the indexing thread's own): whether entries were left out for their path's length,
  // whether some folder has no watch, and whether each was said.
  bool tooLongWarned_ = false;
  bool unwatched_ = false;
  bool unwatchedWarned_ = false;
  std::chrono::steady_clock::time_point nextRescan_;

  mutable std::mutex statusMutex_;
  IndexStatus status_;

  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<std::string> changedPaths_;
  bool rescanRequested_ = false;
  bool stopRequested_ = false;

  std::mutex lifeMutex_;
  std::unique_ptr<FolderWatch> watch_;
  std::thread thread_;
};

}  // namespace pellan
