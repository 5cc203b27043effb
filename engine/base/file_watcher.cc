/*
 * Reports changes in one directory to a callback, each with a path and a short reason text. Start
 * checks the directory, registers a watch and sets the watcher going; from then on Impl receives
 * the events on the watcher's thread, asks the optional filter and calls back. Stop ends that
 * thread before the watch is removed, and the destructor calls it, so the callbacks outlive their
 * last use. Start and Stop take the same mutex and may alternate.
 */
#include "base/file_watcher.h"

#include <exception>
#include <system_error>
#include <utility>

#include "base/inotify_watcher.h"

namespace borvik {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMissedActionsReason = "filesystem directory event (efsw: missed actions)";

const char* ActionWord(FileAction action) {
  switch (action) {
    case FileAction::kAdd:
      return "add";
    case FileAction::kDelete:
      return "delete";
    case FileAction::kModified:
      return "modified";
    case FileAction::kMoved:
      return "moved";
  }
  return "unknown";
}

}  // namespace

class FilesystemWatcher::Impl : public FileWatchListener {
 public:
  explicit Impl(FilesystemWatcher* owner) : owner(owner) {}

  void handleFileAction(WatchId id, const std::string& directory, const std::string& file_name, FileAction action,
                        std::string old_file_name) override {
    const fs::path dir(directory);
    Dispatch(file_name.empty() ? dir : dir / file_name, action);
    // A rename yields two reports: for "a" becoming "b", first "b" as moved, then "a" as deleted.
    // Each is guarded and filtered separately, so a failure in the first does not lose the second.
    if (action == FileAction::kMoved && !old_file_name.empty()) Dispatch(dir / old_file_name, FileAction::kDelete);
  }

  void handleMissedFileActions(WatchId id, const std::string& directory) override {
    Guarded([&] {
      const fs::path dir(directory);
      // The lost events name no files, so the filter is asked about the directory itself, and a
      // filter that rejects it silences this report too.
      if (owner->filter_ && !owner->filter_(dir)) return;
      if (owner->on_change_) owner->on_change_(dir, kMissedActionsReason);
    });
  }

  // Not owned; the FilesystemWatcher owns this object and so outlives it.
  FilesystemWatcher* owner;
  InotifyWatcher watcher;
  WatchId watch_id = 0;

 private:
  void Dispatch(const fs::path& path, FileAction action) {
    Guarded([&] {
      if (owner->filter_ && !owner->filter_(path)) return;
      // Tested now rather than when the event happened, so a deleted directory reads as a plain event.
      std::error_code ec;
      std::string reason =
          fs::is_directory(path, ec) ? "filesystem directory event (efsw: " : "filesystem event (efsw: ";
      reason += ActionWord(action);
      reason += ")";
      if (owner->on_change_) owner->on_change_(path, reason);
    });
  }

  // An exception escaping the watcher's thread would end the process; a failing callback costs one report.
  template <typename Body>
  void Guarded(Body&& body) {
    try {
      body();
    } catch (const std::exception& e) {
      if (owner->logger_) owner->logger_->warn("Filesystem watcher callback failed: {}", e.what());
    } catch (...) {
      if (owner->logger_) owner->logger_->warn("Filesystem watcher callback failed: {}", "unknown exception");
    }
  }
};

FilesystemWatcher::FilesystemWatcher(fs::path directory, ChangeCallback on_change,
                                     std::shared_ptr<spdlog::logger> logger, PathFilter filter)
    : directory_(std::move(directory)),
      on_change_(std::move(on_change)),
      logger_(std::move(logger)),
      filter_(std::move(filter)),
      impl_(std::make_unique<Impl>(this)) {}

FilesystemWatcher::~FilesystemWatcher() { Stop(); }

bool FilesystemWatcher::Start() {
  std::lock_guard<std::mutex> lock(lifecycle_mutex_);
  if (running_) return true;

  std::error_code ec;
  const fs::file_status status = fs::status(directory_, ec);
  if (ec || !fs::is_directory(status)) {
    if (logger_) logger_->warn("Failed to watch directory: {}", directory_.string());
    return false;
  }

  impl_->watch_id = impl_->watcher.AddWatch(directory_.string(), impl_.get());
  // A negative id means failure. running_ is still false then, so Start can be tried again.
  if (impl_->watch_id < 0) {
    if (logger_) {
      logger_->warn("Failed to watch directory '{}': {}", directory_.string(), impl_->watcher.last_error());
    }
    return false;
  }

  impl_->watcher.Watch();
  running_ = true;
  return true;
}

void FilesystemWatcher::Stop() {
  std::lock_guard<std::mutex> lock(lifecycle_mutex_);
  // Only the call that finds running_ true removes the watch, so a repeated Stop or one after a
  // failed Start leaves it alone.
  const bool was_running = running_.exchange(false);
  // Joining first cuts short whatever the thread was delivering, instead of waiting for it to finish.
  impl_->watcher.Stop();
  if (was_running && impl_->watch_id > 0) {
    impl_->watcher.RemoveWatch(impl_->watch_id);
    impl_->watch_id = 0;
  }
}

}  // namespace borvik
