#include "chat/screen/chat_screen.h"

#include <algorithm>
#include <functional>
#include <memory>

#include <string>

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "common/fake_clipboard.h"
#include "common/fake_frame_scheduler.h"
#include "testing/chat_test_support.h"
#include "timeline/auto_scroll_controller.h"
#include "timeline/chat_timeline_controllers.h"
#include "timeline/chat_timeline_model.h"
#include "timeline/timeline_round_model.h"
#include "timeline/flickable_scroll_port.h"
#include "timeline/send_anchor_scroll_coordinator.h"
#include "testing/fake_engine_client.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

QCoro::Task<QStringList> noQuestions() { co_return QStringList(); }

ChatControllerRegistry::Services controllerServices(testing::FakeEngineClient& engine, testing::VirtualClock& clock) {
  ChatControllerRegistry::Services services;
  services.controller = {&engine, &clock, nullptr, nullptr};
  return services;
}

// What a screen leans on: the real controllers over the scripted engine, one stored model, a default folder.
struct ScreenWorld {
  testing::VirtualClock clock;
  testing::FakeEngineClient engine;
  ChatControllerRegistry registry{controllerServices(engine, clock)};
  ChatModelCache models;
  DraftSuggestionCache suggestions;

  ChatScreen::Deps deps() {
    ChatScreen::Deps deps;
    deps.controllers = &registry;
    deps.modelCache = &models;
    deps.suggestionCache = &suggestions;
    deps.clock = &clock;
    deps.config.storedModelList = [] { return QStringLiteral(R"([{"id":"m1","name":"模型一"}])"); };
    deps.config.newDefaultFolder = [] { return QStringLiteral("/home/u/Dorvane/new"); };
    deps.fetchSuggestions = noQuestions;
    return deps;
  }
};

// A draft screen over the real controller and the scripted engine: its first send creates the session and
// the same screen continues under the new id.
TEST(ChatScreenTest, FirstSendPromotesTheSameScreen) {
  ScreenWorld world;
  testing::FakeEngineClient& engine = world.engine;
  QStringList tracked;
  QList<std::pair<QString, QString>> promotions;

  ChatScreen::Deps deps = world.deps();
  deps.config.track = [&](QString event, nlohmann::ordered_json) { tracked << event; };
  deps.track = [&](QString event, nlohmann::ordered_json) { tracked << event; };
  FakeFrameScheduler frames;
  FakeClipboard clipboard;
  deps.frames = &frames;
  deps.timeline.clipboard = &clipboard;
  std::optional<int> summarizedUnread;
  deps.syncSummary = [&](const ChatSessionState& state, std::optional<QString>) {
    summarizedUnread = state.unreadCount();
  };
  ChatScreen::Entry entry{"__draft__", "__draft__:1", true,
                          [&](QString previous, QString next) { promotions.append({previous, next}); }};
  ChatScreen screen(deps, entry);
  QCoreApplication::processEvents();
  screen.setActive(true);
  EXPECT_TRUE(screen.isDraftView());
  EXPECT_EQ(screen.modelChipLabel(), "模型一");
  EXPECT_EQ(screen.folderLabel(), "选择工作空间");

  engine.respond("sessionCreate", QStringLiteral("s-42"));
  auto* composer = qobject_cast<ChatComposer*>(screen.composerObject());
  ASSERT_NE(composer, nullptr);
  composer->setText("  你好  ");
  testing::runTask(composer->send());
  EXPECT_EQ(promotions, (QList<std::pair<QString, QString>>{{"__draft__:1", "s-42"}}));
  EXPECT_FALSE(screen.isDraftView());
  EXPECT_EQ(screen.controller()->state()->sessionId, "s-42");
  EXPECT_EQ(screen.configuration().selectedFolder(), QString("/home/u/Dorvane/new"));
  EXPECT_TRUE(tracked.contains("vellomir_session_message_send"));
  EXPECT_EQ(screen.title(), "你好");
  EXPECT_EQ(composer->text(), "") << "accepted: the composer stays empty";
  // The timeline's selection reads the session's entries as shown.
  ASSERT_NE(screen.timelineControllers(), nullptr);
  EXPECT_EQ(screen.property("timelineControllers").value<QObject*>(), screen.timelineControllers());
  screen.timelineControllers()->selection().selectAll();
  EXPECT_EQ(screen.timelineControllers()->selection().selectedText(), "你好");

  // A chosen suggestion gives a new composer with its text; sending it clears the prefill, and the composer is
  // replaced only after the send has returned.
  screen.chooseSuggestion("借款合同的诉讼时效是多久？");
  QCoreApplication::processEvents();
  auto* second = qobject_cast<ChatComposer*>(screen.composerObject());
  ASSERT_NE(second, composer);
  EXPECT_EQ(second->text(), "借款合同的诉讼时效是多久？");
  engine.deliverStreamEvent(testing::ChatEventScript("s-42").end());
  QCoreApplication::processEvents();
  EXPECT_EQ(screen.controller()->state()->unreadCount(), 0);
  EXPECT_EQ(summarizedUnread, 0) << "the shown conversation's summary is not left unread when its run ends";
  testing::runTask(second->send());
  QCoreApplication::processEvents();
  EXPECT_EQ(screen.configuration().prefillText(), std::nullopt);
  EXPECT_EQ(qobject_cast<ChatComposer*>(screen.composerObject())->text(), "");
}

