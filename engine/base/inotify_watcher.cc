#include "base/inotify_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>

namespace borvik {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kEventMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO;
// A direct-entries watch also hears of its own directory going away.
constexpr uint32_t kDirectEventMask = kEventMask | IN_DELETE_SELF | IN_MOVE_SELF;

// The two halves of a rename are queued by one system call, so the second follows the first almost at once;
// a moved-away name with nothing after it for this long has left the tree.
constexpr std::chrono::milliseconds kMovePairingWait(50);

// Reads per wake-up before the lock is let go, so that a flood of events cannot hold off `RemoveWatch`.
constexpr int kMaxReadsPerWake = 16;

std::string WatchErrorText(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string Join(const std::string& directory, const std::string& name) {
  if (name.empty()) return directory;
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

bool IsAtOrBelow(const std::string& path, const std::string& directory) {
  if (path.compare(0, directory.size(), directory) != 0) return false;
  return path.size() == directory.size() || directory.back() == '/' || path[directory.size()] == '/';
}

// Without a trailing separator, so that joined paths come out the same however the caller wrote the directory.
std::string NormalizeRoot(const std::string& directory) {
  std::string root = fs::path(directory).lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

struct InotifyWatcher::PendingMove {
  uint32_t cookie;
  std::string directory;
  std::string name;
  bool is_directory;
  Clock::time_point deadline;
};

struct InotifyWatcher::WatchState {
  WatchId id = 0;
  FileWatchListener* listener = nullptr;
  std::string root;
  bool direct_entries_only = false;
  // The watched directory's own watch descriptor.
  int root_wd = -1;
  // Its deletion or move away has been reported; nothing follows.
  bool root_gone = false;
  int fd = -1;
  // Watch descriptor to the directory it watches, kept current across renames.
  std::unordered_map<int, std::string> directories;
  // Moved-away names waiting for the matching arrival.
  std::vector<PendingMove> pending_moves;
  // The entry whose write was just reported, so that the close ending that write is not reported again.
  std::optional<std::pair<int, std::string>> last_modified;
};

InotifyWatcher::InotifyWatcher() {
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) last_error_ = "eventfd: " + WatchErrorText(errno);
}

InotifyWatcher::~InotifyWatcher() {
  Stop();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, watch] : watches_) close(watch->fd);
  for (int fd : retired_fds_) close(fd);
  if (wake_fd_ >= 0) close(wake_fd_);
}

WatchId InotifyWatcher::AddWatch(const std::string& directory, FileWatchListener* listener) {
  return AddWatch(directory, listener, WatchOptions{});
}

WatchId InotifyWatcher::AddWatch(const std::string& directory, FileWatchListener* listener, WatchOptions options) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (wake_fd_ < 0) return kWatchFailed;  // last_error_ still tells why
  if (listener == nullptr) {
    last_error_ = "no listener given";
    return kWatchFailed;
  }
  const std::string root = NormalizeRoot(directory);
  for (const auto& [id, watch] : watches_) {
    if (watch->root == root) {
      last_error_ = "already watched";
      return kWatchFileRepeated;
    }
  }

  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    last_error_ = "inotify_init1: " + WatchErrorText(errno);
    return kWatchFailed;
  }
  const uint32_t mask = options.direct_entries_only ? kDirectEventMask : kEventMask;
  const int wd = inotify_add_watch(fd, root.c_str(), mask | IN_ONLYDIR);
  if (wd < 0) {
    const int err = errno;
    close(fd);
    last_error_ = err == ENOSPC ? "inotify watch limit reached (fs.inotify.max_user_watches)" : WatchErrorText(err);
    if (err == ENOENT || err == ENOTDIR) return kWatchFileNotFound;
    if (err == EACCES) return kWatchFileNotReadable;
    return kWatchFailed;
  }

  auto watch = std::make_unique<WatchState>();
  watch->id = next_id_++;
  watch->listener = listener;
  watch->root = root;
  watch->direct_entries_only = options.direct_entries_only;
  watch->root_wd = wd;
  watch->fd = fd;
  watch->directories[wd] = root;
  if (!watch->direct_entries_only) WatchTree(*watch, root, /*report_entries=*/false, /*follow_link=*/true);
  const WatchId id = watch->id;
  watches_.emplace(id, std::move(watch));
  Wake();
  return id;
}

void InotifyWatcher::RemoveWatch(WatchId id) {
  std::lock_guard<std::mutex> thread_lock(thread_mutex_);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = watches_.find(id);
  if (it == watches_.end()) return;
  if (thread_.joinable()) {
    // The thread may be polling this descriptor right now; it closes it once it has rebuilt its poll set.
    retired_fds_.push_back(it->second->fd);
    Wake();
  } else {
    close(it->second->fd);
  }
  watches_.erase(it);
}

void InotifyWatcher::Watch() {
  std::lock_guard<std::mutex> lock(thread_mutex_);
  if (thread_.joinable() || wake_fd_ < 0) return;
  stop_requested_ = false;
  thread_ = std::thread([this] { Run(); });
}

