// The chat destination drawn as the main screen shows it: the host's view over the real kept screens, their
// timelines and the right sidebar, a scripted engine and the stand-in backend for the result cards' details. A
// hidden screen lets its drawing go and keeps the reader's place, selection and input; only the shown screen's
// sidebar builds panels and asks the backend.
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "account/experts/expert_holders.h"
#include "account/experts/expert_repository.h"
#include "cards/detail/result_card_detail_api.h"
#include "cards/result_card_data.h"
#include "cards/right_sidebar_state.h"
#include "cases/case_holders.h"
#include "cases/cases_notifier.h"
#include "cases/cases_repository.h"
#include "chat/composer/chat_composer.h"
#include "chat/core/chat_history_lists.h"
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
#include "engine_client/listing_records.h"
#include "navigation/navigation_state.h"
#include "testing/chat_test_support.h"
#include "testing/detail_standin.h"
#include "testing/fake_engine_client.h"
#include "testing/fake_event_tracker.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"
#include "timeline/auto_scroll_controller.h"
#include "timeline/chat_timeline_controllers.h"
#include "timeline/timeline_selection.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;

// `rounds` questions with their answers; the answers' lengths vary from round to round, so the rows a list has not
// built are estimated at other heights than they have.
QList<QVariantMap> keptHistory(const QString& sessionId, int rounds) {
  QList<QVariantMap> lines;
  for (int i = 0; i < rounds; ++i) {
    lines << testing::historyTextLine(sessionId, QStringLiteral("%1-u%2").arg(sessionId).arg(i), true,
                                      QStringLiteral("第 %1 个问题：租赁合同提前解除要承担什么责任？").arg(i));
    lines << testing::historyTextLine(sessionId, QStringLiteral("%1-a%2").arg(sessionId).arg(i), false,
                                      QStringLiteral("第 %1 段回复：承租人逾期支付租金，经催告后在合理期限内仍不支付的，"
                                                     "出租人可以解除合同，并要求赔偿损失。")
                                          .arg(i)
                                          .repeated(1 + (i * 7) % 5));
  }
  return lines;
}

void collectItems(QQuickItem* item, QList<QQuickItem*>& out) {
  out.append(item);
  for (QQuickItem* child : item->childItems()) collectItems(child, out);
}

QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
  QList<QQuickItem*> all;
  QList<QQuickItem*> named;
  if (root) collectItems(root, all);
  for (QQuickItem* item : all) {
    if (item->objectName() == name) named << item;
  }
  return named;
}

// Which entry stands at the top of the list's viewport and how far above the viewport it starts, read from the
// entries' own rows.
std::pair<QString, double> entryAtTop(QQuickItem* list) {
  std::pair<QString, double> top{QString(), 0};
  double best = 1e9;
  for (QQuickItem* entry : itemsNamed(list, QStringLiteral("timelineEntry"))) {
    const QRectF box = entry->mapRectToItem(list, QRectF(0, 0, entry->width(), entry->height()));
    if (box.height() <= 0 || box.bottom() <= 0 || box.top() >= best) continue;
    best = box.top();
    top = {entry->property("entryId").toString(), -box.top()};
  }
  return top;
}

// The list's rows that are built but lie wholly outside its viewport.
int rowsOutOfView(QQuickItem* list) {
  int outside = 0;
  for (QQuickItem* row : itemsNamed(list, QStringLiteral("timelineBlock"))) {
    const QRectF box = row->mapRectToItem(list, QRectF(0, 0, row->width(), row->height()));
    if (row->isVisible() && (box.bottom() < -1 || box.top() > list->height() + 1)) ++outside;
  }
  return outside;
}

// The chat destination over a scripted engine and the stand-in backend, its host's view drawn in a window.
struct DrawnDestination {
  testing::DetailStandin standin;
  testing::VirtualClock& clock = standin.clock();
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
  std::unique_ptr<testing::RenderedScreen> view;

