/*
 * Exercises FilesystemWatcher on real directories: a test changes files on its own thread and
 * checks the path and reason texts that arrive on the watcher's thread. EventLog is where the two
 * meet; its callback appends under a mutex and wakes the test, whose waits are bounded.
 * ExpectExactly shows that nothing extra was reported by writing a barrier file and looking at
 * what came before it. Logs and flags used by a callback or filter are declared before the
 * watcher, so that the watcher is destroyed first.
 */
#include "base/file_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// An upper limit, not a delay: a wait ends as soon as its condition holds, so a passing run does
// not sit it out.
constexpr milliseconds kWait(2000);

// Reason texts are compared whole. A directory that is removed or renamed away is expected with
// kDelete, just like a file, whereas additions and moves have a directory text of their own.
const std::string kAdd = "filesystem event (efsw: add)";
const std::string kDirAdd = "filesystem directory event (efsw: add)";
const std::string kModified = "filesystem event (efsw: modified)";
const std::string kDelete = "filesystem event (efsw: delete)";
const std::string kMoved = "filesystem event (efsw: moved)";
const std::string kDirMoved = "filesystem directory event (efsw: moved)";
const std::string kMissed = "filesystem directory event (efsw: missed actions)";

struct Event {
  std::string path;
  std::string reason;
  // Compares path and reason together, which is what std::find and EXPECT_EQ on whole event lists
  // rely on.
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& event) {
  return out << "{" << event.path << ", " << event.reason << "}";
}

std::string Dump(const std::vector<Event>& events) {
  std::string text;
  for (const Event& event : events) text += "\n  " + event.path + "  " + event.reason;
  return text;
}

// Greedy search in order, with other events allowed in between: {a add, a modified} is found in {a
// add, b add, a modified}, but not in {a modified, a add}. Stepping past each match means that a
// pair wanted twice must also occur twice. An empty `wanted` is found in any list.
bool IsSubsequence(const std::vector<Event>& wanted, const std::vector<Event>& events) {
  auto at = events.begin();
  for (const Event& event : wanted) {
    at = std::find(at, events.end(), event);
    if (at == events.end()) return false;
    ++at;
  }
  return true;
}

// Records reports as they arrive and lets the test wait, bounded, for what it expects.
class EventLog {
 public:
  // The callback keeps a bare pointer to this log, so the log must outlive the watcher that holds
  // it.
  FilesystemWatcher::ChangeCallback Callback() {
    return [this](const fs::path& path, const std::string& reason) { Add({path.string(), reason}); };
  }

  void Add(Event event) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(event));
    }
    // Notified after the lock is released, so that the woken test does not run straight into a
    // mutex still held here.
    changed_.notify_all();
  }

  // `done` runs with mutex_ held and must look only at the list it is given; calling events() from
  // it would deadlock. Events recorded before the call count too, because the condition is tested
  // before the first sleep.
  bool WaitUntil(const std::function<bool(const std::vector<Event>&)>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return done(events_); });
  }
  bool WaitFor(const Event& event) {
    return WaitUntil([&](const std::vector<Event>& events) { return IsSubsequence({event}, events); });
  }

  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// The stream closes on return, so the whole create, write and close sequence has happened by then.
// For a new file with content the tests expect one add and one modified report; the close adds no
// second modified.
void Write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

void Append(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << content;
}

// Waits for `expected`, then makes sure nothing else came with it: a last file written into the tree is reported
// after everything the action caused, so the reports before it must be exactly `expected`.
void ExpectExactly(EventLog& log, const fs::path& root, const std::vector<Event>& expected) {
  // A failed ASSERT leaves only this helper, not the calling test, so the caller carries on after
  // it.
  ASSERT_TRUE(log.WaitUntil([&](const std::vector<Event>& events) { return IsSubsequence(expected, events); }))
      << "got:" << Dump(log.events());
  const fs::path barrier = root / "zz-barrier";
  Write(barrier, "");
  const Event barrier_added{barrier.string(), kAdd};
  ASSERT_TRUE(log.WaitFor(barrier_added)) << "got:" << Dump(log.events());
  std::vector<Event> events = log.events();
  // Cuts off the barrier's add and whatever follows it, such as the modified report from closing
  // the barrier file. The search cannot miss, as the wait above has already seen the event.
  events.erase(std::find(events.begin(), events.end(), barrier_added), events.end());
  EXPECT_EQ(events, expected) << "got:" << Dump(events);
}

