#pragma once

// What the tests of the working folder's files share: real files in temporary folders, waiting for the watches'
// changes to arrive, and counting the process's inotify descriptors.
#include <unistd.h>

#include <string_view>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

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
