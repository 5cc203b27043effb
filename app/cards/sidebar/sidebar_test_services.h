#pragma once

// The card services of the sidebar's tests: a virtual clock, a recording opener and tracker, the real message bar,
// sidebar state and working folder's files, and a working folder under a fixed home.
#include <memory>

#include <QProcessEnvironment>
#include <QString>

#include "cards/card_services.h"
#include "cards/cron_session_workspace_dirs.h"
#include "cards/files/workspace_files.h"
#include "cards/result_card_data.h"
#include "cards/right_sidebar_state.h"
#include "cards/session_workspace_dir.h"
#include "common/fake_clipboard.h"
#include "common/fake_frame_scheduler.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "testing/fake_event_tracker.h"
#include "testing/virtual_clock.h"

namespace dorvane::testing {

inline QProcessEnvironment sidebarTestEnvironment() {
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/tester"));
  return environment;
}

struct SidebarTestServices {
  VirtualClock clock;
  FakeUrlOpener opener;
  MessageBarService messages{clock};
  FakeClipboard clipboard;
  FakeFrameScheduler frames;
  RightSidebarState sidebar;
  CronSessionWorkspaceDirs cron;
  SessionWorkspaceDir workspace{clock, cron, sidebarTestEnvironment()};
  FakeEventTracker tracker;
  WorkspaceFiles files{&tracker};
  CardServices services{CardServices::Ports{.clock = clock,
                                            .opener = opener,
                                            .messages = messages,
                                            .clipboard = clipboard,
                                            .frames = frames,
                                            .sidebar = sidebar,
                                            .workspace = workspace,
                                            .tracker = &tracker,
                                            .files = &files}};

  // A conversation of the case whose folder is `folder`; its files are listed.
  void workIn(const QString& folder) {
    workspace.setSessionKey(QStringLiteral("session-1"), false);
    workspace.setSessionCaseFolder(folder);
    files.setFolder(workspace.folder());
  }
};

inline ResultCardDataPtr sidebarTestCard(const QString& id, const QString& type, const QString& title = {},
                                         QVariant detail = {}, const QString& summary = {}) {
  return std::make_shared<const ResultCardData>(
      ResultCardData{.id = id, .cardType = type, .title = title, .summary = summary, .detail = std::move(detail),
                     .toolCallId = std::nullopt});
}

}  // namespace dorvane::testing
