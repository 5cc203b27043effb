#pragma once

// What the tests of the working folder's files share: real files in temporary folders, waiting for the watches'
// changes to arrive, listings held on their worker threads, and counting the process's inotify descriptors.
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>

#include "cards/files/folder_listing.h"

namespace dorvane::testing {

inline void writeWorkspaceFile(const QString& path, const QByteArray& content = {}) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
  file.write(content);
}

// Runs the event loop until `done` holds (watch events come from the kernel, so there is no clock to drive);
// false after the limit.
template <typename Predicate>
bool waitForWorkspace(Predicate done, int limitMs = 5000) {
  return QTest::qWaitFor(done, limitMs);
}

// Lists folders for the tree as the application does, holding the next listing of a chosen folder on its worker
// thread until released, and recording which listings ran on the GUI thread (those are never held: they would
// hold the test). Its listers share its state, so a listing that runs after the test has ended finds it.
class ListingGate {
 public:
  ~ListingGate() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->toHold.clear();
    state_->holding.clear();
    state_->changed.notify_all();
  }

  std::function<FolderListing(const QString&)> lister() const {
    return [state = state_](const QString& folder) {
      const bool onGuiThread = QThread::currentThread() == qApp->thread();
      {
        std::unique_lock<std::mutex> lock(state->mutex);
        if (onGuiThread) state->guiThreadListings << folder;
        if (!onGuiThread && state->toHold.remove(folder)) {
          state->holding.insert(folder);
          state->changed.notify_all();
          state->changed.wait(lock, [&] { return !state->holding.contains(folder); });
        }
      }
      return listTreeFolder(folder);
    };
  }
  // The next listing of `folder` waits for release().
  void hold(const QString& folder) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->toHold.insert(folder);
  }
  // Runs the event loop until the held listing of `folder` has begun (a change may have to arrive to start it).
  bool waitHeld(const QString& folder) {
    return waitForWorkspace([&] {
      std::lock_guard<std::mutex> lock(state_->mutex);
      return state_->holding.contains(folder);
    }, 10000);
  }
  void release(const QString& folder) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->holding.remove(folder);
    state_->changed.notify_all();
  }
  QStringList guiThreadListings() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->guiThreadListings;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    QSet<QString> toHold;
    QSet<QString> holding;
    QStringList guiThreadListings;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The inotify descriptors the process holds.
inline int inotifyDescriptorCount() {
  int count = 0;
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString& name : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    char target[256];
    const QByteArray link = QFile::encodeName(fds.filePath(name));
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    if (length > 0 && std::string_view(target, static_cast<size_t>(length)) == "anon_inode:inotify") ++count;
  }
  return count;
}

}  // namespace dorvane::testing

#include "cards/card_services.h"
#include "cards/cron_session_workspace_dirs.h"
#include "cards/files/workspace_files.h"
#include "cards/right_sidebar_state.h"
#include "cards/session_workspace_dir.h"
#include "common/fake_clipboard.h"
#include "common/fake_frame_scheduler.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "testing/fake_event_tracker.h"
#include "testing/virtual_clock.h"

namespace dorvane::testing {

// CardServices over fakes, with a real WorkspaceFiles and sidebar state, for the file views and actions.
struct WorkspaceServices {
  VirtualClock clock;
  FakeUrlOpener opener;
  MessageBarService messages{clock};
  FakeClipboard clipboard;
  FakeFrameScheduler frames;
  RightSidebarState sidebar;
  CronSessionWorkspaceDirs cron;
  SessionWorkspaceDir workspace{clock, cron};
  FakeEventTracker tracker;
  WorkspaceFiles files{&tracker};
  CardServices services{CardServices::Ports{.clock = clock,
                                            .opener = opener,
                                            .messages = messages,
                                            .clipboard = clipboard,
                                            .frames = frames,
                                            .sidebar = sidebar,
                                            .workspace = workspace,
                                            .request = nullptr,
                                            .tracker = &tracker,
                                            .files = &files}};
};

}  // namespace dorvane::testing