// A reopened conversation's Write comes cut to its start; opening its card has the screen read the whole content.
TEST(ChatScreenTest, OpeningACallGivenCutShowsItsWholeInput) {
  ScreenWorld world;
  testing::FakeEngineClient& engine = world.engine;
  const QString start = QStringLiteral("第一条 付款\n");
  const QString whole = start.repeated(50000);
  const auto map = [](std::initializer_list<std::pair<const char*, QVariant>> members) {
    QVariantMap result;
    for (const auto& [key, value] : members) result.insert(QString::fromUtf8(key), value);
    return result;
  };
  const QVariantMap call = map(
      {{"type", "tool_use"},
       {"id", "call_w"},
       {"name", "Write"},
       {"input", map({{"file_path", "/w/合同全文.txt"}, {"content", start}})},
       {"inputCut", map({{"content", map({{"bytes", whole.toUtf8().size()}, {"lines", 50000}})}})}});
  QVariantMap writeLine = testing::historyTextLine("s-9", "a1", false, QString());
  writeLine[QStringLiteral("message")] = map({{"role", "assistant"}, {"content", QVariantList{call}}});
  QVariantMap resultLine = testing::historyTextLine("s-9", "u2", true, QString());
  resultLine[QStringLiteral("message")] = map(
      {{"role", "user"},
       {"content", QVariantList{map({{"type", "tool_result"}, {"tool_use_id", "call_w"}, {"content", "ok"}})}}});
  engine.respond(QStringLiteral("sessionGetHistory"),
                 QVariant::fromValue(QList<QVariantMap>{testing::historyTextLine("s-9", "u1", true, "写合同"),
                                                        writeLine, resultLine}));
  // Two calls of the model service gave the id: the one whose start the history gave is this call's.
  engine.respond(QStringLiteral("sessionGetToolInputs"),
                 QVariantList{map({{"content", QStringLiteral("another")}}),
                              map({{"file_path", "/w/合同全文.txt"}, {"content", whole}})});
  ChatScreen screen(world.deps(), ChatScreen::Entry{"s-9", "s-9", false, nullptr});
  QCoreApplication::processEvents();
  screen.setActive(true);  // reads the history after a frame
  world.clock.advance(ChatSessionController::kHistoryLoadingFrame);
  const auto writeCall = [&]() -> std::pair<QString, ToolCallItem> {
    for (const ChatEntryPtr& entry : screen.controller()->state()->entries) {
      if (const auto* group = entry->as<ToolCallGroupEntry>(); group && group->indexOfCall("call_w") >= 0) {
        return {group->id, group->calls[group->indexOfCall("call_w")]};
      }
    }
    return {};
  };
  ASSERT_TRUE(testing::waitUntil([&] { return !writeCall().first.isEmpty(); }));
  const auto [groupId, shut] = writeCall();
  ASSERT_EQ(shut.callId, "call_w") << testing::describeEntries(screen.controller()->state()->entries).join(" | ").toStdString();
  EXPECT_EQ(shut.input.toMap().value("content"), start);
  EXPECT_EQ(engine.callsOf("sessionGetToolInputs").size(), 0) << "nothing read while the card is shut";

  auto* actions = qobject_cast<TimelineActions*>(screen.timelineActionsObject());
  ASSERT_NE(actions, nullptr);
  actions->toggleExpanded(QStringLiteral("tool-call:") + groupId + u':' + shut.id);
  ASSERT_TRUE(testing::waitUntil([&] { return writeCall().second.inputCut.isEmpty(); }));
  EXPECT_TRUE(writeCall().second.input.toMap().value("content").toString() == whole);
  ASSERT_EQ(engine.callsOf("sessionGetToolInputs").size(), 1);
  EXPECT_EQ(engine.callsOf("sessionGetToolInputs")[0].arguments, (QVariantList{"s-9", "call_w"}));
}

