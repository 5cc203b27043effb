#include "chat/workspace/chat_destination.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "backend/local_paths.h"
#include "cards/card_services.h"
#include "cards/cron_session_workspace_dirs.h"
#include "cards/files/workspace_files.h"
#include "cards/session_workspace_dir.h"
#include "cases/case_holders.h"
#include "cases/cases_notifier.h"
#include "cases/cases_repository.h"
#include "chat/composer/chat_config_bar.h"
#include "chat/screen/chat_screen_registry.h"
#include "chat/core/chat_services.h"
#include "chat/core/chat_session_controller.h"
#include "chat/core/session_row_status.h"
#include "chat/workspace/chat_workspace_host.h"
#include "common/fake_clipboard.h"
#include "common/fake_file_picker.h"
#include "common/fake_frame_scheduler.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "account/experts/expert_holders.h"
#include "account/experts/expert_repository.h"
#include "navigation/navigation_state.h"
#include "timeline/timeline_actions.h"
#include "testing/chat_test_support.h"
#include "testing/fake_engine_client.h"
#include "testing/fake_event_tracker.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

constexpr char kUserInfo[] = R"({"data":{"userId":"u-1"}})";

// The chat destination as the main screen makes it, over a scripted engine: the shared holders it reacts to
// are the application's, and each kept screen is made and shown the way the host's view does it.
struct DestinationWorld {
  testing::VirtualClock clock;
  testing::FakeEngineClient engine;
  testing::TempPreferences prefs;
  FakeFrameScheduler frames;
  FakeFilePicker files;
  FakeClipboard clipboard;
  FakeUrlOpener opener;
  MessageBarService messages{clock};
  testing::FakeEventTracker tracker;
  NavigationState navigation;
  CaseHolders cases;
  QTemporaryDir casesDir;
  CasesRepository casesRepository{{.baseDir = casesDir.path(), .preferences = prefs.preferences(), .clock = clock}};
  CasesNotifier casesNotifier{casesRepository, cases, clock};
  ExpertHolders experts;
  ExpertRepository roles{ExpertRepository::Options{}};
  std::unique_ptr<ChatServices> chat;
  std::unique_ptr<ChatDestination> destination;
  std::function<QMap<QString, QString>()> thinkingLevels = nullptr;

  DestinationWorld() {
    prefs.setText(QStringLiteral("user_info"), QString::fromLatin1(kUserInfo));
    prefs.setText(QStringLiteral("sorvell_model_list"), QStringLiteral(R"([{"id":"m1","name":"模型一"}])"));
    chat = std::make_unique<ChatServices>(ChatServices::Options{
        .client = engine, .clientInitialized = [] { return true; }, .clock = clock, .preferences = prefs.preferences()});
  }
  ~DestinationWorld() {
    destination.reset();
    chat.reset();
  }

  void make() {
    destination = std::make_unique<ChatDestination>(ChatDestination::Options{.chat = *chat,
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
                                                                              .tracker = &tracker,
                                                                              .thinkingLevels = thinkingLevels});
  }

  ChatWorkspaceHost& host() { return *qobject_cast<ChatWorkspaceHost*>(destination->hostObject()); }

  // The screen of the host's entry for `ref`, made and told it is shown, as the host's view does.
  ChatScreen& show(const QString& ref) {
    QCoreApplication::processEvents();
    const std::optional<ChatScreenEntry> entry = host().entryFor(ref);
    EXPECT_TRUE(entry) << ref.toStdString();
    auto* screen = qobject_cast<ChatScreen*>(
        destination->screens().screenFor(entry->viewKey, entry->sessionRef, entry->controllerRef, entry->isDraft));
    destination->screens().activated(entry->viewKey);
    frames.presentFrame();
    QCoreApplication::processEvents();
    return *screen;
  }

  // A conversation's screen reads its history after one frame's delay; the read ends before the test does.
  void finishHistoryRead(ChatScreen& screen) {
    clock.advance(std::chrono::milliseconds(16));
    testing::waitUntil([&] { return screen.controller()->state()->lifecycle == SessionLifecycle::active; });
  }

  void listSessions(const QList<BorvikSessionInfo>& sessions) {
    engine.respond(QStringLiteral("sessionList"), QVariant::fromValue(sessions));
    chat->historyLists().invalidate();
    testing::waitUntil([this] { return !chat->historyLists().rawAgentSessions().isLoading(); });
  }
};