// tmp_ must stay declared before root_ and outside_, which are built from it. Both directories lie
// under the same temporary directory, so a test can move entries between them with a plain rename.
// A watcher local to a test body is gone before log_ and logs_ are destroyed.
class FilesystemWatcherTest : public ::testing::Test {
 protected:
  FilesystemWatcherTest() : root_(tmp_ / "watched"), outside_(tmp_ / "outside") {
    fs::create_directory(root_);
    fs::create_directory(outside_);
  }

  std::unique_ptr<FilesystemWatcher> StartWatcher(FilesystemWatcher::PathFilter filter = {}) {
    auto watcher = std::make_unique<FilesystemWatcher>(root_, log_.Callback(), logs_.logger(), std::move(filter));
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(watcher->Start());
    return watcher;
  }

  Event At(const std::string& relative, const std::string& reason) const {
    // Appending an empty path would add a trailing separator and no longer equal the root's own
    // text, hence the separate case.
    return {relative.empty() ? root_.string() : (root_ / relative).string(), reason};
  }

  testing::TempDir tmp_;
  fs::path root_;
  fs::path outside_;
  testing::LogCapture logs_;
  EventLog log_;
};

TEST_F(FilesystemWatcherTest, StartRefusesWhatIsNotADirectory) {
  Write(tmp_ / "file.txt", "x");
  for (const fs::path& path : {tmp_ / "missing", tmp_ / "file.txt"}) {
    SCOPED_TRACE(path.string());
    // Each round must start with an empty capture, since the check below compares the complete
    // list of lines.
    logs_.Clear();
    FilesystemWatcher watcher(path, log_.Callback(), logs_.logger(), {});
    EXPECT_FALSE(watcher.Start());
    EXPECT_EQ(logs_.Lines(), std::vector<std::string>{"[warning] Failed to watch directory: " + path.string()});

    // The same failure without a logger: Start() must still return false instead of using the null
    // pointer.
    FilesystemWatcher silent(path, log_.Callback(), nullptr, {});
    EXPECT_FALSE(silent.Start());
  }
}

TEST_F(FilesystemWatcherTest, StartMayBeRetriedAfterAFailure) {
  const fs::path later = tmp_ / "later";
  FilesystemWatcher watcher(later, log_.Callback(), logs_.logger(), {});
  ASSERT_FALSE(watcher.Start());
  fs::create_directory(later);
  ASSERT_TRUE(watcher.Start());
  // Creating a directory is expected as a single event, which is enough to show that the second
  // start really watches.
  fs::create_directory(later / "d");
  EXPECT_TRUE(log_.WaitFor({(later / "d").string(), kDirAdd}));
}

TEST_F(FilesystemWatcherTest, StartLogsWhenTheWatchCannotBeSetUp) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const fs::path locked = tmp_ / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::none);
  FilesystemWatcher watcher(locked, log_.Callback(), logs_.logger(), {});
  // EXPECT lets the test go on to restore the permissions even when this check fails.
  EXPECT_FALSE(watcher.Start());
  fs::permissions(locked, fs::perms::owner_all);
  // Here the line quotes the path and gives the system's reason, unlike the plain line for a path
  // that is not a directory.
  EXPECT_TRUE(logs_.Contains("[warning] Failed to watch directory '" + locked.string() + "': Permission denied"));
}

