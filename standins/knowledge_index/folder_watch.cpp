/*
 * Turns the kernel's inotify events into paths relative to the working folder and hands them to
 * the owner's callbacks. start() watches the working folder and starts the reader thread; folders
 * that a listing then reports through folderOpened() get a watch and a place in folders_, a tree
 * linked by watch numbers and names. The reader thread climbs that tree to turn an event's watch
 * into a path, and prunes it when folders go. Both sides share the tree under mutex_, so the
 * private helpers that touch it expect the lock to be held.
 */
#include "folder_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace pellan {

namespace {

constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
// Where the user's limit cannot be read, the kernel's smallest default.
constexpr size_t kAssumedUserWatches = 8192;
constexpr size_t kWatchShareDivisor = 8;

// The entry under /proc leads to the open folder itself, so a watch added through it reaches that
// folder even if its name has meanwhile been given to another.
std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

// A limit of 65536 gives 8192 watches; an unreadable or zero limit counts as 8192 and gives 1024.
// A limit below 8 would divide to 0, so the result is raised to 1.
size_t defaultWatchShare() {
  size_t limit = 0;
  std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
  if (!(in >> limit) || limit == 0) limit = kAssumedUserWatches;
  return std::max<size_t>(1, limit / kWatchShareDivisor);
}

// The share is at least 1 because the working folder's own watch counts towards it: a share of 3
// leaves two sub-folders.
FolderWatch::FolderWatch(std::string folder, size_t largestWatchCount, Events events)
    : folder_(std::move(folder)),
      largestWatchCount_(std::max<size_t>(1, largestWatchCount)),
      events_(std::move(events)) {}

FolderWatch::~FolderWatch() {
  // The flag is set before the wake-up write, so the reader finds it set once poll returns; the
  // join then keeps the members alive until the thread has left them.
  stopping_ = true;
  if (wake_.valid()) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
}

bool FolderWatch::start(int folderFd, std::string* error) {
  inotify_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  wake_ = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!inotify_.valid() || !wake_.valid()) {
    if (error) *error = std::string("inotify: ") + std::strerror(errno);
    return false;
  }
  rootWatch_ = addWatch(folderFd, "", error);
  if (rootWatch_ < 0) return false;
  {
    // The root must be in folders_ before any listing, since folderOpened() places a sub-folder
    // only below a parent found there.
    std::lock_guard lock(mutex_);
    folders_[rootWatch_] = WatchedFolder{};
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

int FolderWatch::addWatch(int folderDescriptor, std::string_view relativePath, std::string* error) {
  int wd = ::inotify_add_watch(inotify_.get(), descriptorPath(folderDescriptor).c_str(), kWatchMask);
  if (wd < 0 && errno == ENOENT) {
    // Without /proc the folder is named by its path, its last component not followed.
    std::string path = folder_;
    if (!relativePath.empty()) path.append(1, '/').append(relativePath);
    wd = ::inotify_add_watch(inotify_.get(), path.c_str(), kWatchMask | IN_DONT_FOLLOW);
  }
  if (wd < 0 && error) {
    *error = errno == ENOSPC ? "the user's inotify watches are used up (fs.inotify.max_user_watches)"
                             : std::string("inotify: ") + std::strerror(errno);
  }
  return wd;
}

int FolderWatch::folderOpened(int folderDescriptor, int parent, std::string_view relativePath) {
  if (relativePath.empty()) return rootWatch_;
  std::lock_guard lock(mutex_);
  const size_t slash = relativePath.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1);
  // A listing that begins below the working folder has no parent to name, so it is looked up by
  // path: for "a/b" the parent is the watch of "a", for "a" the root.
  if (parent == kUnknownParent) {
    parent = watchAt(slash == std::string_view::npos ? std::string_view() : relativePath.substr(0, slash));
  }
  // Below a folder without a watch nothing can be placed: that folder's refusal has been counted.
  auto above = folders_.find(parent);
  if (above == folders_.end()) return kNotWatched;
  const auto beyondShare = [&] {
    refuse("the folder has more sub-folders than the " + std::to_string(largestWatchCount_) +
           " inotify watches it may take");
    return kNotWatched;
  };
  // Listing a folder again adds no watch, because inotify answers the same number for a folder it
  // already watches; so a known name may pass even when the share is full.
  const bool known = above->second.children.count(name) > 0;
  if (!known && folders_.size() >= largestWatchCount_) return beyondShare();
  std::string error;
  const int wd = addWatch(folderDescriptor, relativePath, &error);
  if (wd < 0) {
    refuse(error);
    return kNotWatched;
  }
  if (!folders_.count(wd) && folders_.size() >= largestWatchCount_) {
    // The name held another folder before: the new one is one watch more than the share allows.
    ::inotify_rm_watch(inotify_.get(), wd);
    return beyondShare();
  }
  attach(wd, parent, name);
  return wd;
}

void FolderWatch::refuse(std::string why) {
  lastRefusal_ = std::move(why);
  ++refusals_;
}

std::string FolderWatch::lastRefusal() const {
  std::lock_guard lock(mutex_);
  return lastRefusal_;
}

int FolderWatch::watchAt(std::string_view relativePath) const {
  int wd = rootWatch_;
  while (!relativePath.empty()) {
    const size_t slash = relativePath.find('/');
    const std::string_view name = relativePath.substr(0, slash);
    auto folder = folders_.find(wd);
    if (folder == folders_.end()) return kUnknownParent;
    auto child = folder->second.children.find(name);
    if (child == folder->second.children.end()) return kUnknownParent;
    wd = child->second;
    relativePath = slash == std::string_view::npos ? std::string_view() : relativePath.substr(slash + 1);
  }
  return wd;
}

// Climbs from the folder to the root, collecting names innermost first, and joins them in reverse.
// The answer is empty both for the root and for a chain that does not reach it, so callers must
// tell the two apart by the watch number.
std::string FolderWatch::pathOf(int wd) const {
  std::vector<const std::string*> names;
  size_t length = 0;
  // Bounded by the number of watches, so a tangle can never loop.
  for (size_t steps = 0; wd != rootWatch_ && steps <= folders_.size(); ++steps) {
    auto folder = folders_.find(wd);
    if (folder == folders_.end()) return {};
    names.push_back(&folder->second.name);
    length += folder->second.name.size() + 1;
    wd = folder->second.parent;
  }
  if (wd != rootWatch_) return {};
  std::string path;
  path.reserve(length);
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!path.empty()) path += '/';
    path += **name;
  }
  return path;
}

