// The expert store's summon through the chat destination as the application wires it, on a real window's frames:
// nothing else repaints the window, yet the hand-over reaches the fresh draft screen (the expert selected, the
// question in its input).
#include "shell/expert_draft_ports.h"

#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "account/experts/expert_holders.h"
#include "account/experts/expert_repository.h"
#include "cases/case_holders.h"
#include "cases/cases_notifier.h"
#include "cases/cases_repository.h"
#include "chat/composer/chat_input_drafts.h"
#include "chat/core/chat_services.h"
#include "chat/screen/chat_screen.h"
#include "chat/screen/chat_screen_registry.h"
#include "chat/workspace/chat_destination.h"
#include "chat/workspace/chat_workspace_host.h"
#include "common/fake_clipboard.h"
#include "common/fake_file_picker.h"
#include "common/fake_url_opener.h"
#include "common/frame_scheduler.h"
#include "common/message_bar_service.h"
#include "navigation/navigation_state.h"
#include "testing/fake_engine_client.h"
#include "testing/fake_event_tracker.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// The locals are declared in order of dependence: later ones are given references to earlier ones,
// and destruction in reverse takes the store and the destination down before the window, the clock
// and the services they use.
TEST(ExpertDraftPortsTest, TheSummonReachesAFreshDraftScreenOnItsOwnFrames) {
  QQuickWindow window;
  window.resize(400, 300);
  // The window must be shown, since a hidden Qt Quick window renders no frames and the scheduler
  // is built on this one.
  window.show();
  WindowFrameScheduler frames(&window);
  testing::VirtualClock clock;
  testing::FakeEngineClient engine;
  testing::TempPreferences prefs;
  prefs.setText(u"user_info"_s, uR"({"data":{"userId":"u-1"}})"_s);
  FakeFilePicker files;
  FakeClipboard clipboard;
  FakeUrlOpener opener;
  MessageBarService messages(clock);
  testing::FakeEventTracker tracker;
  NavigationState navigation;
  CaseHolders cases;
  QTemporaryDir casesDir;
  CasesRepository casesRepository({.baseDir = casesDir.path(), .preferences = prefs.preferences(), .clock = clock});
  CasesNotifier casesNotifier(casesRepository, cases, clock);
  ChatServices chat({.client = engine, .clientInitialized = [] { return true; }, .clock = clock,
                     .preferences = prefs.preferences()});
  ExpertHolders experts;
  // The role text is a fixed answer, so the draft can take the expert without a real download.
  ExpertRepository roles({.download = [](QString) -> QCoro::Task<QString> { co_return u"# 角色"_s; }});
  ChatDestination destination({.chat = chat,
                               .navigation = navigation,
                               .cases = cases,
                               .casesNotifier = casesNotifier,
                               .frames = frames,
                               .clock = clock,
                               .preferences = prefs.preferences(),
                               .files = files,
                               .clipboard = clipboard,
                               .opener = opener,
                               .messages = messages,
                               .experts = experts,
                               .roles = roles,
                               .tracker = &tracker});
  auto& host = *qobject_cast<ChatWorkspaceHost*>(destination.hostObject());
  // What the chat host's view does for the screen it shows: make it and tell it that it is shown.
  const auto showActive = [&]() -> ChatScreen* {
    // While the host has no entry for its active session the answer is null, which lets the wait
    // below ask again.
    const std::optional<ChatScreenEntry> entry = host.entryFor(host.activeSessionRef());
    if (!entry) return nullptr;
    auto* screen = qobject_cast<ChatScreen*>(
        destination.screens().screenFor(entry->viewKey, entry->sessionRef, entry->controllerRef, entry->isDraft));
    destination.screens().activated(entry->viewKey);
    return screen;
  };
  ASSERT_TRUE(testing::waitUntil([&] { return showActive() != nullptr; }));
  // Remembered before the summon, because the switch to the fresh draft is recognised by a view
  // key different from this one.
  const int oldKey = host.activeViewKey();
  // A selected case and the expert page are the opposite of what the summon must leave behind, so
  // the checks on both cannot pass on the starting state.
  cases.setSelectedCaseId(u"case-1"_s);
  navigation.setCurrentNavigation(NavigationItem::expert);

  Expert expert;
  expert.id = u"e-7"_s;
  expert.name = u"合同审查"_s;
  // The backend's summon does nothing here, so what reaches the chat comes through the shared
  // holders and the draft ports.
  ExpertStoreController store({.holders = experts,
                               .backend = {.ensureRoleMarkdown = {}, .refreshRoleMarkdown = {}, .hasUpdate = {}, .summon = [](const QString&) {}},
                               .tracker = tracker,
                               .clock = clock,
                               .frames = frames,
                               .navigation = navigation,
                               .cases = cases,
                               .messages = messages,
                               .draft = expertDraftPortsFor(chat, destination)});
  // The spaces around the question are deliberate: the draft's input is expected to hold it
  // without them. Both conditions are checked because a task that is still suspended has not
  // failed either.
  const auto summoned = testing::runTask(store.summonExpert(expert, u"  这份合同有哪些风险？ "_s));
  ASSERT_TRUE(summoned.finished && !summoned.failed()) << summoned.errorText();
  EXPECT_EQ(navigation.currentNavigation(), NavigationItem::chat);
  EXPECT_EQ(cases.selectedCaseId(), std::nullopt);
  EXPECT_EQ(chat.holders().sessionKey(), u"__draft__"_s);

  // The host switches to a fresh draft after a frame; the view then makes its screen.
  ASSERT_TRUE(testing::waitUntil([&] { return host.activeViewKey() != oldKey; }, std::chrono::seconds(10)));
  // Asks again because the active session now belongs to the new draft; the screen made earlier
  // belongs to the old view key.
  ChatScreen* fresh = showActive();
  ASSERT_TRUE(fresh);
  // The entry can be read without a check, as showActive has just found one for the active
  // session.
  EXPECT_TRUE(host.entryFor(host.activeSessionRef())->isDraft);
  // The screen can exist before the expert is handed to it, so the selection is awaited rather
  // than read at once; the checks after it rely on a value being there.
  ASSERT_TRUE(testing::waitUntil([&] { return fresh->configuration().selectedExpert().has_value(); },
                                 std::chrono::seconds(10)));
  EXPECT_EQ(fresh->configuration().selectedExpert()->id, u"e-7"_s);
  EXPECT_EQ(fresh->configuration().prefillText(), u"这份合同有哪些风险？"_s);
  EXPECT_FALSE(experts.pendingDraftExpert()) << "taken by the fresh draft";
}

}  // namespace
}  // namespace dorvane