TEST_F(FilesystemWatcherTest, StartTwiceWatchesOnce) {
  auto watcher = StartWatcher();
  EXPECT_TRUE(watcher->Start());
  Write(root_ / "a.txt", "hello");
  // A second watch would report each change twice, and the extra entries would break the exact
  // comparison.
  ExpectExactly(log_, root_, {At("a.txt", kAdd), At("a.txt", kModified)});
}

// `setup` runs before the watcher starts, so what it does must not be reported; `act` runs
// afterwards, and `expected` lists its reports in order.
struct ChangeCase {
  const char* name;
  std::function<void(const fs::path& root, const fs::path& outside)> setup;
  std::function<void(const fs::path& root, const fs::path& outside)> act;
  std::vector<std::pair<std::string, std::string>> expected;  // path below the watched directory, reason
};

TEST_F(FilesystemWatcherTest, ReportsEachKindOfChange) {
  const auto nothing = [](const fs::path&, const fs::path&) {};
  const std::vector<ChangeCase> cases = {
      {"create file",
       nothing,
       [](const fs::path& root, const fs::path&) { Write(root / "a.txt", "hello"); },
       {{"a.txt", kAdd}, {"a.txt", kModified}}},
      {"create directory",
       nothing,
       [](const fs::path& root, const fs::path&) { fs::create_directory(root / "d"); },
       {{"d", kDirAdd}}},
      {"append to file",
       [](const fs::path& root, const fs::path&) { Write(root / "a.txt", "x"); },
       [](const fs::path& root, const fs::path&) { Append(root / "a.txt", "y"); },
       {{"a.txt", kModified}}},
      {"delete file",
       [](const fs::path& root, const fs::path&) { Write(root / "a.txt", "x"); },
       [](const fs::path& root, const fs::path&) { fs::remove(root / "a.txt"); },
       {{"a.txt", kDelete}}},
      {"delete directory",
       [](const fs::path& root, const fs::path&) { fs::create_directory(root / "d"); },
       [](const fs::path& root, const fs::path&) { fs::remove(root / "d"); },
       {{"d", kDelete}}},
      {"rename file in place",
       [](const fs::path& root, const fs::path&) { Write(root / "a.txt", "x"); },
       [](const fs::path& root, const fs::path&) { fs::rename(root / "a.txt", root / "b.txt"); },
       {{"b.txt", kMoved}, {"a.txt", kDelete}}},
      {"rename nested file in place",
       [](const fs::path& root, const fs::path&) { Write(root / "d" / "a", "x"); },
       [](const fs::path& root, const fs::path&) { fs::rename(root / "d" / "a", root / "d" / "b"); },
       {{"d/b", kMoved}, {"d/a", kDelete}}},
      {"rename directory in place, then write inside",
       [](const fs::path& root, const fs::path&) { fs::create_directories(root / "d" / "sub"); },
       [](const fs::path& root, const fs::path&) {
         // A rename in place is expected as a move to the new path followed by a delete of the old
         // one. The write that follows must come under e/sub, so the paths of nested directories
         // have to change along with the renamed one.
         fs::rename(root / "d", root / "e");
         Write(root / "e" / "sub" / "x.txt", "x");
       },
       {{"e", kDirMoved}, {"d", kDelete}, {"e/sub/x.txt", kAdd}, {"e/sub/x.txt", kModified}}},
      {"move file across directories",
       [](const fs::path& root, const fs::path&) {
         // Between two directories the expected pair is the delete of the old path and then the
         // add of the new one, the reverse order of a rename in place and without a "moved"
         // reason.
         fs::create_directories(root / "p");
         fs::create_directories(root / "q");
         Write(root / "p" / "a.txt", "x");
       },
       [](const fs::path& root, const fs::path&) { fs::rename(root / "p" / "a.txt", root / "q" / "a.txt"); },
       {{"p/a.txt", kDelete}, {"q/a.txt", kAdd}}},
      {"move directory across directories, then write inside",
       [](const fs::path& root, const fs::path&) {
         fs::create_directories(root / "p" / "d");
         fs::create_directories(root / "q");
       },
       [](const fs::path& root, const fs::path&) {
         // The directory's arrival is expected once, and the later write only under its new path.
         fs::rename(root / "p" / "d", root / "q" / "d");
         Write(root / "q" / "d" / "x.txt", "x");
       },
       {{"p/d", kDelete}, {"q/d", kDirAdd}, {"q/d/x.txt", kAdd}, {"q/d/x.txt", kModified}}},
      {"move file out of the tree",
       [](const fs::path& root, const fs::path&) { Write(root / "a.txt", "x"); },
       [](const fs::path& root, const fs::path& outside) { fs::rename(root / "a.txt", outside / "a.txt"); },
       {{"a.txt", kDelete}}},
      {"move directory out of the tree, then write inside",
       [](const fs::path& root, const fs::path&) { fs::create_directories(root / "d" / "sub"); },
       [](const fs::path& root, const fs::path& outside) {
         // Once the directory has left the tree, writes inside it must not show up, neither under
         // the old path d nor under the new one. The write to sub checks the same for a nested
         // directory.
         fs::rename(root / "d", outside / "d");
         Write(outside / "d" / "x.txt", "x");
         Write(outside / "d" / "sub" / "y.txt", "y");
       },
       {{"d", kDelete}}},
      {"move file into the tree",
       [](const fs::path&, const fs::path& outside) { Write(outside / "a.txt", "x"); },
       [](const fs::path& root, const fs::path& outside) { fs::rename(outside / "a.txt", root / "a.txt"); },
       {{"a.txt", kAdd}}},
      {"move directory into the tree",
       [](const fs::path&, const fs::path& outside) { Write(outside / "d" / "sub" / "a.txt", "x"); },
       [](const fs::path& root, const fs::path& outside) { fs::rename(outside / "d", root / "d"); },
       {{"d", kDirAdd}, {"d/sub", kDirAdd}, {"d/sub/a.txt", kAdd}}},
  };

  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree and log for each case keep late events of one case out of the next.
    testing::TempDir tmp;
    const fs::path root = tmp / "watched";
    const fs::path outside = tmp / "outside";
    fs::create_directory(root);
    fs::create_directory(outside);
    c.setup(root, outside);

    EventLog log;
    FilesystemWatcher watcher(root, log.Callback(), logs_.logger(), {});
    ASSERT_TRUE(watcher.Start());
    c.act(root, outside);

    std::vector<Event> expected;
    for (const auto& [relative, reason] : c.expected) expected.push_back({(root / relative).string(), reason});
    // Since a failure inside returns only from the helper, the remaining cases still run; the
    // trace above names the one that failed.
    ExpectExactly(log, root, expected);
  }
}