// While a reply streams, each delta is one change of the screen (its state) and none of the composer, whose
// inputs stay the same; the controller publishes one state per delta.
TEST(ChatScreenTest, AStreamedDeltaNotifiesTheScreenOnceAndTheComposerNever) {
  ScreenWorld world;
  ChatScreen screen(world.deps(), ChatScreen::Entry{"s-1", "s-1", false, nullptr});
  QCoreApplication::processEvents();
  screen.setActive(true);
  world.clock.advance(std::chrono::milliseconds(16));
  // The history is read off the GUI thread: its end is a change of its own, before the reply starts.
  testing::waitUntil([&] { return screen.controller()->state()->lifecycle == SessionLifecycle::active; });
  const testing::ChatEventScript events("s-1", "c1");
  world.engine.deliverStreamEvent(events.messageStart());
  world.engine.deliverStreamEvent(events.text("Die Antwort "));
  QCoreApplication::processEvents();
  auto* composer = qobject_cast<ChatComposer*>(screen.composerObject());
  ASSERT_NE(composer, nullptr);
  int published = 0;
  int screenChanges = 0;
  int composerChanges = 0;
  // The timeline's model follows the session's entries itself: a delta is one change of the reply's row.
  const ChatTimelineModel& timeline = screen.timeline();
  ASSERT_EQ(timeline.rowCount(), 1);
  QSignalSpy rowsInserted(&timeline, &QAbstractItemModel::rowsInserted);
  QSignalSpy roundChanged(timeline.roundModelAt(0), &QAbstractItemModel::dataChanged);
  // The controller may outlive the screen (a history read still under way): the screen ends the connection.
  QObject::connect(screen.controller(), &ChatSessionController::stateChanged, &screen, [&] { ++published; });
  QObject::connect(&screen, &ChatScreen::stateChanged, [&] { ++screenChanges; });
  QObject::connect(composer, &ChatComposer::stateChanged, [&] { ++composerChanges; });
  constexpr int kDeltas = 10;
  for (int i = 0; i < kDeltas; ++i) world.engine.deliverStreamEvent(events.text("weiter "));
  QCoreApplication::processEvents();
  EXPECT_EQ(published, kDeltas);
  EXPECT_EQ(screenChanges, kDeltas);
  EXPECT_EQ(composerChanges, 0);
  EXPECT_EQ(roundChanged.count(), kDeltas);
  EXPECT_EQ(rowsInserted.count(), 0);
  EXPECT_TRUE(timeline.entries().isSameAs(screen.controller()->state()->entries));
  EXPECT_EQ(testing::describeEntries(screen.controller()->state()->entries).last(),
            "reply-2 reply 'Die Antwort " + QString("weiter ").repeated(kDeltas) + "' streaming");
}

