#pragma once

// The services of the result-card views for tests: fakes for the opener, clipboard and frames, a message bar,
// the sidebar's state and working folder, on the test's clock, with the backend client when the test has one.
//
//   testing::VirtualClock clock;
//   testing::CardTestServices card(clock);
//   controller.setServices(&card.services);
#include "backend/request.h"
#include "cards/card_services.h"
#include "cards/right_sidebar_state.h"
#include "cards/session_workspace_dir.h"
#include "common/fake_clipboard.h"
#include "common/fake_frame_scheduler.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"

// The working folder reads the automation runs' folders once they exist; both forms are built here.
#if __has_include("cards/cron_session_workspace_dirs.h")
#include "cards/cron_session_workspace_dirs.h"
#define DORVANE_CARD_TEST_CRON_DIRS 1
#endif

namespace dorvane::testing {

struct CardTestServices {
  explicit CardTestServices(Clock& clock, Request* request = nullptr)
      : messages(clock),
#ifdef DORVANE_CARD_TEST_CRON_DIRS
        workspace(clock, cron),
#endif
        services({clock, opener, messages, clipboard, frames, sidebar, workspace, request}) {
  }

  FakeUrlOpener opener;
  MessageBarService messages;
  FakeClipboard clipboard;
  FakeFrameScheduler frames;
  RightSidebarState sidebar;
#ifdef DORVANE_CARD_TEST_CRON_DIRS
  CronSessionWorkspaceDirs cron;
#endif
  SessionWorkspaceDir workspace;
  CardServices services;
};

}  // namespace dorvane::testing
