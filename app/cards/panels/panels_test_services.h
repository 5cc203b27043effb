#pragma once

// The services of the card panels' tests: a virtual clock, a recording opener and clipboard, the message bar.
#include <memory>

#include "cards/card_services.h"
#include "cards/cron_session_workspace_dirs.h"
#include "cards/right_sidebar_state.h"
#include "cards/session_workspace_dir.h"
#include "common/fake_clipboard.h"
#include "common/fake_frame_scheduler.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "testing/virtual_clock.h"

namespace dorvane::testing {

struct PanelsTestServices {
  VirtualClock clock;
  FakeUrlOpener opener;
  MessageBarService messages{clock};
  FakeClipboard clipboard;
  FakeFrameScheduler frames;
  RightSidebarState sidebar;
  CronSessionWorkspaceDirs cron;
  SessionWorkspaceDir workspace{clock, cron};
  CardServices services;
  QStringList shownMessages;

  // The conversation on screen works in `folder` (its case's folder).
  void setWorkingFolder(const QString& folder) {
    workspace.setSessionKey(QStringLiteral("session-1"), false);
    workspace.setSessionCaseFolder(folder);
  }

  // `request`: the backend's requests (DetailStandin::request()); none by default.
  explicit PanelsTestServices(Request* request = nullptr)
      : services(CardServices::Ports{.clock = clock,
                                     .opener = opener,
                                     .messages = messages,
                                     .clipboard = clipboard,
                                     .frames = frames,
                                     .sidebar = sidebar,
                                     .workspace = workspace,
                                     .request = request}) {
    QObject::connect(&messages, &MessageBarService::messageShown, &messages,
                     [this](const QString& text) { shownMessages << text; });
  }
};

}  // namespace dorvane::testing