TEST_F(FilesystemWatcherTest, NewAndMovedInDirectoriesAreWatchedAndScanned) {
  auto watcher = StartWatcher();
  // Created faster than the watcher can add watches, so some of it only shows up in the scans.
  fs::create_directories(root_ / "a" / "b" / "c");
  Write(root_ / "a" / "b" / "c" / "f.txt", "x");
  Write(root_ / "a" / "g.txt", "x");

  // Waits for each event by itself, because an entry may be seen by a scan, by a new watch or by
  // both, so neither order nor count is fixed.
  for (const Event& event :
       {At("a", kDirAdd), At("a/b", kDirAdd), At("a/b/c", kDirAdd), At("a/b/c/f.txt", kAdd), At("a/g.txt", kAdd)}) {
    EXPECT_TRUE(log_.WaitFor(event)) << event << " missing from:" << Dump(log_.events());
  }
  Append(root_ / "a" / "b" / "c" / "f.txt", "y");
  EXPECT_TRUE(log_.WaitFor(At("a/b/c/f.txt", kModified))) << Dump(log_.events());

  Write(outside_ / "m" / "n" / "z.txt", "x");
  // z.txt existed before the move and causes no event of its own inside the tree, so its add has
  // to come from a scan of the arriving directory.
  fs::rename(outside_ / "m", root_ / "m");
  Write(root_ / "m" / "n" / "w.txt", "x");
  for (const Event& event : {At("m", kDirAdd), At("m/n", kDirAdd), At("m/n/z.txt", kAdd), At("m/n/w.txt", kAdd)}) {
    EXPECT_TRUE(log_.WaitFor(event)) << event << " missing from:" << Dump(log_.events());
  }
  // z.txt was written before it entered the tree, so a modified report can only stem from this
  // append, which shows that m/n is watched.
  Append(root_ / "m" / "n" / "z.txt", "y");
  EXPECT_TRUE(log_.WaitFor(At("m/n/z.txt", kModified))) << Dump(log_.events());
}