// The title bar's replay: offered for an idle, shown conversation with entries; confirmed, the timeline's entries
// are the replay's, growing on the clock until they are the whole conversation again; declined, nothing plays.
TEST(ChatScreenTest, ReplayPlaysTheConversationBackThroughTheTimelineEntries) {
  ScreenWorld world;
  testing::VirtualClock& clock = world.clock;
  testing::FakeEngineClient& engine = world.engine;
  ChatScreen::Deps deps = world.deps();
  bool confirm = false;
  int confirmations = 0;
  deps.confirmReplay = [&]() -> QCoro::Task<bool> {
    ++confirmations;
    co_return confirm;
  };
  ChatScreen screen(deps, ChatScreen::Entry{"__draft__", "__draft__:1", true, nullptr});
  QCoreApplication::processEvents();
  screen.setActive(true);
  EXPECT_FALSE(screen.canReplay()) << "nothing to replay in a draft";

  engine.respond("sessionCreate", QStringLiteral("s-7"));
  auto* composer = qobject_cast<ChatComposer*>(screen.composerObject());
  ASSERT_NE(composer, nullptr);
  composer->setText("核对违约条款");
  testing::runTask(composer->send());
  const testing::ChatEventScript events("s-7");
  engine.deliverStreamEvent(events.messageStart());
  engine.deliverStreamEvent(events.toolCall({.id = "c1", .name = "Read", .arguments = QVariantMap{{"file_path", "/a.txt"}}}));
  engine.deliverStreamEvent(events.toolResult("c1", "1\t第一条"));
  engine.deliverStreamEvent(events.text("违约金按第二条计算。"));
  EXPECT_FALSE(screen.canReplay()) << "not while the run goes on";
  engine.deliverStreamEvent(events.end());
  QCoreApplication::processEvents();
  // The timeline shows the replay's entries while it runs.
  const ChatTimelineModel& timeline = screen.timeline();
  EXPECT_EQ(screen.property("timeline").value<QObject*>(), &timeline);
  const int full = timeline.entries().size();
  ASSERT_GE(full, 3);
  ASSERT_TRUE(screen.canReplay());
  EXPECT_EQ(screen.property("canReplay").toBool(), true);

  screen.toggleReplay();
  QCoreApplication::processEvents();
  EXPECT_EQ(confirmations, 1);
  EXPECT_FALSE(screen.replaying()) << "declined";
  EXPECT_EQ(timeline.entries().size(), full);

  confirm = true;
  screen.openSearch();
  screen.toggleReplay();
  QCoreApplication::processEvents();
  ASSERT_TRUE(screen.replaying());
  EXPECT_TRUE(timeline.replaying()) << "no action bars while it plays";
  EXPECT_FALSE(qobject_cast<ChatConversationSearchController*>(screen.searchObject())->isOpen())
      << "the search closes as the replay starts";
  EXPECT_TRUE(qobject_cast<ChatComposer*>(screen.composerObject())->replaying());
  QList<int> shown{timeline.entries().size()};
  for (int step = 0; step < 100 && screen.replaying(); ++step) {
    clock.advance(std::chrono::milliseconds(100));
    QCoreApplication::processEvents();
    if (timeline.entries().size() != shown.last()) shown.append(timeline.entries().size());
  }
  EXPECT_FALSE(screen.replaying());
  EXPECT_LT(shown.first(), full);
  EXPECT_EQ(shown.last(), full);
  EXPECT_FALSE(timeline.replaying());
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << shown.size();
  EXPECT_EQ(screen.controller()->state()->entries.size(), full) << "the session's own entries stay as they were";
}

// A chat screen over the scripted engine with one answered round, its timeline's scroll port on a bare list of
// 400 × 300 that its content fills, and frames drawn when the test says.
struct ScreenOverAList {
  ScreenWorld world;
  FakeFrameScheduler frames;
  FakeClipboard clipboard;
  std::unique_ptr<ChatScreen> screen;
  ChatComposer* composer = nullptr;
  const testing::ChatEventScript events{"s-9"};
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> list;
  // False: no bare list; the test shows the screen in its own view, whose timeline the port follows.
  bool bareList = true;

  void start(const std::function<void(ChatScreen::Deps&)>& adjust = {}) {
    ChatScreen::Deps deps = world.deps();
    deps.frames = &frames;
    deps.timeline.clipboard = &clipboard;
    if (adjust) adjust(deps);
    screen = std::make_unique<ChatScreen>(deps, ChatScreen::Entry{"__draft__", "__draft__:1", true, nullptr});
    QCoreApplication::processEvents();
    screen->setActive(true);
    world.engine.respond("sessionCreate", QStringLiteral("s-9"));
    composer = qobject_cast<ChatComposer*>(screen->composerObject());
    ASSERT_NE(composer, nullptr);
    send("核对付款期限");
    world.engine.deliverStreamEvent(events.messageStart());
    world.engine.deliverStreamEvent(events.text("付款期限为三十日。"));
    world.engine.deliverStreamEvent(events.end());
    QCoreApplication::processEvents();
    if (!bareList) return;

    QQmlComponent component(&engine);
    component.setData("import QtQuick\nFlickable { width: 400; height: 300; contentHeight: 300 }", QUrl());
    list.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(list) << component.errorString().toStdString();
    list->setParentItem(window.contentItem());
    port().setAnimated(false);
    port().attach(list.get());
    presentFrames();
    ASSERT_EQ(port().offset(), 0);
  }