void FolderWatch::attach(int wd, int parent, std::string_view name) {
  auto [folder, added] = folders_.try_emplace(wd);
  // A folder keeps its watch number when it is renamed, so the entry under its old parent and name
  // is removed before the new one is written.
  if (!added && (folder->second.parent != parent || folder->second.name != name)) detach(wd);
  folder->second.parent = parent;
  folder->second.name = std::string(name);
  folders_[parent].children[folder->second.name] = wd;
}

void FolderWatch::detach(int wd) {
  auto folder = folders_.find(wd);
  if (folder == folders_.end()) return;
  auto parent = folders_.find(folder->second.parent);
  if (parent == folders_.end()) return;
  auto child = parent->second.children.find(folder->second.name);
  // The name may already belong to a newer folder's watch; only an entry that still points to this
  // one is removed.
  if (child != parent->second.children.end() && child->second == wd) parent->second.children.erase(child);
}

void FolderWatch::unwatchTree(int top) {
  std::vector<int> pending{top};
  detach(top);
  while (!pending.empty()) {
    const int wd = pending.back();
    pending.pop_back();
    auto folder = folders_.find(wd);
    if (folder == folders_.end()) continue;
    // The children are queued before the entry that names them is erased. A removed watch still
    // sends IN_IGNORED later, which then finds no entry.
    for (const auto& [name, child] : folder->second.children) pending.push_back(child);
    ::inotify_rm_watch(inotify_.get(), wd);
    folders_.erase(folder);
  }
}

void FolderWatch::handleEvent(int wd, uint32_t mask, std::string_view name, std::vector<std::string>& changed,
                              bool& missed) {
  if (mask & IN_Q_OVERFLOW) {
    missed = true;
    return;
  }
  if (mask & IN_IGNORED) {
    // The folder went (or its watch was removed): the folders below it have gone before it or go on their own.
    if (wd == rootWatch_) return;
    detach(wd);
    folders_.erase(wd);
    return;
  }
  // An event without a name is about the watched folder itself, and one for an unknown watch can
  // still arrive after its entry was removed; neither gives a path to report.
  if (name.empty() || !folders_.count(wd)) return;
  std::string path = pathOf(wd);
  if (wd != rootWatch_ && path.empty()) return;
  if (!path.empty()) path += '/';
  path += name;
  if ((mask & IN_ISDIR) && (mask & IN_MOVED_FROM)) {
    // A folder moved away keeps its watches, which would report under a path that no longer holds it; where it
    // went, if inside, is listed again and watched anew.
    auto folder = folders_.find(wd);
    auto child = folder->second.children.find(name);
    if (child != folder->second.children.end()) unwatchTree(child->second);
  }
  changed.push_back(std::move(path));
}

void FolderWatch::run() {
  alignas(inotify_event) char buffer[64 * 1024];
  pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
  while (!stopping_) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (stopping_) return;
    std::vector<std::string> changed;
    bool missed = false;
    for (;;) {
      const ssize_t length = ::read(inotify_.get(), buffer, sizeof buffer);
      if (length < 0 && errno == EINTR) continue;
      if (length <= 0) break;
      std::lock_guard lock(mutex_);
      for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
        inotify_event header;
        std::memcpy(&header, buffer + offset, sizeof header);
        const char* name = buffer + offset + sizeof header;
        // The kernel pads the name with zero bytes, so header.len is only an upper bound for its
        // length; the next record still starts after the whole padded field.
        handleEvent(header.wd, header.mask, std::string_view(name, ::strnlen(name, header.len)), changed, missed);
        offset += static_cast<ssize_t>(sizeof header + header.len);
      }
      if (changed.size() >= 4096) break;  // handed over in parts, so a flood is not all held at once
    }
    if (missed && events_.missed) events_.missed();
    for (std::string& path : changed) {
      if (events_.changed) events_.changed(std::move(path));
    }
  }
}

}  // namespace pellan