CaseInfo caseWithFolder(const QString& id, const QString& folder, QStringList sessions = {}) {
  return CaseInfo{.id = id, .name = id, .workspaceDir = folder, .sessionIds = std::move(sessions)};
}

// Opening the chat records its page once until the user goes elsewhere, and a case's chat records the case
// task's page.
TEST(ChatDestinationTest, OpeningTheChatOrACaseChatRecordsItsPage) {
  DestinationWorld w;
  w.navigation.setCurrentNavigation(NavigationItem::chat);
  w.make();
  w.show("__draft__");
  w.navigation.setCurrentNavigation(NavigationItem::chat);
  w.navigation.setCurrentNavigation(NavigationItem::caseChat);
  w.navigation.setCurrentNavigation(NavigationItem::chat);
  QStringList pages;
  for (const testing::FakeEventTracker::Event& event : w.tracker.eventsNamed(QStringLiteral("$$_page_start"))) {
    pages << event.pageName;
  }
  EXPECT_EQ(pages, (QStringList{"vellomir_session_create", "vellomir_case_task", "vellomir_session_create"}));
}

// The thinking levels are the application's, chosen on any screen or reloaded after a login: an open model menu
// shows the level stored now, not the one it was opened with.
TEST(ChatDestinationTest, AnOpenModelMenuShowsTheLevelsStoredNow) {
  QMap<QString, QString> stored{{QStringLiteral("m1"), QStringLiteral("low")}};
  DestinationWorld w;
  w.prefs.setText(QStringLiteral("sorvell_model_list"),
                  QStringLiteral(R"([{"id":"m1","name":"模型一","supportedThinkingLevels":["low","high"],"defaultThinkingLevel":"low"}])"));
  w.thinkingLevels = [&stored] { return stored; };
  w.make();
  ChatScreen& draft = w.show("__draft__");
  auto* bar = qobject_cast<ChatConfigBar*>(draft.configBarObject());
  ASSERT_TRUE(bar);
  bar->toggle(ChatConfigBar::ModelPopup);
  bar->hoverModel(0);
  const auto levelShown = [bar] {
    for (const QVariant& row : bar->flyout().toMap().value(QStringLiteral("levels")).toList()) {
      if (row.toMap().value(QStringLiteral("selected")).toBool()) return row.toMap().value(QStringLiteral("level")).toString();
    }
    return QString();
  };
  ASSERT_EQ(levelShown(), "low");
  QSignalSpy popup(bar, &ChatConfigBar::popupChanged);

  stored[QStringLiteral("m1")] = QStringLiteral("high");
  w.destination->thinkingLevelsChanged();
  EXPECT_GE(popup.count(), 1) << "the open menu is told";
  EXPECT_EQ(levelShown(), "high");
}

// A case's draft works in the case's folder; tapping the sidebar's chat entry deselects the case and the home
// draft leaves that folder for the default one.
TEST(ChatDestinationTest, TheDraftLeavesTheCaseFolderWhenTheCaseIsDeselected) {
  DestinationWorld w;
  w.cases.setCases({caseWithFolder("c1", "/cases/c1")});
  w.navigation.setCurrentNavigation(NavigationItem::caseChat);
  w.cases.setSelectedCaseId(QStringLiteral("c1"));
  w.make();
  ChatScreen& draft = w.show("__draft__");
  ASSERT_EQ(draft.configuration().selectedFolder(), "/cases/c1");

  // The sidebar's writes when its chat entry is tapped with a case selected.
  w.navigation.setCurrentNavigation(NavigationItem::chat);
  w.cases.setSelectedCaseId(std::nullopt);
  w.chat->holders().setSessionKey(QStringLiteral("__draft__"));
  w.chat->holders().requestDraftWorkspaceReset();
  EXPECT_EQ(draft.configuration().selectedFolder(), std::nullopt);
  EXPECT_EQ(draft.configuration().defaultFolder(), std::nullopt);
  EXPECT_EQ(draft.configuration().currentConfig().workspaceDir, std::nullopt);
}