  DrawnDestination() {
    prefs.setText(QStringLiteral("user_info"), QStringLiteral(R"({"data":{"userId":"u-1"}})"));
    prefs.setText(QStringLiteral("sorvell_model_list"), QStringLiteral(R"([{"id":"m1","name":"模型一"}])"));
    chat = std::make_unique<ChatServices>(ChatServices::Options{
        .client = engine, .clientInitialized = [] { return true; }, .clock = clock, .preferences = prefs.preferences()});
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
                                                                              .request = &standin.request()});
    // The engine's sessions: a screen of a session the engine does not list would be released.
    QList<BorvikSessionInfo> sessions;
    for (const char* id : {"s-a", "s-b", "s-c"}) {
      BorvikSessionInfo session;
      session.sessionId = QString::fromLatin1(id);
      session.workspaceDir = QStringLiteral("/work/%1").arg(QLatin1String(id));
      sessions << session;
    }
    engine.respond(QStringLiteral("sessionList"), QVariant::fromValue(sessions));
    chat->historyLists().invalidate();
    testing::waitUntil([this] { return !chat->historyLists().rawAgentSessions().isLoading(); });
    view = testing::RenderedScreen::load(
        "ChatWorkspaceHostView",
        {.size = {1100, 700},
         .properties = {{"host", QVariant::fromValue(destination->hostObject())},
                        {"screens", QVariant::fromValue(destination->screensObject())},
                        {"caseGuide", QVariant::fromValue(destination->caseGuideObject())}}});
  }
  ~DrawnDestination() {
    view.reset();
    destination.reset();
    chat.reset();
  }

  ChatWorkspaceHost& host() { return *qobject_cast<ChatWorkspaceHost*>(destination->hostObject()); }
  ChatScreen& screenOf(const QString& ref) {
    const std::optional<ChatScreenEntry> entry = host().entryFor(ref);
    EXPECT_TRUE(entry) << ref.toStdString();
    return *qobject_cast<ChatScreen*>(
        destination->screens().screenFor(entry->viewKey, entry->sessionRef, entry->controllerRef, entry->isDraft));
  }
  QQuickItem* viewOf(const QString& ref) {
    const std::optional<ChatScreenEntry> entry = host().entryFor(ref);
    const QList<QQuickItem*> found =
        entry ? itemsNamed(view->item("chatWorkspaceHost"), QStringLiteral("chatScreen_%1").arg(entry->viewKey))
              : QList<QQuickItem*>();
    return found.isEmpty() ? nullptr : found.first();
  }
  QQuickItem* listOf(const QString& ref) {
    const QList<QQuickItem*> lists = itemsNamed(viewOf(ref), QStringLiteral("timelineList"));
    return lists.isEmpty() ? nullptr : lists.first();
  }
  // A frame of the window, and the screens' work after it.
  void frame() {
    view->waitForFrame();
    frames.presentFrame();
    QCoreApplication::processEvents();
  }
  // Shows the conversation (as the sidebar's history row does) and lets its history arrive and be drawn.
  void open(const QString& id, int rounds = 3) {
    if (!host().entryFor(id)) engine.respond(QStringLiteral("sessionGetHistory"), QVariant::fromValue(keptHistory(id, rounds)));
    chat->holders().setSessionKey(id);
    QCoreApplication::processEvents();
    frame();
    clock.advance(16ms);
    EXPECT_TRUE(testing::waitUntil([&] { return screenOf(id).controller()->state()->lifecycle == SessionLifecycle::active; }));
    for (int i = 0; i < 3; ++i) frame();
  }
  // When the stand-in was asked for case-search pages, in the virtual time of the clock, oldest first.
  QList<qint64> caseSearchTimes() const {
    QList<qint64> times;
    for (const Json& request : standin.requests(ResultCardDetailApi::kCaseSearchPath)) {
      times << request["receivedAtMs"].get<qint64>() - testing::DetailStandin::kEpochMs;
    }
    return times;
  }
  int caseSearchRequests() const { return static_cast<int>(caseSearchTimes().size()); }
  // Lets virtual time pass in steps of 100 ms, the answers to the requests arriving in between, until the stand-in
  // has been asked `count` times (a poll's delay starts when its answer arrives).
  bool pollUntil(int count) {
    return testing::waitUntil([&] {
      if (caseSearchRequests() >= count) return true;
      clock.advance(100ms);
      return false;
    });
  }
};

