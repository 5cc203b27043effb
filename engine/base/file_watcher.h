#pragma once

#include <spdlog/logger.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace borvik {

// Watches one directory tree and reports each change as a call of `on_change` with the changed path and a short
// reason text, e.g. "filesystem event (efsw: add)". Callbacks run on the watcher's own thread; they must not
// stop or destroy the watcher.
class FilesystemWatcher {
 public:
  using ChangeCallback = std::function<void(const std::filesystem::path& path, const std::string& reason)>;
  // Only paths for which it returns true are reported.
  using PathFilter = std::function<bool(const std::filesystem::path& path)>;

  // Nothing is watched until `Start()`. `on_change`, `logger` and `filter` may each be empty.
  FilesystemWatcher(std::filesystem::path directory, ChangeCallback on_change, std::shared_ptr<spdlog::logger> logger,
                    PathFilter filter);
  ~FilesystemWatcher();
  FilesystemWatcher(const FilesystemWatcher&) = delete;
  FilesystemWatcher& operator=(const FilesystemWatcher&) = delete;

  // True when watching (also when it already was); false, with a warning logged, when the directory cannot be
  // watched. May be called again after a failure or after `Stop()`.
  bool Start();
  // Ends the watch and joins the watcher's thread: once it returns, `on_change` and `filter` are not called
  // again until the next `Start()`.
  void Stop();

 private:
  class Impl;

  std::filesystem::path directory_;
  ChangeCallback on_change_;
  std::shared_ptr<spdlog::logger> logger_;
  PathFilter filter_;
  std::atomic<bool> running_{false};
  // Serialises `Start()` and `Stop()`, so that two starts cannot both add a watch.
  std::mutex lifecycle_mutex_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace borvik