  void send(const char* text) {
    composer->setText(QString::fromUtf8(text));
    testing::runTask(composer->send());
  }
  // One more answered round.
  void round(const char* question, const char* answer) {
    send(question);
    world.engine.deliverStreamEvent(events.messageStart());
    world.engine.deliverStreamEvent(events.text(QString::fromUtf8(answer)));
    world.engine.deliverStreamEvent(events.end());
    QCoreApplication::processEvents();
  }
  FlickableScrollPort& port() { return screen->timelineControllers()->scrollPort(); }
  void presentFrames(int count = 8) {
    for (int i = 0; i < count; ++i) {
      frames.presentFrame();
      world.clock.advance(std::chrono::milliseconds(100));
      QCoreApplication::processEvents();
    }
  }
};

// When a replay ends, by itself or stopped, the timeline shows the conversation's end, as after a run: the list
// grew under a reader who stayed where the replay began.
TEST(ChatScreenTest, TheEndOfTheConversationComesIntoViewWhenAReplayEnds) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped" : "ended by itself");
    ScreenOverAList s;
    s.start([](ChatScreen::Deps& deps) { deps.confirmReplay = []() -> QCoro::Task<bool> { co_return true; }; });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    s.screen->toggleReplay();
    QCoreApplication::processEvents();
    ASSERT_TRUE(s.screen->replaying());
    s.list->setProperty("contentHeight", 2000);  // the replayed entries fill the list below the reader
    for (int step = 0; step < 100 && s.screen->replaying(); ++step) {
      if (stopped && step == 1) s.screen->toggleReplay();
      s.world.clock.advance(std::chrono::milliseconds(100));
      QCoreApplication::processEvents();
    }
    ASSERT_FALSE(s.screen->replaying());
    EXPECT_EQ(s.port().offset(), 0) << "nothing moves before the next frame";
    s.presentFrames(6);
    EXPECT_EQ(s.port().offset(), s.port().maxExtent());
    EXPECT_EQ(s.port().maxExtent(), 1700);
  }
}

// While the send anchor holds a sent message under the top, it alone moves the list: nothing else follows the
// end, which then lies under the anchor's spacer (a list scrolled there shows only blank space).
TEST(ChatScreenTest, OnlyTheSendAnchorScrollsWhileItHoldsTheSentMessage) {
  ScreenOverAList s;
  s.start();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  // A quick sender: the end follow of the round that just ended is still under way as the message goes.
  s.screen->timelineControllers()->autoScroll().scrollToBottom();
  s.send("违约金呢？");
  const SendAnchorScrollCoordinator& anchor = s.screen->timelineControllers()->coordinator();
  ASSERT_NE(anchor.state(), SendAnchorScrollCoordinator::State::idle);
  ASSERT_GT(anchor.bottomSpacerHeight(), 0);
  s.list->setProperty("contentHeight", 300 + anchor.bottomSpacerHeight());  // the spacer laid out under the list
  s.presentFrames();
  s.world.engine.deliverStreamEvent(s.events.messageStart());
  s.world.engine.deliverStreamEvent(s.events.text("违约金为合同价款的百分之二十。"));
  QCoreApplication::processEvents();
  s.presentFrames();
  // The sent message has no item in this bare list, so the anchor cannot place it and leaves the list alone.
  EXPECT_EQ(s.port().offset(), 0);
}

// A run that fails for want of points stops and shows the points notice once; only a non-member's notice offers
// the upgrade, which is recorded and opens the member purchase page.
TEST(ChatScreenTest, InsufficientPointsShowsTheNoticeAndTheUpgradeOpensThePage) {
  for (const bool member : {false, true}) {
    ScreenWorld world;
    testing::FakeEngineClient& engine = world.engine;
    QStringList tracked;
    QList<bool> notices;
    int pages = 0;
    ChatScreen::Deps deps = world.deps();
    deps.track = [&](QString event, nlohmann::ordered_json) { tracked << event; };
    deps.reactions.isMember = [member] { return member; };
    deps.pointsTip = [&](bool isMember) -> QCoro::Task<bool> {
      notices << isMember;
      co_return !isMember;  // the non-member presses "立即升级"
    };
    deps.openMemberPurchasePage = [&] { ++pages; };
    ChatScreen screen(deps, ChatScreen::Entry{"__draft__", "__draft__:1", true, nullptr});
    QCoreApplication::processEvents();
    screen.setActive(true);
    engine.respond("sessionCreate", QStringLiteral("s-42"));
    auto* composer = qobject_cast<ChatComposer*>(screen.composerObject());
    composer->setText("你好");
    testing::runTask(composer->send());
    engine.deliverStreamEvent(testing::ChatEventScript("s-42").end(QStringLiteral("HTTP 402 Payment Required")));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(notices, QList<bool>{member}) << member;
    EXPECT_EQ(pages, member ? 0 : 1) << member;
    EXPECT_EQ(tracked.count("vellomir_vip_entry_click"), member ? 0 : 1) << member;
  }
}