TEST_F(FilesystemWatcherTest, FilterLimitsReportsToAcceptedPaths) {
  fs::create_directory(root_ / "sub");
  // The filter runs on the watcher's thread while the test reads `asked`, so both sides take this
  // lock.
  std::mutex asked_mutex;
  std::vector<std::string> asked;
  auto watcher = StartWatcher([&](const fs::path& path) {
    std::lock_guard<std::mutex> lock(asked_mutex);
    asked.push_back(path.string());
    // Looks at the last path component alone. The directory sub is itself refused, yet
    // sub/keep.txt must be reported: refusing a directory does not hide what is below it.
    return path.filename() == "keep.txt";
  });
  Write(root_ / "other.txt", "x");
  fs::create_directory(root_ / "other-dir");
  Write(root_ / "sub" / "keep.txt", "x");
  fs::rename(root_ / "other.txt", root_ / "renamed.txt");
  Write(root_ / "keep.txt", "x");

  // keep.txt is written last, so once it is reported everything before it has been through the filter.
  const std::vector<Event> expected = {At("sub/keep.txt", kAdd), At("sub/keep.txt", kModified), At("keep.txt", kAdd),
                                       At("keep.txt", kModified)};
  ASSERT_TRUE(log_.WaitUntil([&](const std::vector<Event>& events) { return IsSubsequence(expected, events); }))
      << Dump(log_.events());
  // Equality over the whole log, as one refused path slipping through would be an extra entry.
  EXPECT_EQ(log_.events(), expected);
  std::lock_guard<std::mutex> lock(asked_mutex);
  // Shows that the refused paths were put to the filter, so their absence from the log is its
  // doing and not a missed event.
  EXPECT_NE(std::find(asked.begin(), asked.end(), (root_ / "other.txt").string()), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), (root_ / "renamed.txt").string()), asked.end());
}

// A watcher whose filter holds its thread on the first call until released, so that changes pile up in the
// kernel's queue. It accepts "keep.txt" and, when told to, the watched directory.
struct HeldWatcher {
  // The filter captures `this` before construction is complete, which works because nothing calls
  // it until Start().
  HeldWatcher(const fs::path& root, bool accept_root, const std::shared_ptr<spdlog::logger>& logger)
      : root(root),
        accept_root(accept_root),
        watcher(root, log.Callback(), logger, [this](const fs::path& path) { return Filter(path); }) {}

  bool Filter(const fs::path& path) {
    std::unique_lock<std::mutex> lock(mutex);
    // The first call announces that the thread is held and then sleeps. Waiting gives up the
    // mutex, so Release() can take it, and the time limit keeps a failed test from blocking the
    // thread for good.
    if (!held) {
      held = true;
      cv.notify_all();
      cv.wait_for(lock, kWait, [&] { return released; });
    }
    // A question about the root itself signals that the overflow notice has been read, whichever
    // answer is given.
    if (path == root) {
      asked_root = true;
      cv.notify_all();
      return accept_root;
    }
    return path.filename() == "keep.txt";
  }
  // `flag` selects one of the bool members, e.g. `&HeldWatcher::held`, and it is read under the
  // mutex the filter sets it under.
  bool WaitUntil(bool HeldWatcher::*flag) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, kWait, [&] { return this->*flag; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    cv.notify_all();
  }