// The gaps between successive times.
QList<qint64> gapsOf(const QList<qint64>& times) {
  QList<qint64> gaps;
  for (int i = 1; i < times.size(); ++i) gaps << times[i] - times[i - 1];
  return gaps;
}

// Only the shown screen's sidebar is built and polls a case search that is still running; while the destination
// is hidden (another destination shown) it asks nothing, and shown again it asks at once and goes on polling.
TEST(KeptScreensTest, OnlyTheShownScreensSidebarAsksTheBackend) {
  DrawnDestination d;
  ASSERT_TRUE(d.view->isReady());
  d.standin.script({{"kind", "caseSearch"}, {"id", "t1"}, {"statuses", {"RUNNING"}}});
  for (const char* id : {"s-a", "s-b", "s-c"}) d.open(QString::fromLatin1(id));
  ASSERT_EQ(d.destination->screens().size(), 4) << "the draft and three conversations are kept";

  RightSidebarState& sidebar = d.destination->rightSidebar();
  sidebar.setSessionCards({std::make_shared<const ResultCardData>(
      ResultCardData{.id = QStringLiteral("card-1"),
                     .cardType = QStringLiteral("case_search"),
                     .title = QStringLiteral("类案"),
                     .summary = QString(),
                     .detail = QVariantMap{{QStringLiteral("fetch_id"), QStringLiteral("t1")}},
                     .toolCallId = std::nullopt})});
  ASSERT_TRUE(sidebar.openCardInSidebar(QStringLiteral("card-1")));
  d.frame();
  EXPECT_EQ(d.view->findAll("chatRightSidebar").size(), 1) << "no kept screen builds a sidebar of its own";
  EXPECT_EQ(d.view->findAll("caseSearchDetailPanel").size(), 1);
  ASSERT_TRUE(testing::waitUntil([&] { return d.caseSearchRequests() >= 1; }));

  // One panel polls: a request a second.
  ASSERT_TRUE(d.pollUntil(5));
  for (const qint64 gap : gapsOf(d.caseSearchTimes())) EXPECT_GE(gap, 1000);

  // Another destination is shown: the chat's screens are hidden, the sidebar goes and nothing is asked.
  d.view->item("chatWorkspaceHost")->setVisible(false);
  d.frame();
  EXPECT_EQ(d.view->findAll("caseSearchDetailPanel").size(), 0);
  const int before = d.caseSearchRequests();
  for (int step = 0; step < 50; ++step) {
    d.clock.advance(100ms);
    testing::processEvents();
  }
  EXPECT_EQ(d.caseSearchRequests(), before) << "a hidden sidebar polls nothing";

  // Shown again: the poll that was due runs at once, and the next a second later (a request sent while hidden would
  // arrive meanwhile and make the counts more).
  const qint64 shownAt = d.clock.steadyTime().count();
  d.view->item("chatWorkspaceHost")->setVisible(true);
  d.frame();
  EXPECT_TRUE(sidebar.visible());
  EXPECT_EQ(d.view->findAll("caseSearchDetailPanel").size(), 1);
  ASSERT_TRUE(testing::waitUntil([&] { return d.caseSearchRequests() == before + 1; }));
  EXPECT_EQ(d.caseSearchTimes().last(), shownAt);
  ASSERT_TRUE(d.pollUntil(before + 2));
  testing::processEvents();
  const QList<qint64> times = d.caseSearchTimes();
  ASSERT_EQ(times.size(), before + 2);
  EXPECT_GE(times.last() - times[before], 1000);
  d.view->save("chat", "kept_screens_sidebar_shown_again");
}