// While a replay plays, the list follows its end at each change, one jump after the next frame: a replay of a
// conversation taller than the list never plays below it.
TEST(ChatScreenTest, AReplayFollowsTheEndAtEachChange) {
  ScreenOverAList s;
  s.start([](ChatScreen::Deps& deps) { deps.confirmReplay = []() -> QCoro::Task<bool> { co_return true; }; });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  s.round("违约金呢？", "违约金为合同价款的百分之二十。");
  s.round("可以调整吗？", "过高的违约金可以请求适当减少。");

  QSignalSpy changes(s.screen.get(), &ChatScreen::stateChanged);
  s.screen->toggleReplay();
  QCoreApplication::processEvents();
  ASSERT_TRUE(s.screen->replaying());
  s.frames.presentFrame();

  int followed = 0;
  double height = 300;
  for (int step = 0; step < 200 && s.screen->replaying(); ++step) {
    changes.clear();
    s.world.clock.advance(std::chrono::milliseconds(50));
    QCoreApplication::processEvents();
    if (changes.isEmpty() || !s.screen->replaying()) continue;
    height += 150;  // the revealed entry laid out under the others
    s.list->setProperty("contentHeight", height);
    EXPECT_EQ(s.port().offset(), s.port().maxExtent() - 150) << "nothing moves before the next frame";
    s.frames.presentFrame();
    EXPECT_EQ(s.port().offset(), s.port().maxExtent()) << "step " << step;
    ++followed;
  }
  EXPECT_FALSE(s.screen->replaying());
  EXPECT_GE(followed, 3);
}

// The screen's keys, pressed in its own view: Control+F opens the search with its field focused and its text
// selected; typing searches; Enter and Shift+Enter move forward and back around the matches; Escape closes and
// clears, so the search opens again empty; Control+F on a screen that is not the active one does nothing.
TEST(ChatScreenViewTest, SearchKeys) {
  ScreenOverAList s;
  s.bareList = false;
  s.start();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  s.round("LPR 是多少", "LPR 为 3.45%，LPR 每月公布。");
  auto view = testing::RenderedScreen::load(
      "ChatScreenView",
      {.size = {1280, 800}, .properties = {{"screen", QVariant::fromValue<QObject*>(s.screen.get())}, {"active", true}}});
  ASSERT_TRUE(view->isReady());
  QQuickWindow* window = view->window();
  const auto& search = *qobject_cast<ChatConversationSearchController*>(s.screen->searchObject());
  const auto field = [&] { return view->item("chatSearchField"); };

  view->item("chatScreenView")->forceActiveFocus();
  s.screen->setActive(false);
  QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
  EXPECT_FALSE(search.isOpen()) << "not on a screen that is not shown";
  s.screen->setActive(true);
  QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(search.isOpen());
  s.frames.presentFrame();
  ASSERT_NE(field(), nullptr);
  EXPECT_TRUE(field()->hasActiveFocus());

  for (const char key : std::string("lpr")) QTest::keyClick(window, key);
  EXPECT_EQ(search.query(), "lpr");
  EXPECT_EQ(search.counterText(), "1/3");
  const struct {
    Qt::KeyboardModifiers modifiers;
    const char* counter;
  } moves[] = {{Qt::NoModifier, "2/3"}, {Qt::NoModifier, "3/3"},   {Qt::NoModifier, "1/3"},
               {Qt::ShiftModifier, "3/3"}, {Qt::ShiftModifier, "2/3"}, {Qt::NoModifier, "3/3"}};
  for (const auto& move : moves) {
    QTest::keyClick(window, Qt::Key_Return, move.modifiers);
    EXPECT_EQ(search.counterText(), move.counter) << (move.modifiers ? "Shift+Enter" : "Enter");
  }

  // Control+F on the open search: the field keeps its query, all of it selected.
  QMetaObject::invokeMethod(field(), "deselect");
  QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
  s.frames.presentFrame();
  EXPECT_EQ(field()->property("selectedText").toString(), "lpr");
  ASSERT_TRUE(view->waitForFrame());
  EXPECT_EQ(view->text("chatSearchCounter"), "3/3");
  view->save("chat", "search_keys_open");

  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(search.isOpen());
  EXPECT_EQ(search.query(), "");
  ASSERT_TRUE(view->waitForFrame());
  EXPECT_TRUE(view->findAll("chatSearchBar").isEmpty());

  QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(search.isOpen()) << "the keys still reach the screen after its search bar went";
  s.frames.presentFrame();
  ASSERT_TRUE(view->waitForFrame());
  EXPECT_EQ(field()->property("text").toString(), "");
  EXPECT_EQ(view->text("chatSearchCounter"), "0/0");
  EXPECT_TRUE(field()->hasActiveFocus());
  view->save("chat", "search_keys_reopened");

  // Shown again, the conversation started reading its history after a frame's delay: the read ends with the test.
  s.world.clock.advance(std::chrono::milliseconds(16));
  testing::waitUntil([&] { return s.screen->controller()->state()->lifecycle == SessionLifecycle::active; });
}