void InotifyWatcher::Stop() {
  std::lock_guard<std::mutex> lock(thread_mutex_);
  if (!thread_.joinable()) return;
  stop_requested_ = true;
  Wake();
  thread_.join();
  stop_requested_ = false;

  std::lock_guard<std::mutex> watches_lock(mutex_);
  for (int fd : retired_fds_) close(fd);
  retired_fds_.clear();
  // A half-seen rename cannot be completed after a pause; the events that follow start afresh.
  for (auto& [id, watch] : watches_) {
    watch->pending_moves.clear();
    watch->last_modified.reset();
  }
}

std::string InotifyWatcher::last_error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_error_;
}

void InotifyWatcher::Wake() {
  if (wake_fd_ < 0) return;
  const uint64_t one = 1;
  // A full counter (EAGAIN) already wakes the thread.
  [[maybe_unused]] ssize_t written = write(wake_fd_, &one, sizeof one);
}

void InotifyWatcher::Run() {
  std::vector<pollfd> fds;
  std::vector<WatchId> ids;
  while (!stop_requested_) {
    int timeout_ms;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int fd : retired_fds_) close(fd);
      retired_fds_.clear();
      fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
      ids.assign(1, 0);
      for (const auto& [id, watch] : watches_) {
        fds.push_back(pollfd{watch->fd, POLLIN, 0});
        ids.push_back(id);
      }
      timeout_ms = PollTimeoutMs(Clock::now());
    }

    const int ready = poll(fds.data(), fds.size(), timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] ssize_t got = read(wake_fd_, &count, sizeof count);
    }
    if (stop_requested_) return;

    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 1; i < fds.size() && !stop_requested_; ++i) {
      auto it = watches_.find(ids[i]);
      if (it == watches_.end()) continue;
      WatchState& watch = *it->second;
      const bool drained = (fds[i].revents & POLLIN) == 0 || ReadEvents(watch);
      // A move's arrival may still sit unread behind a bounded read, so moves wait until the queue is empty.
      if (drained) FlushMoves(watch, Clock::now());
    }
  }
}

int InotifyWatcher::PollTimeoutMs(Clock::time_point now) const {
  std::optional<Clock::time_point> first;
  for (const auto& [id, watch] : watches_) {
    for (const PendingMove& move : watch->pending_moves) {
      if (!first || move.deadline < *first) first = move.deadline;
    }
  }
  if (!first) return -1;
  if (*first <= now) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*first - now).count());
}

bool InotifyWatcher::ReadEvents(WatchState& watch) {
  alignas(inotify_event) char buffer[64 * 1024];
  for (int reads = 0; reads < kMaxReadsPerWake; ++reads) {
    if (stop_requested_) return false;
    const ssize_t length = read(watch.fd, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return true;
    for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
      inotify_event header;
      std::memcpy(&header, buffer + offset, sizeof header);
      const char* name = buffer + offset + sizeof header;
      HandleEvent(watch, header.wd, header.mask, header.cookie, std::string(name, strnlen(name, header.len)));
      offset += sizeof header + header.len;
    }
  }
  return false;
}

void InotifyWatcher::HandleEvent(WatchState& watch, int wd, uint32_t mask, uint32_t cookie, const std::string& name) {
  if (stop_requested_) return;
  if (watch.root_gone) return;
  if (mask & IN_IGNORED) {
    watch.directories.erase(wd);
    return;
  }
  if (wd == watch.root_wd && (mask & (IN_DELETE_SELF | IN_MOVE_SELF))) {
    FlushMoves(watch, Clock::time_point::max());
    ReportRootGone(watch, (mask & IN_DELETE_SELF) ? FileAction::kDelete : FileAction::kMoved);
    return;
  }
  // Both halves of a rename are queued by one call, one right after the other, so anything else arriving
  // first means the moved name left the tree. Settling it now also drops the writes that follow inside a
  // directory moved away, which its watch would report under the old path.
  const bool completes_move =
      (mask & IN_MOVED_TO) && std::any_of(watch.pending_moves.begin(), watch.pending_moves.end(),
                                          [cookie](const PendingMove& move) { return move.cookie == cookie; });
  if (!completes_move) FlushMoves(watch, Clock::time_point::max());

  if (mask & IN_Q_OVERFLOW) {
    watch.last_modified.reset();
    watch.listener->handleMissedFileActions(watch.id, watch.root);
    // Directories created during the gap have no watch yet; adding one again to a watched directory is harmless.
    if (!watch.direct_entries_only) WatchTree(watch, watch.root, /*report_entries=*/false, /*follow_link=*/true);
    return;
  }
  auto found = watch.directories.find(wd);
  if (found == watch.directories.end()) return;
  const std::string directory = found->second;  // a copy: handling may rewrite the map
  const bool is_directory = (mask & IN_ISDIR) != 0;

  if (mask & IN_CLOSE_WRITE) {
    const bool reported =
        watch.last_modified && watch.last_modified->first == wd && watch.last_modified->second == name;
    watch.last_modified.reset();
    if (!reported) Report(watch, directory, name, FileAction::kModified);
    return;
  }
  watch.last_modified.reset();
  if (mask & IN_MODIFY) {
    Report(watch, directory, name, FileAction::kModified);
    watch.last_modified.emplace(wd, name);
  } else if (mask & IN_CREATE) {
    Report(watch, directory, name, FileAction::kAdd);
    if (is_directory && !watch.direct_entries_only) WatchTree(watch, Join(directory, name), /*report_entries=*/true, /*follow_link=*/false);
  } else if (mask & IN_DELETE) {
    // The directory's own watch ends with an IN_IGNORED of its own.
    Report(watch, directory, name, FileAction::kDelete);
  } else if (mask & IN_MOVED_FROM) {
    watch.pending_moves.push_back(PendingMove{cookie, directory, name, is_directory, Clock::now() + kMovePairingWait});
  } else if (mask & IN_MOVED_TO) {
    auto from = std::find_if(watch.pending_moves.begin(), watch.pending_moves.end(),
                             [cookie](const PendingMove& move) { return move.cookie == cookie; });
    if (from == watch.pending_moves.end()) {
      Report(watch, directory, name, FileAction::kAdd);
      if (is_directory && !watch.direct_entries_only) WatchTree(watch, Join(directory, name), /*report_entries=*/true, /*follow_link=*/false);
      return;
    }
    const PendingMove move = *from;
    watch.pending_moves.erase(from);
    // A moved directory keeps its watches (they follow the inode); only their paths change.
    if (is_directory) RenameTree(watch, Join(move.directory, move.name), Join(directory, name));
    if (move.directory == directory) {
      Report(watch, directory, name, FileAction::kMoved, move.name);
    } else {
      Report(watch, move.directory, move.name, FileAction::kDelete);
      Report(watch, directory, name, FileAction::kAdd);
    }
  }
}