// A hidden conversation's timeline goes after the frame that shows the other one; shown again it is built anew
// with the reader at the same entry and offset, the same selection and the same unsent text.
TEST(KeptScreensTest, AHiddenScreenLetsItsDrawingGoAndKeepsThePlaceSelectionAndInput) {
  DrawnDestination d;
  ASSERT_TRUE(d.view->isReady());
  d.open(QStringLiteral("s-a"), 30);
  // The opened conversation has settled and is no longer held at its end when the reader scrolls up.
  d.clock.advance(AutoScrollController::kSettleHold);
  for (int i = 0; i < 3; ++i) d.frame();
  ChatScreen& a = d.screenOf(QStringLiteral("s-a"));
  QQuickItem* list = d.listOf(QStringLiteral("s-a"));
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->property("contentHeight").toDouble(), 3 * list->height());
  // Somewhere in the middle, the top entry cut.
  list->setProperty("contentY", list->property("contentY").toDouble() - 1.6 * list->height());
  for (int i = 0; i < 3; ++i) d.frame();
  for (int nudge = 0; nudge < 10 && entryAtTop(list).second < 8; ++nudge) {
    list->setProperty("contentY", list->property("contentY").toDouble() + 13);
    d.frame();
  }
  const std::pair<QString, double> place = entryAtTop(list);
  ASSERT_FALSE(place.first.isEmpty());
  ASSERT_GE(place.second, 8) << "the top entry is cut, not at a row's edge";

  TimelineSelection& selection = a.timelineControllers()->selection();
  selection.selectAll();
  const QString selected = selection.selectedText();
  ASSERT_FALSE(selected.isEmpty());
  auto* composer = qobject_cast<ChatComposer*>(a.composerObject());
  composer->setText(QStringLiteral("还没发出的问题"));
  ASSERT_TRUE(a.drawn());

  d.open(QStringLiteral("s-b"));
  EXPECT_FALSE(a.drawn()) << "after the frame that showed the other one";
  EXPECT_EQ(d.listOf(QStringLiteral("s-a")), nullptr);
  EXPECT_TRUE(itemsNamed(d.viewOf(QStringLiteral("s-a")), QStringLiteral("timelineEntry")).isEmpty());
  EXPECT_TRUE(d.screenOf(QStringLiteral("s-b")).drawn());

  d.chat->holders().setSessionKey(QStringLiteral("s-a"));
  QCoreApplication::processEvents();
  d.view->waitForFrame();
  ASSERT_TRUE(a.drawn());
  list = d.listOf(QStringLiteral("s-a"));
  ASSERT_NE(list, nullptr);
  const std::pair<QString, double> firstFrame = entryAtTop(list);
  EXPECT_EQ(firstFrame.first, place.first) << "in the first frame that shows it";
  EXPECT_NEAR(firstFrame.second, place.second, 1);
  EXPECT_EQ(rowsOutOfView(list), 0) << "the frame that shows it builds the rows in view only";
  // The rows around come after it.
  EXPECT_TRUE(testing::waitUntil([&] {
    d.frame();
    return rowsOutOfView(list) > 0;
  }));
  for (int i = 0; i < 10; ++i) d.frame();
  const std::pair<QString, double> settled = entryAtTop(list);
  EXPECT_EQ(settled.first, place.first);
  EXPECT_NEAR(settled.second, place.second, 1);
  EXPECT_EQ(selection.selectedText(), selected);
  EXPECT_TRUE(selection.hasSelection());
  const QList<QQuickItem*> field = itemsNamed(d.viewOf(QStringLiteral("s-a")), QStringLiteral("composerField"));
  ASSERT_EQ(field.size(), 1);
  EXPECT_EQ(field.first()->property("text").toString(), "还没发出的问题");
  EXPECT_FALSE(d.screenOf(QStringLiteral("s-b")).drawn());
  d.view->save("chat", "kept_screens_shown_again");
}

}  // namespace
}  // namespace dorvane
