/*
 * Runs an InotifyWatcher against real files in a temporary directory and checks which actions
 * reach its listeners. Most tests add a watch, start the thread with Watch(), change the file
 * system, and then block until the watcher's thread has recorded the expected action. Silence
 * cannot be waited for, so tests that need it make a later change that must be reported, wait for
 * that one, and then look through the record. The order of declarations matters: the watcher comes
 * after the listeners and the directory and is destroyed before them, so its thread has ended by
 * the time they go.
 */
#include "base/inotify_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "testing/temp_dir.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;

// An upper bound only: a wait ends as soon as its action arrives, so just a failing one takes this
// long.
constexpr std::chrono::milliseconds kEventWait(2000);

struct Action {
  WatchId id;
  std::string directory;
  std::string file_name;
  FileAction action;
  std::string old_file_name;
  // Compares every field, so an expected action must also match the watch id, the directory and
  // the old name.
  bool operator==(const Action&) const = default;
};

// Filled by the watcher's thread and read by the test's, hence the mutex around the record.
class RecordingListener : public FileWatchListener {
 public:
  void handleFileAction(WatchId id, const std::string& directory, const std::string& file_name, FileAction action,
                        std::string old_file_name) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      actions_.push_back({id, directory, file_name, action, std::move(old_file_name)});
    }
    // Notified after the lock is released, so the woken test thread need not wait for this one to
    // let go of it.
    changed_.notify_all();
  }

  // Searches everything recorded so far, so an action that came before the call counts too, and
  // the order between actions is not checked. Gives false on timeout.
  bool WaitFor(const Action& wanted) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kEventWait,
                             [&] { return std::find(actions_.begin(), actions_.end(), wanted) != actions_.end(); });
  }

  // Returns a copy, so a test can walk it while the watcher's thread goes on appending.
  std::vector<Action> actions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return actions_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Action> actions_;
};

void Touch(const fs::path& path) { std::ofstream(path) << ""; }

TEST(InotifyWatcherTest, AddWatchErrors) {
  testing::TempDir tmp;
  Touch(tmp / "file");
  RecordingListener listener;
  InotifyWatcher watcher;
  ASSERT_GT(watcher.AddWatch(tmp.path().string(), &listener), 0);

  const std::vector<std::tuple<std::string, WatchId>> cases = {
      {(tmp / "missing").string(), kWatchFileNotFound},
      {(tmp / "file").string(), kWatchFileNotFound},
      {tmp.path().string(), kWatchFileRepeated},
      {tmp.path().string() + "/", kWatchFileRepeated},
  };
  for (const auto& [directory, error] : cases) {
    SCOPED_TRACE(directory);
    EXPECT_EQ(watcher.AddWatch(directory, &listener), error);
    EXPECT_FALSE(watcher.last_error().empty());
  }
  // The path is missing as well, so this also fixes which error wins: the null listener's, not
  // kWatchFileNotFound.
  EXPECT_EQ(watcher.AddWatch((tmp / "other").string(), nullptr), kWatchFailed);
}

TEST(InotifyWatcherTest, RenameInPlaceCarriesTheOldName) {
  testing::TempDir tmp;
  Touch(tmp / "a");
  RecordingListener listener;
  InotifyWatcher watcher;
  // Added with a trailing separator, reported without one.
  const WatchId id = watcher.AddWatch(tmp.path().string() + "/", &listener);
  ASSERT_GT(id, 0);
  watcher.Watch();
  fs::rename(tmp / "a", tmp / "b");
  EXPECT_TRUE(listener.WaitFor({id, tmp.path().string(), "b", FileAction::kMoved, "a"}));
}

// Started first and given watches afterwards, the thread picks each new one up; a removed one falls silent
// while the others go on.
TEST(InotifyWatcherTest, WatchesComeAndGoWhileRunning) {
  testing::TempDir tmp;
  fs::create_directory(tmp / "one");
  fs::create_directory(tmp / "two");
  RecordingListener first, second;
  InotifyWatcher watcher;
  watcher.Watch();
  const WatchId one = watcher.AddWatch((tmp / "one").string(), &first);
  const WatchId two = watcher.AddWatch((tmp / "two").string(), &second);
  ASSERT_GT(one, 0);
  ASSERT_GT(two, 0);
  Touch(tmp / "one" / "x");
  ASSERT_TRUE(first.WaitFor({one, (tmp / "one").string(), "x", FileAction::kAdd, ""}));

  watcher.RemoveWatch(one);
  // Final at this point, since RemoveWatch waits out a call in progress.
  const size_t seen = first.actions().size();
  Touch(tmp / "one" / "y");
  Touch(tmp / "two" / "y");
  ASSERT_TRUE(second.WaitFor({two, (tmp / "two").string(), "y", FileAction::kAdd, ""}));
  EXPECT_EQ(first.actions().size(), seen);
  watcher.RemoveWatch(one);  // unknown by now: ignored
}