  const fs::path root;
  const bool accept_root;
  EventLog log;
  std::mutex mutex;
  std::condition_variable cv;
  bool held = false, released = false, asked_root = false;
  // Declared last so that it is destroyed first: its thread calls Filter() and the log's callback,
  // which use the members above.
  FilesystemWatcher watcher;
};

// More changes than the kernel queues arrive while the watchers' threads are held, so both queues overflow.
TEST_F(FilesystemWatcherTest, QueueOverflowIsReportedAsMissedActionsThroughTheFilter) {
  long queue_limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue_limit;
  // If the file cannot be opened the value stays 0 and the test is skipped. The upper bound limits
  // the flood to about 50,000 files.
  if (queue_limit <= 0 || queue_limit > 100000) GTEST_SKIP() << "inotify queue limit " << queue_limit;

  // Two watchers on one tree get the same flood but differ in whether the filter accepts the root.
  HeldWatcher accepting(root_, /*accept_root=*/true, logs_.logger());
  HeldWatcher refusing(root_, /*accept_root=*/false, logs_.logger());
  for (HeldWatcher* held : {&accepting, &refusing}) ASSERT_TRUE(held->watcher.Start());
  Write(root_ / "gate.txt", "");
  // Both threads must be held before the flood begins; otherwise they would drain their queues
  // while it runs.
  for (HeldWatcher* held : {&accepting, &refusing}) ASSERT_TRUE(held->WaitUntil(&HeldWatcher::held));

  // Each empty file queues two events: its creation and its close after writing.
  for (long i = 0; i < queue_limit / 2 + 64; ++i) {
    // With a limit of 16384, for example, the loop makes 8192 + 64 = 8256 files and so 16512
    // events, 128 more than fit.
    const std::string path = (root_ / ("f" + std::to_string(i))).string();
    // Must be opened for writing: closing such a descriptor queues the second event even though
    // nothing was written.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  for (HeldWatcher* held : {&accepting, &refusing}) held->Release();
  // The notice comes last in a full queue; only once it has been read does the kernel queue new events again.
  for (HeldWatcher* held : {&accepting, &refusing}) ASSERT_TRUE(held->WaitUntil(&HeldWatcher::asked_root));

  Write(root_ / "keep.txt", "");
  const Event missed{root_.string(), kMissed};
  for (HeldWatcher* held : {&accepting, &refusing}) {
    SCOPED_TRACE(held->accept_root ? "filter accepts the watched directory" : "filter refuses it");
    // keep.txt was created after the notice had been read, so once its add is logged an accepted
    // notice is already in the log.
    ASSERT_TRUE(held->log.WaitFor(At("keep.txt", kAdd))) << Dump(held->log.events());
    const std::vector<Event> events = held->log.events();
    const auto notices = std::count(events.begin(), events.end(), missed);
    if (held->accept_root) {
      EXPECT_GE(notices, 1) << Dump(events);
    } else {
      // The filter was asked about the root and refused it, so the notice must be dropped like any
      // other refused path.
      EXPECT_EQ(notices, 0) << Dump(events);
    }
  }
}

TEST_F(FilesystemWatcherTest, StopWaitsForTheCallbackInProgressAndNothingFollows) {
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false, released = false;
  std::atomic<bool> stop_returned{false};
  std::atomic<int> late_calls{0};
  FilesystemWatcher watcher(root_,
                            [&](const fs::path& path, const std::string& reason) {
                              // Counts a call that begins after Stop() has returned; the flag is
                              // set by the stopping thread right after that return.
                              if (stop_returned) ++late_calls;
                              log_.Add({path.string(), reason});
                              std::unique_lock<std::mutex> lock(mutex);
                              // Only the first call blocks; later ones pass straight through.
                              if (!entered) {
                                entered = true;
                                cv.notify_all();
                                cv.wait_for(lock, kWait, [&] { return released; });
                              }
                            },
                            logs_.logger(), {});
  ASSERT_TRUE(watcher.Start());
  Write(root_ / "a.txt", "x");
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, kWait, [&] { return entered; }));
  }
  Write(root_ / "b.txt", "x");  // queued behind the call in progress

  // Stop() has to wait for the blocked callback, so it runs on another thread while this one stays
  // free to release it.
  auto stopper = std::async(std::launch::async, [&] {
    watcher.Stop();
    stop_returned = true;
  });
  // Still waiting after 50 ms: Stop() must not return while a callback is in progress.
  EXPECT_EQ(stopper.wait_for(milliseconds(50)), std::future_status::timeout);
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  cv.notify_all();
  ASSERT_EQ(stopper.wait_for(kWait), std::future_status::ready);

  // A second watcher of the same tree sees the next change; the stopped one must not.
  EventLog other;
  FilesystemWatcher witness(root_, other.Callback(), logs_.logger(), {});
  ASSERT_TRUE(witness.Start());
  Write(root_ / "c.txt", "x");
  ASSERT_TRUE(other.WaitFor(At("c.txt", kModified)));
  EXPECT_EQ(late_calls, 0);
  // Only the path matters here; the reason given to At() is a filler.
  for (const Event& event : log_.events()) EXPECT_NE(event.path, At("c.txt", kAdd).path);
}