// The retry bar under a failed run says what happened: a reply with more tool calls than the engine takes is no
// fault of the model; any other failure names the selected model.
TEST(ChatScreenViewTest, TheRetryBarSaysWhatFailed) {
  ScreenOverAList s;
  s.bareList = false;
  s.start();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  auto view = testing::RenderedScreen::load(
      "ChatScreenView",
      {.size = {1280, 800}, .properties = {{"screen", QVariant::fromValue<QObject*>(s.screen.get())}, {"active", true}}});
  ASSERT_TRUE(view->isReady());
  const struct {
    const char* label;
    QString error;
    QString shown;
  } cases[] = {
      {"too many tool calls",
       "[Error: Streaming callback failed: stream event: too many tool calls in one reply (more than 10000)]",
       "本次回复的工具调用过多，已停止执行。请缩小任务范围后重试。"},
      {"a failed request", "[Error: OpenAI streaming API error (HTTP 500): busy]", "模型 模型一 错误，请切换模型或重试。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    s.send("再核对一次");
    s.world.engine.deliverStreamEvent(s.events.messageStart());
    s.world.engine.deliverStreamEvent(s.events.end(c.error));
    QCoreApplication::processEvents();
    ASSERT_TRUE(s.screen->runFailed());
    ASSERT_TRUE(view->waitForFrame());
    EXPECT_TRUE(view->item("retryRunBar")->isVisible());
    EXPECT_EQ(view->text("retryMessage"), c.shown);
  }
  s.send("再核对一次");
  s.world.engine.deliverStreamEvent(s.events.messageStart());
  s.world.engine.deliverStreamEvent(s.events.end(QString(cases[0].error)));
  QCoreApplication::processEvents();
  ASSERT_TRUE(view->waitForFrame());
  view->save("chat", "retry_bar_tool_call_limit");
}

// Control (or Command) + Shift + R starts or stops a replay while the focus is inside the screen; Escape stops a
// running one only.
TEST(ChatScreenViewTest, ReplayKeysWhileTheFocusIsInTheScreen) {
  ScreenOverAList s;
  s.bareList = false;
  int asked = 0;
  s.start([&](ChatScreen::Deps& deps) {
    deps.confirmReplay = [&asked]() -> QCoro::Task<bool> {
      ++asked;
      co_return true;
    };
  });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  auto view = testing::RenderedScreen::load(
      "ChatScreenView",
      {.size = {1280, 800}, .properties = {{"screen", QVariant::fromValue<QObject*>(s.screen.get())}, {"active", true}}});
  ASSERT_TRUE(view->isReady());
  QQuickWindow* window = view->window();
  const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window, key, modifiers);
    QCoreApplication::processEvents();
  };

  press(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(asked, 0) << "not while the focus is elsewhere";

  view->item("chatScreenView")->forceActiveFocus();
  press(Qt::Key_Escape);
  EXPECT_FALSE(s.screen->replaying()) << "Escape does nothing when no replay runs";
  press(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(s.screen->replaying());
  press(Qt::Key_Escape);
  EXPECT_FALSE(s.screen->replaying()) << "Escape stops the running replay";
  press(Qt::Key_R, Qt::MetaModifier | Qt::ShiftModifier);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(s.screen->replaying());
  press(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(s.screen->replaying()) << "the same keys stop it";
}

}  // namespace
}  // namespace dorvane
