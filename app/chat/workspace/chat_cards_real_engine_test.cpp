// Result cards end to end in the chat destination: the real engine library, a local chat-completions stand-in
// that streams ShowCard calls, and the destination's kept screen with its right sidebar state.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "account/experts/expert_holders.h"
#include "account/experts/expert_repository.h"
#include "cards/right_sidebar_state.h"
#include "cases/case_holders.h"
#include "cases/cases_notifier.h"
#include "cases/cases_repository.h"
#include "chat/core/chat_services.h"
#include "chat/core/chat_session_controller.h"
#include "chat/screen/chat_screen_registry.h"
#include "chat/workspace/chat_destination.h"
#include "chat/workspace/chat_workspace_host.h"
#include "common/fake_clipboard.h"
#include "common/fake_file_picker.h"
#include "common/fake_frame_scheduler.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "engine_client/borvik_client.h"
#include "navigation/navigation_state.h"
#include "testing/chat_controller_harness.h"
#include "testing/chat_test_support.h"
#include "testing/fake_chat_server.h"
#include "testing/fake_event_tracker.h"
#include "testing/qt_printers.h"
#include "testing/real_engine.h"
#include "testing/scripted_replies.h"
#include "testing/task_runner.h"
#include "testing/temp_dir.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using borvik::testing::FakeChatServer;
using borvik::testing::TempDir;
using borvik::testing::TextReply;
using borvik::testing::ToolCallsReply;
using json = nlohmann::json;
using testing::runTask;
using testing::waitUntil;

// A call's result is to leave no trace beside its card, so the test searches the described entries
// for this text, both after the live turn and after the history is read.
constexpr char kAcknowledgement[] = "Card displayed successfully";

// The summary is derived from the title: "类案" gives "类案 摘要". `detail` goes in as given, and an
// empty object stays an empty object.
json showCardArguments(const char* type, const char* title, json detail) {
  return json{{"card_type", type}, {"title", title}, {"summary", std::string(title) + " 摘要"}, {"detail", detail}};
}

// Holds one engine for a whole test while the destination over it can be made anew. What belongs
// to the fixture, such as preferences, cases, navigation and the fake server, lives through such a
// restart; the chat services and the destination do not.
class ChatCardsRealEngineTest : public ::testing::Test {
 protected:
  // The folders exist before the engine starts with its home in one of them. The preferences are
  // filled before a destination is made, because its screens read the model list and the user info
  // from there. A failed start is fatal here, so the test body is then not run.
  void SetUp() override {
    QDir().mkpath(path("home/.vellomir"));
    QDir().mkpath(path("work"));
    ASSERT_TRUE(engine_.start(QString::fromStdString(server_.BaseUrl())));
    prefs_.setText(QStringLiteral("user_info"), QStringLiteral(R"({"data":{"userId":"u-1"}})"));
    prefs_.setText(QStringLiteral("sorvell_model_list"), QStringLiteral(R"([{"id":"m1","name":"模型一"}])"));
  }

  // The destination refers to the chat services, and these use the engine's client, so they go in
  // that order before the engine is shut down. After a failed SetUp both pointers are still null
  // and the resets do nothing.
  void TearDown() override {
    destination_.reset();
    chat_.reset();
    EXPECT_TRUE(engine_.shutDown());
  }

  QString path(const std::string& rel) const { return QString::fromStdString((dir_ / rel).string()); }
  BorvikClient& client() { return engine_.client(); }

  // A new destination over the same engine, as after a restart of the application.
  void makeDestination() {
    // The old pair is gone before the new one is built, the destination first since it refers to
    // the services. On the first call both are null.
    destination_.reset();
    chat_.reset();
    chat_ = std::make_unique<ChatServices>(
        ChatServices::Options{.client = client(),
                              .clientInitialized = [] { return true; },
                              .clock = clock_,
                              .preferences = prefs_.preferences(),
                              .modelReference = &testing::ChatControllerHarness::modelReference});
    destination_ = std::make_unique<ChatDestination>(ChatDestination::Options{.chat = *chat_,
                                                                              .navigation = navigation_,
                                                                              .cases = cases_,
                                                                              .casesNotifier = casesNotifier_,
                                                                              .frames = frames_,
                                                                              .clock = clock_,
                                                                              .preferences = prefs_.preferences(),
                                                                              .files = files_,
                                                                              .clipboard = clipboard_,
                                                                              .opener = opener_,
                                                                              .messages = messages_,
                                                                              .experts = experts_,
                                                                              .roles = roles_,
                                                                              .tracker = &tracker_});
  }

