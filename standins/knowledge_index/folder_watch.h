#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "folder_files.h"
#include "folder_listing.h"

namespace pellan {

// Follows the changes below a working folder through one inotify instance of its own: the working folder and
// each folder a listing opens get a watch, up to `largestWatchCount` in all, so that one case folder of many
// folders cannot take the watches every other program of the user needs. A folder beyond that share, or one the
// system refuses a watch, is refused (`refusals` counts them) and its changes go unheard: the owner finds them by
// listing again. A watch is added through the folder's open descriptor, so it is the folder the listing saw, and
// each watched folder is known by its parent's watch and its name, so what the watches take grows with the number
// of folders, not with their depth.
class FolderWatch final : public ListedFolderObserver {
 public:
  static constexpr int kNotWatched = -2;

  struct Events {
    // A name changed in a watched folder: its path relative to the working folder. On the watch's thread.
    std::function<void(std::string relativePath)> changed;
    // The kernel dropped events: anything may have changed unreported. On the watch's thread.
    std::function<void()> missed;
  };

  // `folder` is the working folder's absolute path, used only where descriptors cannot name a folder.
  FolderWatch(std::string folder, size_t largestWatchCount, Events events);
  ~FolderWatch() override;
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Watches the working folder and starts the thread that reads the events; false, with why, when it cannot.
  bool start(int folderFd, std::string* error);

  int folderOpened(int folderDescriptor, int parent, std::string_view relativePath) override;

  // Folders refused a watch so far, and why the last one was.
  uint64_t refusals() const { return refusals_; }
  std::string lastRefusal() const;

 private:
  struct WatchedFolder {
    int parent = -1;  // the parent folder's watch; -1 for the working folder
    std::string name;
    std::map<std::string, int, std::less<>> children;
  };

  void run();
  void handleEvent(int wd, uint32_t mask, std::string_view name, std::vector<std::string>& changed, bool& missed);
  int addWatch(int folderDescriptor, std::string_view relativePath, std::string* error);
  // The watch of the folder at `relativePath`, found from the working folder's through the names; -1 if none.
  int watchAt(std::string_view relativePath) const;
  std::string pathOf(int wd) const;
  void attach(int wd, int parent, std::string_view name);
  void detach(int wd);
  // Removes the watches of the folder and of every folder below it.
  void unwatchTree(int wd);
  void refuse(std::string why);

  const std::string folder_;
  const size_t largestWatchCount_;
  const Events events_;
  UniqueFd inotify_;
  UniqueFd wake_;
  int rootWatch_ = -1;

  mutable std::mutex mutex_;
  std::unordered_map<int, WatchedFolder> folders_;
  std::string lastRefusal_;
  std::atomic<uint64_t> refusals_{0};

  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The watches one working folder may take: an eighth of the user's limit (fs.inotify.max_user_watches).
size_t defaultWatchShare();

}  // namespace pellan