void InotifyWatcher::ReportRootGone(WatchState& watch, FileAction action) {
  watch.root_gone = true;
  watch.last_modified.reset();
  // A moved directory's watch would follow it to its new place; a deleted one has already ended.
  if (action == FileAction::kMoved) inotify_rm_watch(watch.fd, watch.root_wd);
  const fs::path root(watch.root);
  const std::string parent = root.has_parent_path() ? root.parent_path().string() : std::string();
  const std::string name = root.filename().string();
  Report(watch, parent, name, action, action == FileAction::kMoved ? name : std::string());
}

void InotifyWatcher::FlushMoves(WatchState& watch, Clock::time_point now) {
  auto& pending = watch.pending_moves;
  while (!pending.empty() && !stop_requested_) {
    auto expired =
        std::find_if(pending.begin(), pending.end(), [now](const PendingMove& move) { return move.deadline <= now; });
    if (expired == pending.end()) return;
    const PendingMove move = *expired;
    pending.erase(expired);
    // Moved out of the tree: its watches would go on reporting under a path that no longer holds it.
    if (move.is_directory) UnwatchTree(watch, Join(move.directory, move.name));
    Report(watch, move.directory, move.name, FileAction::kDelete);
  }
}

void InotifyWatcher::WatchTree(WatchState& watch, const std::string& directory, bool report_entries, bool follow_link) {
  std::vector<std::string> stack{directory};
  bool top = true;
  while (!stack.empty() && !stop_requested_) {
    const std::string current = std::move(stack.back());
    stack.pop_back();
    uint32_t mask = kEventMask | IN_ONLYDIR;
    if (!(top && follow_link)) mask |= IN_DONT_FOLLOW;
    top = false;
    // Watch before listing, so that what appears meanwhile is seen by the listing, the watch, or both.
    const int wd = inotify_add_watch(watch.fd, current.c_str(), mask);
    if (wd < 0) continue;
    watch.directories[wd] = current;

    std::error_code ec;
    fs::directory_iterator it(current, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code type_ec;
      const bool is_directory = it->symlink_status(type_ec).type() == fs::file_type::directory;
      if (report_entries) Report(watch, current, name, FileAction::kAdd);
      if (is_directory) stack.push_back(Join(current, name));
    }
  }
}

void InotifyWatcher::UnwatchTree(WatchState& watch, const std::string& directory) {
  for (auto it = watch.directories.begin(); it != watch.directories.end();) {
    if (IsAtOrBelow(it->second, directory)) {
      inotify_rm_watch(watch.fd, it->first);
      it = watch.directories.erase(it);
    } else {
      ++it;
    }
  }
}

void InotifyWatcher::RenameTree(WatchState& watch, const std::string& from, const std::string& to) {
  for (auto& [wd, path] : watch.directories) {
    if (IsAtOrBelow(path, from)) path = to + path.substr(from.size());
  }
}

void InotifyWatcher::Report(WatchState& watch, const std::string& directory, const std::string& name, FileAction action,
                            const std::string& old_name) {
  if (stop_requested_) return;
  watch.listener->handleFileAction(watch.id, directory, name, action, old_name);
}

}  // namespace borvik