  // The conversation `id` on screen, its history read.
  ChatScreen& showSession(const QString& id) {
    // Selecting the key is what puts the conversation on screen; the events are processed before
    // the host is asked for its entry.
    chat_->holders().setSessionKey(id);
    QCoreApplication::processEvents();
    auto& host = *qobject_cast<ChatWorkspaceHost*>(destination_->hostObject());
    const std::optional<ChatScreenEntry> entry = host.entryFor(id);
    EXPECT_TRUE(entry);
    auto* screen = qobject_cast<ChatScreen*>(
        destination_->screens().screenFor(entry->viewKey, entry->sessionRef, entry->controllerRef, entry->isDraft));
    // Frames and time are fakes, so the test presents a frame and moves the clock by 16 ms itself
    // after the activation.
    destination_->screens().activated(entry->viewKey);
    frames_.presentFrame();
    clock_.advance(std::chrono::milliseconds(16));
    // The history comes from the real engine, so this waits for the state instead of counting
    // events. EXPECT is used because the fatal ASSERT form cannot stand in a function that returns
    // a value.
    EXPECT_TRUE(waitUntil([&] { return screen->controller()->state()->lifecycle == SessionLifecycle::active; }));
    QCoreApplication::processEvents();
    return *screen;
  }

  // Runs one whole turn. The replies it needs must be queued on `server_` before the call.
  void sendAndFinish(ChatScreen& screen, const QString& text) {
    ChatSessionController& controller = *screen.controller();
    // "m1" is the id in the model list that SetUp stored, and the folder is the one the session
    // was created with.
    controller.setConfig({QStringLiteral("m1"), std::nullopt, std::nullopt, path("work")});
    const ChatSendResult sent =
        runTask(controller.sendMessage(text, {BorvikContentBlock::textBlock(text)}, {}, {})).value();
    EXPECT_TRUE(sent.success);
    // A successful send does not mean that the run is over. The cards are compared only once the
    // run is idle and the pending events are delivered.
    EXPECT_TRUE(waitUntil([&] { return controller.state()->runState.status == RunStatus::idle; }));
    QCoreApplication::processEvents();
  }

  // Gives one string per card, such as "call_case:case_search:类案", in the order of the list.
  // Nothing is sorted or merged, so a comparison also catches a duplicate or a changed order.
  static QStringList cardIds(const QList<ResultCardDataPtr>& cards) {
    QStringList ids;
    for (const ResultCardDataPtr& card : cards) ids << card->id + QLatin1Char(':') + card->cardType + QLatin1Char(':') + card->title;
    return ids;
  }

  // Entries of other kinds are passed over; the cards keep their order in the timeline.
  static QStringList entryCards(const ChatSessionState& state) {
    QList<ResultCardDataPtr> cards;
    for (const ChatEntryPtr& entry : state.entries) {
      if (const auto* card = entry->as<ResultCardEntry>()) cards << card->card;
    }
    return cardIds(cards);
  }

  // Members are destroyed in reverse order, so whatever takes another member in its initializer
  // stands below it.
  TempDir dir_;
  FakeChatServer server_;
  testing::VirtualClock clock_;
  testing::TempPreferences prefs_;
  FakeFrameScheduler frames_;
  FakeFilePicker files_;
  FakeClipboard clipboard_;
  FakeUrlOpener opener_;
  MessageBarService messages_{clock_};
  testing::FakeEventTracker tracker_;
  ExpertHolders experts_;
  ExpertRepository roles_{ExpertRepository::Options{}};
  NavigationState navigation_;
  CaseHolders cases_;
  QTemporaryDir casesDir_;
  // Refers to the folder, the preferences and the clock above, and is itself used by the notifier
  // below.
  CasesRepository casesRepository_{{.baseDir = casesDir_.path(), .preferences = prefs_.preferences(), .clock = clock_}};
  CasesNotifier casesNotifier_{casesRepository_, cases_, clock_};
  // path() reads `dir_`, which therefore has to be declared earlier.
  testing::RealEngine engine_{path("home"), clock_};
  std::unique_ptr<ChatServices> chat_;
  std::unique_ptr<ChatDestination> destination_;
};

