#pragma once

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

#include "base/inotify_watcher.h"
#include "chunk_index.h"
#include "folder_files.h"

namespace pellan {

struct IndexStatus {
  bool running = false;
  bool updating = false;
  bool scanning = false;
  bool processing = false;
  int64_t pendingCount = 0;
  int64_t indexedFileCount = 0;
  int64_t indexedChunkCount = 0;
  int64_t failedFileCount = 0;
};

// Where the status went and why: the reason ("scan", "index", "ready", "added", "changed", "deleted", "rescan",
// "stopped") and the relative path of the file concerned, if one is.
using IndexStatusSink = std::function<void(const IndexStatus& status, const std::string& reason,
                                           const std::string& path)>;

// Runs on the indexing thread once a whole-folder scan has listed the folder, before it reads a file (the test
// hooks act there as another program could); it gets the working folder's descriptor.
using ScanListedHook = std::function<void(int folderFd)>;

struct SearchAnswer {
  std::vector<SearchHit> hits;
  IndexStatus status;
};

// The index of one folder: a thread of its own scans the folder (symbolic links are never followed, entries whose
// name is ignored are skipped at any depth), reads what changed since the index stored in the folder's ".pellan"
// directory, and then follows the folder's changes until stopped. Status changes go to the sink from that thread.
// The folder may come from anyone: each file is read through openRegularFileBelow, so one that became a link or
// a special file after it was listed is not read, and the stored index is taken only when it is one this library
// wrote (index_file.h).
class IndexClient : private borvik::FileWatchListener {
 public:
  IndexClient(std::filesystem::path folder, std::set<std::string> ignoredNames, IndexStatusSink sink,
              ScanListedHook scanListed = {});
  ~IndexClient() override;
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
  struct FileStamp {
    uint64_t size = 0;
    int64_t mtimeNs = 0;
  };

  void handleFileAction(borvik::WatchId, const std::string& directory, const std::string& fileName,
                        borvik::FileAction action, std::string oldFileName) override;
  void handleMissedFileActions(borvik::WatchId, const std::string& directory) override;

  void run();
  void indexWholeFolder(const char* reason);
  // Applies a batch of changed paths; paths that cannot touch the index are dropped first, and a batch left
  // empty sends no status.
  void applyChanges(std::vector<std::string> paths);
  // A file of an indexed kind, a folder, or a name the index holds files below (a folder that went away).
  bool mayConcernIndex(const std::string& relativePath) const;
  // Brings the index in line with the files found below `relativeFolder` ("" for the whole folder); the paths
  // that were added, changed or removed, with their reasons.
  std::vector<std::pair<std::string, std::string>> reconcile(const std::string& relativeFolder,
                                                             const std::map<std::string, FileStamp>& found,
                                                             bool reportProgress);
  std::map<std::string, FileStamp> listFiles(const std::string& relativeFolder) const;
  // Takes the stored index's files into the empty index, each only if its file can still have given its text;
  // true when what is stored must be replaced even if nothing changes (it is not an index this library wrote).
  bool loadStoredIndex(const std::map<std::string, FileStamp>& found);
  bool isIgnoredPath(const std::string& relativePath) const;
  std::string relativeOf(const std::string& directory, const std::string& name) const;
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
  const ScanListedHook scanListed_;
  UniqueFd folderFd_;  // while the thread runs

  mutable std::shared_mutex indexMutex_;
  ChunkIndex index_;
  bool storedIndexLoaded_ = false;

  mutable std::mutex statusMutex_;
  IndexStatus status_;

  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<std::string> changedPaths_;
  bool rescanRequested_ = false;
  bool stopRequested_ = false;

  std::mutex lifeMutex_;
  std::unique_ptr<borvik::InotifyWatcher> watcher_;
  std::thread thread_;
};

}  // namespace pellan