// Before logout the application root asks every input bar to hand its text to the drafts store: whatever the
// store holds then, the field's text is what it keeps.
TEST(ChatDestinationTest, TheFlushBeforeLogoutWritesTheDraftsInput) {
  DestinationWorld w;
  w.make();
  ChatScreen& draft = w.show("__draft__");
  auto* composer = qobject_cast<ChatComposer*>(draft.composerObject());
  ASSERT_TRUE(composer->isDraftReady());
  composer->setText(QStringLiteral("未写完的问题"));
  w.chat->drafts().remove(QStringLiteral("__draft__"));
  ASSERT_EQ(w.chat->drafts().getDraft(QStringLiteral("__draft__")), std::nullopt);

  w.chat->holders().requestInputDraftFlush();
  const std::optional<ChatInputDraft> stored = w.chat->drafts().getDraft(QStringLiteral("__draft__"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->text, "未写完的问题");
}

// The working folder follows the shared holders while the screens live: a case selected while the home draft
// shows gives it the case's folder, and a conversation gets the folder the case sessions' list records for it
// when that list arrives.
TEST(ChatDestinationTest, TheCaseFolderFollowsTheSelectionAndTheCaseSessions) {
  DestinationWorld w;
  w.cases.setCases({caseWithFolder("c1", "/cases/c1")});
  w.chat->holders().setSessionKey(QStringLiteral("s-1"));
  w.make();
  ChatScreen& conversation = w.show("s-1");
  w.finishHistoryRead(conversation);
  EXPECT_EQ(conversation.configuration().selectedFolder(), std::nullopt);

  BorvikSessionInfo listed;
  listed.sessionId = QStringLiteral("s-1");
  listed.displayName = QStringLiteral("合同审查");
  listed.workspaceDir = QStringLiteral("/work/s-1");
  w.listSessions({listed});
  EXPECT_EQ(conversation.configuration().selectedFolder(), "/work/s-1");

  w.chat->holders().setSessionKey(QStringLiteral("__draft__"));
  ChatScreen& draft = w.show("__draft__");
  EXPECT_EQ(draft.configuration().selectedFolder(), std::nullopt);
  w.cases.setSelectedCaseId(QStringLiteral("c1"));
  EXPECT_EQ(draft.configuration().selectedFolder(), "/cases/c1");
  EXPECT_EQ(conversation.configuration().selectedFolder(), "/work/s-1") << "only the home draft takes the case";
}

// The one working folder of the conversation on screen, as the cards and the feedback dialog read it: the case's
// folder, the automation run's, a draft's default folder (kept while nothing it read changes), the folder the
// engine recorded once the list arrives.
TEST(ChatDestinationTest, TheWorkingFolderOnScreenFollowsTheKeyTheCaseTheRunsAndTheList) {
  DestinationWorld w;
  w.cases.setCases({caseWithFolder("c1", "/cases/c1", {"s-2"})});
  w.make();
  SessionWorkspaceDir& dir = w.destination->sessionWorkspaceDir();
  const QString draftDefault = dir.folder();
  EXPECT_EQ(draftDefault, buildDefaultWorkspaceDirectory(w.clock.now()));
  w.clock.advance(std::chrono::seconds(3));
  w.show("__draft__");
  EXPECT_EQ(dir.folder(), draftDefault) << "nothing it read changed";

  w.cases.setSelectedCaseId(QStringLiteral("c1"));
  EXPECT_EQ(dir.folder(), "/cases/c1");

  w.cases.setSelectedCaseId(std::nullopt);
  w.chat->holders().setSessionKey(QStringLiteral("s-1"));
  EXPECT_EQ(dir.sessionKey(), "s-1");
  EXPECT_EQ(dir.folder(), buildDefaultWorkspaceDirectory(w.clock.now())) << "the list has not arrived";
  BorvikSessionInfo listed;
  listed.sessionId = QStringLiteral("s-1");
  listed.workspaceDir = QStringLiteral("/work/s-1");
  w.listSessions({listed});
  EXPECT_EQ(dir.folder(), "/work/s-1");
  w.destination->cronSessionWorkspaceDirs().record(QStringLiteral("s-1"), QStringLiteral("/auto/s-1"));
  EXPECT_EQ(dir.folder(), "/auto/s-1");

  w.chat->holders().setSessionKey(QStringLiteral("s-2"));
  ChatScreen& conversation = w.show("s-2");
  w.finishHistoryRead(conversation);
  EXPECT_EQ(dir.folder(), "/cases/c1") << "the case holding the session";
  auto* actions = qobject_cast<TimelineActions*>(conversation.timelineActionsObject());
  ASSERT_TRUE(actions);
  EXPECT_EQ(actions->feedbackRequest(QString()).value(QStringLiteral("workspaceDir")), QVariant(QStringLiteral("/cases/c1")));
  EXPECT_EQ(conversation.cardsObject(), w.destination->cardsObject());
  EXPECT_EQ(conversation.folderTip(), "/cases/c1") << "the chip of a conversation shows the folder on screen";
  ASSERT_TRUE(w.destination->cards().files());
  EXPECT_EQ(w.destination->cards().files()->folder(), "/cases/c1") << "the sidebar's tree and outputs follow it";

  w.chat->holders().setSessionKey(QStringLiteral("s-1"));
  ChatScreen& automated = w.show("s-1");
  w.finishHistoryRead(automated);
  EXPECT_EQ(automated.folderTip(), "/auto/s-1");
  EXPECT_EQ(automated.folderLabel(), "s-1");
}

// The expert store leaves an expert and a prompt for the home draft: after the next frame the draft takes both
// and the holders are empty again.
TEST(ChatDestinationTest, TheHomeDraftTakesTheExpertLeftForIt) {
  DestinationWorld w;
  w.make();
  ChatScreen& draft = w.show("__draft__");
  const Expert expert{.id = QStringLiteral("e-1"), .title = QStringLiteral("合同专家"), .name = QStringLiteral("合同专家")};
  ExpertHolders& experts = w.destination->experts();
  experts.setPendingDraftPrompt(QStringLiteral("  请审查这份合同  "));
  experts.setPendingDraftExpert(expert);
  EXPECT_EQ(draft.configuration().selectedExpert(), std::nullopt) << "not before the frame";

  w.frames.presentFrame();
  EXPECT_EQ(draft.configuration().selectedExpert(), expert);
  EXPECT_EQ(draft.configuration().prefillText(), "请审查这份合同");
  EXPECT_EQ(experts.pendingDraftExpert(), std::nullopt);
  EXPECT_EQ(experts.pendingDraftPrompt(), std::nullopt);
}

// The user opens a conversation and picks another row before its history has arrived: what the history holds was
// there before, so the row shows no unread mark. What arrives while it is not shown still does.
TEST(ChatDestinationTest, AConversationLeftBeforeItsHistoryArrivedHasNothingUnread) {
  DestinationWorld w;
  w.make();
  BorvikSessionInfo first;
  first.sessionId = QStringLiteral("s-1");
  BorvikSessionInfo second;
  second.sessionId = QStringLiteral("s-2");
  w.listSessions({first, second});
  const QList<QVariantMap> history{testing::historyTextLine("s-1", "u1", true, QStringLiteral("问题")),
                                   testing::historyTextLine("s-1", "a1", false, QStringLiteral("回答"))};
  w.engine.respond(QStringLiteral("sessionGetHistory"), QVariant::fromValue(history));
  w.engine.hold(QStringLiteral("sessionGetHistory"));
  w.navigation.setCurrentNavigation(NavigationItem::chat);
  w.chat->holders().setSessionKey(QStringLiteral("s-1"));
  ChatScreen& left = w.show("s-1");
  w.clock.advance(std::chrono::milliseconds(16));
  ASSERT_TRUE(testing::waitUntil([&] { return w.engine.waiting(QStringLiteral("sessionGetHistory")) == 1; }));

  w.chat->holders().setSessionKey(QStringLiteral("s-2"));
  ChatScreen& other = w.show("s-2");
  w.engine.release(QStringLiteral("sessionGetHistory"));
  w.finishHistoryRead(left);
  w.finishHistoryRead(other);
  EXPECT_EQ(left.controller()->state()->entries.size(), 2);
  const auto statusOf = [&w](const char* sessionId) {
    return sessionRowStatus(w.chat->summaries().summaries().find(QString::fromLatin1(sessionId)));
  };
  EXPECT_EQ(statusOf("s-1"), ChatSessionRowStatus::none);

  const testing::ChatEventScript events(QStringLiteral("s-1"));
  w.engine.deliverStreamEvent(events.messageStart());
  w.engine.deliverStreamEvent(events.text(QStringLiteral("新的回复")));
  w.engine.deliverStreamEvent(events.end());
  QCoreApplication::processEvents();
  EXPECT_EQ(statusOf("s-1"), ChatSessionRowStatus::unread);
}

}  // namespace
}  // namespace dorvane