TEST_F(ChatCardsRealEngineTest, StreamedShowCardsBecomeCardsThatOpenTheCatalogOnceAndComeBackFromHistory) {
  // The session is created straight through the client, before there is a destination, and its id
  // finds the same conversation again after the restart.
  const QString id = runTask(client().sessionCreate(QStringLiteral("租赁纠纷"), path("work"))).value();
  ASSERT_FALSE(id.isEmpty());
  makeDestination();
  ChatScreen& screen = showSession(id);
  RightSidebarState& sidebar = destination_->rightSidebar();
  // The sidebar has to start hidden: only then does a single change counted by the spy mean that
  // it was opened once.
  ASSERT_FALSE(sidebar.visible());
  QSignalSpy shown(&sidebar, &RightSidebarState::visibleChanged);

  // Both replies belong to one turn: the first makes two calls, the second is the text that ends
  // the turn. Only the first call carries something in its detail; the other has an empty object.
  server_.Enqueue(ToolCallsReply({{"call_case", "ShowCard", showCardArguments("case_search", "类案", {{"fetch_id", "f-1"}})},
                                  {"call_memo", "ShowCard", showCardArguments("timeline_note", "时间线", json::object())}}));
  server_.Enqueue(TextReply({"检索完成。"}));
  sendAndFinish(screen, QStringLiteral("帮我检索类案"));

  const ChatSessionState& state = *screen.controller()->state();
  // A card's id is the id of its call. The same list is compared with the timeline and the
  // sidebar, live and after the restart.
  const QStringList expected{QStringLiteral("call_case:case_search:类案"), QStringLiteral("call_memo:timeline_note:时间线")};
  EXPECT_EQ(entryCards(state), expected) << "one card per call, its result adds none";
  for (const QString& entry : testing::describeEntries(state.entries)) {
    EXPECT_FALSE(entry.contains(QLatin1String(kAcknowledgement))) << entry.toStdString();
    EXPECT_FALSE(entry.contains(QLatin1String("ShowCard"))) << entry.toStdString();
  }
  EXPECT_EQ(cardIds(sidebar.sessionCards()), expected);
  EXPECT_TRUE(sidebar.visible()) << "a new card with a detail view opened the catalog";
  // Two cards arrived, yet the visibility changed once.
  EXPECT_EQ(shown.count(), 1);
  EXPECT_EQ(sidebar.selectedCard(), nullptr) << "the catalog, not the card";
  EXPECT_TRUE(sidebar.openedCards().isEmpty());
  EXPECT_EQ(sidebar.tab(), RightSidebarTab::skillResult);

  // Hidden again, the same cards do not open it a second time.
  sidebar.setVisible(false);
  // This turn brings no new card, only text, so the sidebar has to stay as the user left it.
  server_.Enqueue(TextReply({"还有什么需要？"}));
  sendAndFinish(screen, QStringLiteral("谢谢"));
  EXPECT_FALSE(sidebar.visible());

  // The engine's stored conversation gives the same cards after a restart.
  makeDestination();
  // `screen`, `sidebar` and `state` belonged to the destination that was just replaced and must
  // not be used from here on.
  ChatScreen& reloaded = showSession(id);
  EXPECT_EQ(entryCards(*reloaded.controller()->state()), expected);
  EXPECT_EQ(cardIds(destination_->rightSidebar().sessionCards()), expected);
  // The history is another way into the timeline than the stream, so the acknowledgement is looked
  // for again.
  for (const QString& entry : testing::describeEntries(reloaded.controller()->state()->entries)) {
    EXPECT_FALSE(entry.contains(QLatin1String(kAcknowledgement))) << entry.toStdString();
  }
}

}  // namespace
}  // namespace dorvane