TEST_F(FilesystemWatcherTest, StopIsPromptAndStartResumes) {
  auto watcher = StartWatcher();
  const auto before = std::chrono::steady_clock::now();
  watcher->Stop();
  // An idle watcher has no event to wake it, so Stop() must rouse its thread itself instead of
  // waiting for the next change.
  EXPECT_LT(std::chrono::steady_clock::now() - before, milliseconds(500));
  // Stopping a watcher that is already stopped must do nothing.
  watcher->Stop();

  ASSERT_TRUE(watcher->Start());
  Write(root_ / "a.txt", "x");
  ExpectExactly(log_, root_, {At("a.txt", kAdd), At("a.txt", kModified)});
}

TEST_F(FilesystemWatcherTest, NeverStartedWatcherReportsNothing) {
  {
    FilesystemWatcher idle(root_, log_.Callback(), logs_.logger(), {});
    Write(root_ / "a.txt", "x");
  }
  auto watcher = StartWatcher();
  Write(root_ / "b.txt", "x");
  // Both watchers share log_, so this also shows that a.txt, present before the second one
  // started, is not reported.
  ExpectExactly(log_, root_, {At("b.txt", kAdd), At("b.txt", kModified)});
  EXPECT_TRUE(logs_.Lines().empty());
}

TEST_F(FilesystemWatcherTest, ThrowingCallbackIsLoggedAndWatchingGoesOn) {
  FilesystemWatcher watcher(root_,
                            [&](const fs::path& path, const std::string& reason) {
                              // Thrown for every report about bad.txt, on the watcher's thread,
                              // where an uncaught exception would end the process.
                              if (path.filename() == "bad.txt") throw std::runtime_error("boom");
                              log_.Add({path.string(), reason});
                            },
                            logs_.logger(), {});
  ASSERT_TRUE(watcher.Start());
  Write(root_ / "bad.txt", "x");
  Write(root_ / "good.txt", "x");
  // Reports come in order on one thread, so by now the failing calls for bad.txt are over and
  // their warning can be checked.
  EXPECT_TRUE(log_.WaitFor(At("good.txt", kModified)));
  EXPECT_TRUE(logs_.Contains("[warning] Filesystem watcher callback failed: boom"));
}

}  // namespace
}  // namespace borvik
