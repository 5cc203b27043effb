#pragma once

// The main screen's controllers over fakes, for its logic and render tests: the navigation, chat and case
// holders, the history lists over a scripted engine, the backend, the update notifier and a guide service the
// test can answer. Frames are presented by the test (frames.presentFrame()), time by the virtual clock.
//
//   MainScreenHarness h;
//   h.setHistory({{"s-1", "合同"}});
//   h.sidebar().openHistoryRow("s-1");
#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "automation/tasks/automation_running_tasks.h"
#include "backend/update_notifier.h"
#include "cards/cron_session_workspace_dirs.h"
#include "cards/right_sidebar_state.h"
#include "cases/case_holders.h"
#include "chat/core/chat_history_lists.h"
#include "chat/core/chat_holders.h"
#include "chat/core/chat_session_summaries.h"
#include "common/fake_file_picker.h"
#include "common/fake_frame_scheduler.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "shell/app_root.h"
#include "shell/navigation/main_navigation_controller.h"
#include "navigation/navigation_state.h"
#include "account/onboarding/newbie_guide_service.h"
#include "testing/backend_harness.h"
#include "testing/fake_backend.h"
#include "testing/fake_case_ports.h"
#include "testing/fake_engine_client.h"
#include "testing/fake_event_tracker.h"
#include "testing/fake_update_service.h"
#include "testing/recording_app_log.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane::testing {

// A sidebar summary of a conversation.
ChatSessionSummary summaryOf(const QString& sessionId, ChatSidebarStatus status, int unread);

class ScriptedGuide final : public NewbieGuideService {
 public:
  bool shouldShow() override {
    ++asked;
    return answer;
  }
  void markSeen() override { ++seen; }

  bool answer = false;
  int asked = 0;
  int seen = 0;
};

struct HistoryEntry {
  QString sessionId;
  QString title;
  qint64 updatedAt = 0;  // milliseconds since the epoch; 0: no time
};

class MainScreenHarness;

// The writes to the navigation, case and chat holders in the order they happen: "navigation=<label>",
// "case=<id or none>", "key=<session key>", "reset" (the draft's working folder), and with `expanded` also
// "expanded=<ids, sorted>".
struct HolderWrites {
  explicit HolderWrites(MainScreenHarness& h, bool expanded = false);
  QStringList log;
};

class MainScreenHarness {
 public:
  explicit MainScreenHarness(QString runningVersion = QStringLiteral("1.1.9"));
  ~MainScreenHarness();

  // Makes the controllers (the screen is not shown yet).
  void make();
  // A main screen over these fakes for an application root: the root's update flow, frames and logout.
  MainNavigationController* build(const AppRoot::MainScreenContext& context);
  MainNavigationController& screen() { return *screen_; }
  SidebarController& sidebar() { return *screen_->sidebar(); }
  UserMenuController& menu() { return *screen_->userMenu(); }
  ShellDialogs& dialogs() { return *screen_->dialogs(); }
  // Removes the screen, as a logout does.
  void removeScreen() { screen_.reset(); }

  // The history the engine lists, loaded now.
  void setHistory(const QList<HistoryEntry>& entries);
  // Stores the values the account services write at login.
  void storeUser(const QString& userInfo, bool member, qint64 points, bool loggedIn = true,
                 const QString& token = QStringLiteral("tok"));

  VirtualClock clock;
  FakeFrameScheduler frames;
  FakeEngineClient engine;
  NavigationState navigation;
  ChatHolders chat;
  CaseHolders cases;
  TempPreferences prefs;
  ChatSessionSummariesNotifier summaries{prefs.preferences(), clock};
  ChatHistoryLists history{engine, [] { return true; }, chat};
  FakeEventTracker tracker;
  FakeBackend backend;
  MessageBarService messageBar{clock};
  FakeUrlOpener opener;
  FakeUpdateService updateService;
  RecordingAppLog log;
  UpdateNotifier notifier;
  ScriptedGuide guide;
  QString runningVersion;
  QString webHost = QStringLiteral("https://web.example");
  QString envLabel;
  // The folder panel of the case form the dialog host shows.
  FakeFilePicker folders;
  // What the sidebar's case creation answers (the new case's id), and how often it ran.
  std::optional<QString> createdCaseId;
  int caseDialogs = 0;
  int logouts = 0;
  // The knowledge index's folder switches, "<none>" for no folder.
  QStringList workspaceSwitches;
  // The case section's dialog and store.
  FakeCasePorts casePorts{cases, clock};
  // What the scheduled tasks page writes when it opens a run, and its runs in progress. The page starts when the
  // navigation first turns to it (not when the screen is made, so tests of other parts see no automation calls).
  RightSidebarState rightSidebar;
  CronSessionWorkspaceDirs cronDirs;
  AutomationRunningTasks automationRunning;
  // The member centre's payment and user calls, addressed to a closed local port (every call fails, so the page
  // shows what the preferences hold).
  BackendHarness memberCalls{{.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/lawyer/")}};

 private:
  std::unique_ptr<MainNavigationController> screen_;
};

}  // namespace dorvane::testing