TEST(InotifyWatcherTest, SymbolicLinksBelowTheRootAreNotFollowed) {
  testing::TempDir tmp;
  fs::create_directory(tmp / "root");
  fs::create_directory(tmp / "elsewhere");
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "root" / "link");
  RecordingListener listener;
  InotifyWatcher watcher;
  const WatchId id = watcher.AddWatch((tmp / "root").string(), &listener);
  ASSERT_GT(id, 0);
  watcher.Watch();
  // Made before "y", so if the link were followed, "x" would be in the record by the time "y" is.
  Touch(tmp / "elsewhere" / "x");
  Touch(tmp / "root" / "y");
  ASSERT_TRUE(listener.WaitFor({id, (tmp / "root").string(), "y", FileAction::kAdd, ""}));
  for (const Action& action : listener.actions()) EXPECT_NE(action.file_name, "x");
}

// The kernel watches held by every inotify descriptor of this process ("inotify wd:" lines of its fdinfo).
int KernelWatchCount() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // A descriptor closed since it was listed gives an empty target, which does not match and is
    // skipped.
    if (fs::read_symlink(entry.path(), ec).string() != "anon_inode:inotify") continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("inotify wd:", 0) == 0) ++count;
    }
  }
  return count;
}

// Entries of subdirectories, old or new, stay unreported, and the whole watch is one kernel watch.
TEST(InotifyWatcherTest, DirectEntriesOnlyLeavesSubdirectoriesUnwatched) {
  testing::TempDir tmp;
  fs::create_directories(tmp / "root" / "old" / "deeper");
  RecordingListener listener;
  InotifyWatcher watcher;
  // The count covers the whole process, so only the difference from this baseline belongs to the
  // watch under test.
  const int watches_before = KernelWatchCount();
  const std::string root = (tmp / "root").string();
  const WatchId id = watcher.AddWatch(root, &listener, WatchOptions{.direct_entries_only = true});
  ASSERT_GT(id, 0);
  // A recursive watch would hold three here: root, old and deeper.
  EXPECT_EQ(KernelWatchCount() - watches_before, 1);
  watcher.Watch();

  fs::create_directory(tmp / "root" / "new");
  ASSERT_TRUE(listener.WaitFor({id, root, "new", FileAction::kAdd, ""}));
  Touch(tmp / "root" / "new" / "inner");
  Touch(tmp / "root" / "old" / "inner");
  Touch(tmp / "root" / "old" / "deeper" / "inner");
  Touch(tmp / "root" / "a");
  // The three inner files were made before "a", so a report of them would be in the record by now.
  ASSERT_TRUE(listener.WaitFor({id, root, "a", FileAction::kAdd, ""}));
  std::ofstream(tmp / "root" / "a") << "changed";
  ASSERT_TRUE(listener.WaitFor({id, root, "a", FileAction::kModified, ""}));
  fs::rename(tmp / "root" / "a", tmp / "root" / "b");
  ASSERT_TRUE(listener.WaitFor({id, root, "b", FileAction::kMoved, "a"}));
  fs::remove(tmp / "root" / "b");
  ASSERT_TRUE(listener.WaitFor({id, root, "b", FileAction::kDelete, ""}));

  for (const Action& action : listener.actions()) {
    EXPECT_EQ(action.directory, root);
    EXPECT_NE(action.file_name, "inner");
  }
  EXPECT_EQ(KernelWatchCount() - watches_before, 1);
}

// The watched directory's own end is told as a change of its parent; what happens to it afterwards is not.
TEST(InotifyWatcherTest, DirectEntriesOnlyReportsTheDirectoryGoing) {
  struct Case {
    const char* label;
    FileAction action;
  };
  for (const Case& c : {Case{"deleted", FileAction::kDelete}, Case{"moved", FileAction::kMoved}}) {
    SCOPED_TRACE(c.label);
    testing::TempDir tmp;
    fs::create_directory(tmp / "root");
    RecordingListener listener;
    // Declared before the watcher, so the watcher's thread has stopped before this listener goes.
    RecordingListener parent_listener;
    InotifyWatcher watcher;
    const WatchId id = watcher.AddWatch((tmp / "root").string(), &listener, WatchOptions{.direct_entries_only = true});
    ASSERT_GT(id, 0);
    watcher.Watch();
    if (c.action == FileAction::kDelete) {
      fs::remove(tmp / "root");
      ASSERT_TRUE(listener.WaitFor({id, tmp.path().string(), "root", FileAction::kDelete, ""}));
    } else {
      fs::rename(tmp / "root", tmp / "gone");
      ASSERT_TRUE(listener.WaitFor({id, tmp.path().string(), "root", FileAction::kMoved, "root"}));
      // An inotify watch follows the directory itself, not its path, so this change would still be
      // reported if the kernel watch had outlived the move.
      Touch(tmp / "gone" / "late");
    }
    // A second watch on the parent shows when the late change has surely been read.
    const WatchId parent = watcher.AddWatch(tmp.path().string(), &parent_listener);
    Touch(tmp / "marker");
    ASSERT_TRUE(parent_listener.WaitFor({parent, tmp.path().string(), "marker", FileAction::kAdd, ""}));
    // Just the report of the directory going: neither the late file nor a second notice of the
    // same end may add to it.
    EXPECT_EQ(listener.actions().size(), 1u);
  }
}

}  // namespace
}  // namespace borvik
