#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace borvik {

using WatchId = long;

// What happened to a name inside a watched directory. Values other than these may reach a listener from a
// future backend; listeners treat them as unknown.
enum class FileAction : int {
  kAdd = 1,
  kDelete = 2,
  kModified = 3,
  kMoved = 4,
};

// Negative results of `InotifyWatcher::AddWatch`.
enum WatchError : WatchId {
  kWatchFileNotFound = -1,
  kWatchFileRepeated = -2,
  kWatchFileNotReadable = -4,
  kWatchFailed = -6,
};

// How far a watch reaches.
struct WatchOptions {
  // Only the watched directory's own entries, through one inotify watch: nothing below its subdirectories is
  // reported. The directory's own deletion or move away is reported too, as an entry of its parent directory
  // (`kDelete`, or `kMoved` with the same old and new name, as where it went is unknown); the watch then ends.
  bool direct_entries_only = false;
};

// Receives the changes of a watch, always on the watcher's own thread. A listener must not add or remove
// watches, nor stop the watcher, from inside these calls.
class FileWatchListener {
 public:
  virtual ~FileWatchListener() = default;

  // `directory` is the watched directory or one of its subdirectories (never with a trailing separator);
  // `file_name` the changed entry within it. For `kMoved`, the entry was renamed within `directory` from
  // `old_file_name`.
  virtual void handleFileAction(WatchId watch_id, const std::string& directory, const std::string& file_name,
                                FileAction action, std::string old_file_name) = 0;

  // The kernel dropped events (its queue overflowed); anything below `directory`, the watched directory, may
  // have changed unreported.
  virtual void handleMissedFileActions(WatchId watch_id, const std::string& directory) {}
};

// A recursive directory watcher on Linux inotify. Each watch covers a directory and every subdirectory below it
// (symbolic links are not followed below the watched directory); directories that appear later are watched as
// they appear and scanned, so entries created before their watch existed are reported as added. A rename within
// one directory is reported as moved; a move between directories as a delete and an add; a move out of the tree
// as a delete and a move into it as an add.
class InotifyWatcher {
 public:
  InotifyWatcher();
  // Stops the thread and releases every watch.
  ~InotifyWatcher();
  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

  // Watches `directory` recursively and reports to `listener`, which must outlive the watch. Returns a positive
  // id, or a `WatchError` with `last_error()` describing it.
  WatchId AddWatch(const std::string& directory, FileWatchListener* listener);
  // The same with `options`; the overload above watches recursively.
  WatchId AddWatch(const std::string& directory, FileWatchListener* listener, WatchOptions options);
  // Once it returns, the watch's listener is not called again. Unknown ids are ignored.
  void RemoveWatch(WatchId id);

  // Starts the thread that delivers events; does nothing while it runs.
  void Watch();
  // Ends and joins the thread; events not yet delivered are dropped. `Watch()` may start it again.
  void Stop();

  std::string last_error() const;

 private:
  struct WatchState;
  struct PendingMove;

  void Run();
  // Reads what the watch's descriptor holds, up to a bound; false when more may be left to read.
  bool ReadEvents(WatchState& watch);
  void HandleEvent(WatchState& watch, int wd, uint32_t mask, uint32_t cookie, const std::string& name);
  // The watched directory itself went away (direct-entries watches only).
  void ReportRootGone(WatchState& watch, FileAction action);
  // Reports the moved-away names whose deadline is at or before `now` as deleted.
  void FlushMoves(WatchState& watch, std::chrono::steady_clock::time_point now);
  int PollTimeoutMs(std::chrono::steady_clock::time_point now) const;
  void Wake();

  // Watches `directory` and every directory below it; with `report_entries`, reports each entry found as added.
  void WatchTree(WatchState& watch, const std::string& directory, bool report_entries, bool follow_link);
  void UnwatchTree(WatchState& watch, const std::string& directory);
  void RenameTree(WatchState& watch, const std::string& from, const std::string& to);
  void Report(WatchState& watch, const std::string& directory, const std::string& name, FileAction action,
              const std::string& old_name = {});

  // Lock order: `thread_mutex_` before `mutex_`. `mutex_` guards the watches and is held while listeners run, so
  // that `RemoveWatch` waits out a call in progress.
  mutable std::mutex mutex_;
  std::map<WatchId, std::unique_ptr<WatchState>> watches_;
  // Descriptors of removed watches, closed by the thread once it no longer polls them.
  std::vector<int> retired_fds_;
  WatchId next_id_ = 1;
  std::string last_error_;

  int wake_fd_ = -1;
  std::atomic<bool> stop_requested_{false};
  std::mutex thread_mutex_;
  std::thread thread_;
};

}  // namespace borvik
