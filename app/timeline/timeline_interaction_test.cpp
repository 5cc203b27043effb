// The scroll coordination, the search's reveal and the selection driven on the real timeline offscreen.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QTest>

#include "conversation/approval_countdown.h"
#include "timeline/chat_timeline_model.h"
#include "common/fake_clipboard.h"
#include "common/fake_url_opener.h"
#include "common/frame_scheduler.h"
#include "testing/chat_entry_builders.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"
#include "testing/warning_capture.h"
#include "timeline/auto_scroll_controller.h"
#include "timeline/chat_conversation_search_controller.h"
#include "timeline/chat_timeline_controllers.h"
#include "timeline/entry_item_registry.h"
#include "timeline/flickable_scroll_port.h"
#include "timeline/send_anchor_scroll_coordinator.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_keys.h"
#include "timeline/timeline_actions.h"
#include "timeline/timeline_entry_texts.h"
#include "timeline/timeline_selection.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using State = SendAnchorScrollCoordinator::State;
using testing::RenderedScreen;
using testing::replyEntry;
using testing::userEntry;
using testing::waitUntil;

constexpr QSize kWindow{480, 600};

const QByteArray kTimelineQml = R"qml(
import QtQuick
import QtQuick.Controls
import Dorvane

ChatTimelineView {
    timelineModel: entriesModel
    controllers: timelineControllers
    search: conversationSearch
    actions: timelineActions
    // A text field elsewhere in the window that may hold the keys (the composer).
    TextField { objectName: "otherField"; width: 0; height: 0 }
}
)qml";

// The window's frames, known once the screen is loaded.
class LateFrameScheduler final : public FrameScheduler {
 public:
  void afterFrame(QObject* context, std::function<void()> callback) override {
    // Nothing is drawn before the screen is loaded: no frame to wait for.
    if (window) window->afterFrame(context, std::move(callback));
  }
  std::unique_ptr<WindowFrameScheduler> window;
};

QString lines(const QString& word, int count) {
  QStringList text;
  for (int i = 0; i < count; ++i) text << QStringLiteral("%1 第%2行").arg(word).arg(i + 1);
  return text.join('\n');
}

class TimelineInteractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port.setAnimated(false);
    screen = RenderedScreen::loadQml(kTimelineQml, {.size = kWindow,
                                                    .contextObjects = {{"entriesModel", &model},
                                                                       {"timelineControllers", &controllers},
                                                                       {"conversationSearch", &search},
                                                                       {"timelineActions", &actions}}});
    ASSERT_TRUE(screen->isReady());
    frames.window = std::make_unique<WindowFrameScheduler>(screen->window());
  }

  // What the chat screen does on every state change.
  void publish(RunStatus status) {
    model.setEntries(ChatEntryList(entries));
    ChatSessionState state;
    state.runState.status = status;
    state.currentRound = 1;
    state.entries = ChatEntryList(entries);
    controllers.sync(state);
    search.syncMatches(state.entries);
  }
  void settle(int count = 4) {
    for (int i = 0; i < count; ++i) screen->waitForFrame();
    testing::processEvents();
  }
  QQuickItem* list() const { return screen->item("timelineList"); }
  std::optional<QRectF> box(const QString& key) const { return geometry.boxOf(key); }
  // The entry's top edge under the viewport's top edge; none while the row is not built.
  std::optional<double> topOf(const QString& entryId) const {
    const auto entry = box(timelineEntryKey(entryId));
    if (!entry) return std::nullopt;
    return entry->top() - box(timelineViewportKey())->top();
  }
  // The list estimates the rows it has not built, and a reply tens of thousands of pixels tall among short rows
  // moves the estimate a lot as rows are built: positioned at the end until it stays there.
  void toEnd() {
    int atEnd = 0;
    for (int i = 0; i < 40 && atEnd < 3; ++i) {
      QMetaObject::invokeMethod(list(), "positionViewAtEnd");
      settle(1);
      atEnd = std::abs(port.offset() - port.maxExtent()) <= 1 ? atEnd + 1 : 0;
    }
  }
  // The (first) text item of an entry's view, or null while its row is not built.
  QQuickItem* rowText(const QString& entryId) const {
    const auto registered = registry.lookup(timelineEntryKey(entryId));
    return registered ? firstText(registered->item) : nullptr;
  }
  static QQuickItem* firstText(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
      if (child->objectName() == QStringLiteral("userMessageText") || child->objectName() == QStringLiteral("markdownText")) {
        return child;
      }
      if (QQuickItem* found = firstText(child)) return found;
    }
    return nullptr;
  }
  void toTop() {
    port.animateTo(0, 0ms);
    settle();
  }
  // A mouse drag with the left button, in steps.
  void drag(QPoint from, QPoint to, int steps = 10) {
    QTest::mousePress(screen->window(), Qt::LeftButton, {}, from);
    for (int i = 1; i <= steps; ++i) QTest::mouseMove(screen->window(), from + (to - from) * i / steps);
    QTest::mouseRelease(screen->window(), Qt::LeftButton, {}, to);
    settle(2);
  }
  void conversation(int pairs, int replyLines = 6) {
    for (int i = 0; i < pairs; ++i) {
      entries.push_back(userEntry(QStringLiteral("u%1").arg(i), QStringLiteral("问题 %1").arg(i)));
      entries.push_back(replyEntry(QStringLiteral("r%1").arg(i), lines(QStringLiteral("回答%1").arg(i), replyLines)));
    }
    publish(RunStatus::idle);
    settle();
  }

  LateFrameScheduler frames;
  testing::VirtualClock clock;
  bool shown = true;
  FakeClipboard clipboard;
  std::vector<ChatEntryPtr> entries;
  ChatTimelineControllers controllers{{.isShown = [this] { return shown; },
                                       .isActive = [] { return true; },
                                       .redraw = {},
                                       .selectableTexts =
                                           [this] {
                                             QList<TimelineSelection::EntryText> texts;
                                             for (const ChatEntryPtr& entry : entries) {
                                               texts.append({entry->id, timelineSelectableText(*entry)});
                                             }
                                             return texts;
                                           }},
                                      frames, clock, clipboard};
  EntryItemRegistry& registry = controllers.registry();
  RegisteredItemGeometry geometry{registry};
  FlickableScrollPort& port = controllers.scrollPort();
  SendAnchorScrollCoordinator& coordinator = controllers.coordinator();
  AutoScrollController& autoScroll = controllers.autoScroll();
  TimelineSelection& selection = controllers.selection();
  ChatConversationSearchController search;
  FakeUrlOpener opener;
  TimelineActions actions{{.clipboard = &clipboard, .opener = &opener, .clock = &clock}};
  ChatTimelineModel model;
  std::unique_ptr<RenderedScreen> screen;
};

TEST_F(TimelineInteractionTest, TheSentMessageStaysThirtyUnderTheTopWhileTheAnswerStreamsThenTheEndIsFollowed) {
  conversation(6);
  toEnd();
  entries.push_back(userEntry("sent", "请审查这份合同的违约条款"));
  publish(RunStatus::sending);
  ASSERT_TRUE(waitUntil([&] { return coordinator.state() == State::anchored; }, 10s));
  settle();
  ASSERT_TRUE(topOf("sent"));
  EXPECT_NEAR(*topOf("sent"), 30, 1);

  entries.push_back(replyEntry("answer", ""));
  int step = 1;
  for (; step <= 60 && coordinator.state() == State::anchored; ++step) {
    entries.back() = replyEntry("answer", lines(QStringLiteral("流式"), step));
    publish(RunStatus::streaming);
    settle(3);
    if (coordinator.state() != State::anchored) break;
    ASSERT_TRUE(topOf("sent")) << step;
    EXPECT_NEAR(*topOf("sent"), 30, 1) << step;
    if (step == 8) screen->save("timeline", "interaction_sent_held_under_the_top");
  }
  ASSERT_EQ(coordinator.state(), State::followingBottom) << "the answer never reached the bottom";
  EXPECT_GT(step, 5);
  // The answer's end stays where the list's end puts it: over the row's and the list's bottom padding.
  std::optional<double> gap;
  for (int more = 0; more < 5; ++more) {
    entries.back() = replyEntry("answer", lines(QStringLiteral("流式"), step + more * 3));
    publish(RunStatus::streaming);
    settle(5);
    EXPECT_NEAR(port.offset(), port.maxExtent(), 1) << more;
    const auto answer = box(timelineEntryKey("answer"));
    ASSERT_TRUE(answer);
    const double below = box(timelineViewportKey())->bottom() - answer->bottom();
    if (!gap) gap = below;
    EXPECT_NEAR(below, *gap, 1) << more;
    EXPECT_GE(below, 0);
    EXPECT_LE(below, 60);
  }
  screen->save("timeline", "interaction_following_end");

  publish(RunStatus::idle);
  EXPECT_EQ(coordinator.state(), State::idle);
  EXPECT_EQ(coordinator.bottomSpacerHeight(), 0);
}

// A reply many screens tall above the send: the rows above it are not built and the list only estimates them, and
// the tall reply itself still changes height while the answer streams (formulas typeset late, pictures loaded).
class TallReplyAnchorTest : public TimelineInteractionTest,
                            public ::testing::WithParamInterface<std::pair<const char*, QString (*)()>> {};

QString openCodeBlock() {
  QStringList code{QStringLiteral("```cpp")};
  for (int i = 0; i < 2500; ++i) code << QStringLiteral("int line%1 = %1;  // 第%1行").arg(i);
  return code.join('\n');  // never closed
}

QString manyFormulas() {
  QStringList text;
  for (int i = 0; i < 1000; ++i) text << QStringLiteral("第%1式 $x_{%1} = \\frac{a_{%1}}{b}$").arg(i);
  return text.join(QStringLiteral("\n\n"));
}

TEST_P(TallReplyAnchorTest, TheNextSendIsBroughtUnderTheTopAndHeld) {
  port.setAnimated(true);  // as in the application: the movements take their time while rows come and go
  conversation(3);
  entries.push_back(userEntry("u-tall", "很长的回复"));
  entries.push_back(replyEntry("r-tall", GetParam().second()));
  publish(RunStatus::idle);
  settle();
  toEnd();
  ASSERT_FALSE(box(timelineEntryKey("u0")));  // far above: estimated, not built

  entries.push_back(userEntry("sent", "请继续审查违约条款"));
  publish(RunStatus::sending);
  ASSERT_TRUE(waitUntil([&] { return coordinator.state() == State::anchored; }, 10s));
  ASSERT_TRUE(waitUntil([&] {
    screen->waitForFrame();
    return !port.isMoving();
  }, 10s));
  settle();
  ASSERT_TRUE(topOf("sent"));
  EXPECT_NEAR(*topOf("sent"), 30, 1);

  entries.push_back(replyEntry("answer", ""));
  const int tall = static_cast<int>(entries.size()) - 4;
  const QString tallText = GetParam().second();
  for (int step = 1; step <= 6; ++step) {
    entries.back() = replyEntry("answer", lines(QStringLiteral("流式"), step));
    // What is above the send changes height too (formulas typeset late, pictures loaded).
    entries[tall] = replyEntry("r-tall", tallText + QStringLiteral("\n") + lines(QStringLiteral("补充"), step * 5));
    publish(RunStatus::streaming);
    settle(3);
    ASSERT_EQ(coordinator.state(), State::anchored) << step;
    ASSERT_TRUE(topOf("sent")) << step;
    EXPECT_NEAR(*topOf("sent"), 30, 1) << step;
    EXPECT_NEAR(coordinator.bottomSpacerHeight(),
                box(timelineViewportKey())->bottom() - box(timelineEntryKey("answer"))->bottom(), 1) << step;
  }
  screen->save("timeline", QStringLiteral("interaction_sent_after_%1").arg(GetParam().first));
}

INSTANTIATE_TEST_SUITE_P(Replies, TallReplyAnchorTest,
                         ::testing::Values(std::pair{"open_code_block", &openCodeBlock},
                                           std::pair{"many_formulas", &manyFormulas}),
                         [](const auto& info) { return std::string(info.param.first); });

// A kept conversation that is not shown holds only the rows in view; shown again, it is where it was and the rows
// around the view come back.
TEST_F(TimelineInteractionTest, AHiddenTimelineReleasesTheRowsOutOfViewAndKeepsItsPlace) {
  conversation(12);
  toEnd();
  port.animateTo(port.offset() - 300, 0ms);
  settle();
  const double offset = port.offset();
  const auto built = [&](const QString& id) { return registry.lookup(timelineEntryKey(id)).has_value(); };
  const auto inView = [&](const QString& id) {
    const auto entry = box(timelineEntryKey(id));
    const auto viewport = box(timelineViewportKey());
    return entry && entry->bottom() > viewport->top() && entry->top() < viewport->bottom();
  };
  ASSERT_TRUE(built("u6"));
  ASSERT_FALSE(inView("u6"));
  ASSERT_TRUE(inView("r10"));
  const double r10Top = *topOf("r10");

  screen->root()->setProperty("shown", false);
  settle();
  EXPECT_FALSE(built("u6"));
  EXPECT_TRUE(built("r10"));
  EXPECT_NEAR(port.offset(), offset, 1);

  screen->root()->setProperty("shown", true);
  settle(1);
  EXPECT_NEAR(*topOf("r10"), r10Top, 1);  // the first frame shows what it showed
  EXPECT_TRUE(waitUntil([&] {
    screen->waitForFrame();
    return built("u6");
  }, 10s));
  EXPECT_NEAR(*topOf("r10"), r10Top, 1);
  EXPECT_NEAR(port.offset(), offset, 1);
  screen->save("timeline", "interaction_kept_timeline_shown_again");
}

TEST_F(TimelineInteractionTest, AReaderScrolledUpStaysPutWhileTheAnswerStreams) {
  // Frames and the follower's tries, as time passes.
  const auto pump = [&] {
    for (int i = 0; i < 5; ++i) {
      settle(1);
      clock.advance(80ms);
    }
    settle();
  };
  conversation(6);
  toEnd();
  entries.push_back(replyEntry("answer", lines(QStringLiteral("续写"), 2)));
  clock.advance(1s);
  publish(RunStatus::streaming);  // a run the coordinator does not anchor: plain following
  pump();
  EXPECT_NEAR(port.offset(), port.maxExtent(), 1);

  port.animateTo(port.offset() - 500, 0ms);
  settle();
  EXPECT_FALSE(autoScroll.isFollowing());
  const double offset = port.offset();
  const auto anchorTop = topOf("r4");
  ASSERT_TRUE(anchorTop);
  for (int step = 3; step < 20; ++step) {
    entries.back() = replyEntry("answer", lines(QStringLiteral("续写"), step));
    publish(RunStatus::streaming);
    pump();
  }
  EXPECT_NEAR(port.offset(), offset, 1);  // the list keeps its rows on whole pixels
  EXPECT_NEAR(*topOf("r4"), *anchorTop, 0.5);

  // Back at the end, following resumes.
  port.animateTo(port.maxExtent(), 0ms);
  settle();
  EXPECT_TRUE(autoScroll.isFollowing());
  entries.back() = replyEntry("answer", lines(QStringLiteral("续写"), 30));
  publish(RunStatus::streaming);
  pump();
  EXPECT_NEAR(port.offset(), port.maxExtent(), 1);
}

TEST_F(TimelineInteractionTest, AReopenedReplyReadOffTheGuiThreadIsShownAtItsEnd) {
  conversation(3);
  toEnd();
  ASSERT_TRUE(autoScroll.isFollowing());
  // A reply long enough to be read on a worker thread, as a conversation opened from the history brings it.
  QStringList paragraphs;
  for (int i = 0; i < 10000; ++i) paragraphs << QStringLiteral("第 %1 段：付款期限应当明确约定，逾期按日计算违约金。").arg(i);
  clock.advance(1s);
  entries.push_back(userEntry("u-long", "全文"));
  entries.push_back(replyEntry("r-long", paragraphs.join(QStringLiteral("\n\n"))));
  publish(RunStatus::idle);
  // Frames go on while the text is read; the follower's tries run out meanwhile.
  QSignalSpy swapped(screen->window(), &QQuickWindow::frameSwapped);
  for (int i = 0; i < 6; ++i) {
    screen->window()->update();
    swapped.wait(1000);
    clock.advance(100ms);
  }
  clock.advance(1s);
  screen->waitForMarkdown();
  for (int i = 0; i < 8; ++i) {
    settle(1);
    clock.advance(100ms);
  }
  EXPECT_NEAR(port.offset(), port.maxExtent(), 1);
}

class SearchRevealTest : public TimelineInteractionTest {
 protected:
  void revealed(const QString& activeEntry) {
    ASSERT_TRUE(search.activeMatch());
    ASSERT_EQ(search.activeMatch()->entryId, activeEntry);
    controllers.revealActiveMatch(ChatEntryList(entries), activeEntry);
    // At 0.32 of the free space: the mark's top at 0.32 × (viewport − its height) under the viewport's top.
    const auto placed = [&] {
      const auto mark = box(chatSearchActiveMarkKey());
      const auto viewport = box(timelineViewportKey());
      return mark && viewport &&
             std::abs(mark->top() - viewport->top() - 0.32 * (viewport->height() - mark->height())) <= 1;
    };
    EXPECT_TRUE(waitUntil([&] {
      screen->waitForFrame();
      return placed();
    }, 10s)) << activeEntry.toStdString();
    settle();
    EXPECT_TRUE(placed());
  }
};

TEST_F(SearchRevealTest, TheActiveMarkIsRevealedAtAThirdOfTheViewportAlsoFromFarAbove) {
  for (int i = 0; i < 60; ++i) {
    entries.push_back(userEntry(QStringLiteral("u%1").arg(i), QStringLiteral("问题 %1").arg(i)));
    QString reply = lines(QStringLiteral("回答%1").arg(i), 5);
    if (i == 2) reply += QStringLiteral("\n这里的违约金过高");
    if (i == 40) reply = QStringLiteral("开头\n") + reply + QStringLiteral("\n第二处违约责任");
    entries.push_back(replyEntry(QStringLiteral("r%1").arg(i), reply));
  }
  publish(RunStatus::idle);
  settle();
  toEnd();
  ASSERT_FALSE(box(timelineEntryKey("r2")));  // far above, not built

  search.openSearch(ChatEntryList(entries));
  search.updateQuery(QStringLiteral("违约"), ChatEntryList(entries));
  ASSERT_EQ(search.matchCount(), 2);
  revealed("r2");
  search.goToMatch(1);
  revealed("r40");
  search.goToMatch(1);  // wraps around: back up
  revealed("r2");
  screen->save("timeline", "interaction_search_reveal");
}

TEST_F(SearchRevealTest, UserMessagesAndRepliesDrawTheMarksAndRegisterTheActiveOne) {
  conversation(8, 3);
  entries[8] = userEntry("u4", "违约金\n怎么算违约");
  entries[9] = replyEntry("r4", "## 违约责任\n\n按`违约`条款计算违约金。");
  publish(RunStatus::idle);
  settle();
  search.openSearch(ChatEntryList(entries));
  search.updateQuery(QStringLiteral("违约"), ChatEntryList(entries));
  // The code span's occurrence counts but is not marked.
  ASSERT_EQ(search.matchCount(), 5);
  revealed("u4");
  EXPECT_EQ(registry.lookup(chatSearchActiveMarkKey())->item, rowText("u4"));
  EXPECT_EQ(registry.lookup(chatSearchActiveMarkKey())->textPosition, 0);
  search.goToMatch(1);
  revealed("u4");
  EXPECT_EQ(registry.lookup(chatSearchActiveMarkKey())->textPosition, 7);  // after "违约金" and the line break
  search.goToMatch(1);
  revealed("r4");
  screen->save("timeline", "interaction_search_marks");
  search.goToMatch(1);
  search.goToMatch(1);
  revealed("r4");
  EXPECT_EQ(registry.lookup(chatSearchActiveMarkKey())->textPosition, 7);  // "按违约条款计算" then the mark

  search.closeSearch();
  settle();
  EXPECT_FALSE(registry.lookup(chatSearchActiveMarkKey()));
  EXPECT_EQ(rowText("u4")->property("textFormat").toInt(), 0);  // plain again
}

TEST_F(TimelineInteractionTest, ADragSelectsAcrossEntriesAndTheSelectionOutlivesTheRows) {
  conversation(30, 2);
  toTop();
  auto textOf = [&](const QString& entryId) { return rowText(entryId); };
  QQuickItem* first = textOf("r0");
  QQuickItem* last = textOf("r1");
  ASSERT_TRUE(first && last);
  const QPoint from = first->mapToScene(QPointF(30, 10)).toPoint();
  const QPoint to = last->mapToScene(QPointF(40, last->height() - 6)).toPoint();
  QTest::mousePress(screen->window(), Qt::LeftButton, {}, from);
  for (int i = 1; i <= 10; ++i) QTest::mouseMove(screen->window(), from + (to - from) * i / 10);
  QTest::mouseRelease(screen->window(), Qt::LeftButton, {}, to);
  settle(2);
  ASSERT_TRUE(selection.hasSelection());
  const QString selected = selection.selectedText();
  // From inside r0's first line, all of u1, into r1's second line.
  const QString r0 = lines(QStringLiteral("回答0"), 2);
  const QString r1 = lines(QStringLiteral("回答1"), 2);
  const int middle = selected.indexOf(QStringLiteral("\n问题 1\n"));
  ASSERT_GT(middle, 0) << selected.toStdString();
  const QString head = selected.left(middle);
  const QString tail = selected.mid(middle + QStringLiteral("\n问题 1\n").size());
  EXPECT_TRUE(r0.endsWith(head) && head.size() < r0.size() && head.contains('\n')) << head.toStdString();
  EXPECT_TRUE(r1.startsWith(tail) && tail.size() < r1.size() && tail.contains('\n')) << tail.toStdString();
  EXPECT_EQ(textOf("u1")->property("selectedText").toString(), QStringLiteral("问题 1"));
  screen->save("timeline", "interaction_selection");

  // Scrolled far away, the rows go; scrolled back, they show their part again.
  toEnd();
  ASSERT_FALSE(registry.lookup(timelineEntryKey("u1")));
  toTop();
  ASSERT_TRUE(textOf("u1"));
  EXPECT_EQ(textOf("u1")->property("selectedText").toString(), QStringLiteral("问题 1"));
  EXPECT_EQ(selection.selectedText(), selected);

  // Ctrl+C copies the text as shown.
  screen->window()->requestActivate();
  QTest::keyClick(screen->window(), Qt::Key_C, Qt::ControlModifier);
  ASSERT_EQ(clipboard.written.size(), 1);
  EXPECT_EQ(clipboard.written.last(), selected);
}

TEST_F(TimelineInteractionTest, ADragHeldWhileTheListScrollsReachesRowsThatWereNotBuilt) {
  conversation(30, 2);
  toTop();
  QQuickItem* start = rowText("u1");
  ASSERT_TRUE(start);
  const QPoint from = start->mapToScene(QPointF(2, 8)).toPoint();
  QTest::mousePress(screen->window(), Qt::LeftButton, {}, from);
  for (int i = 1; i <= 5; ++i) QTest::mouseMove(screen->window(), from + QPoint(0, 20 * i));
  // The wheel (or the scroll bar) takes the list far down while the button is held.
  toEnd();
  ASSERT_FALSE(registry.lookup(timelineEntryKey("u1")));
  const QPoint end(200, kWindow.height() - 40);
  QTest::mouseMove(screen->window(), end);
  QTest::mouseRelease(screen->window(), Qt::LeftButton, {}, end);
  settle(2);
  const QString selected = selection.selectedText();
  EXPECT_TRUE(selected.startsWith(QStringLiteral("问题 1\n回答1 第1行\n回答1 第2行\n问题 2\n"))) << selected.toStdString();
  EXPECT_TRUE(selected.contains(QStringLiteral("\n问题 20\n")));
  EXPECT_TRUE(selected.contains(QStringLiteral("回答29")));
}

constexpr int kLongReplyParagraphs = 3000;

QString paragraph(int n) { return QStringLiteral("段落%1：本段说明合同第%1条的履行情况。").arg(n); }

// A reply of kLongReplyParagraphs paragraphs (blocks), one of them (`marked`) with a word to search for.
QString longReply(int marked = -1) {
  QStringList text;
  for (int i = 0; i < kLongReplyParagraphs; ++i) {
    text << paragraph(i) + (i == marked ? QStringLiteral("此处违约金过高。") : QString());
  }
  return text.join(QStringLiteral("\n\n"));
}

// A reply of thousands of blocks builds only the blocks near the visible part of the list.
class LongReplyTest : public TimelineInteractionTest {
 protected:
  static constexpr int kParagraphs = kLongReplyParagraphs;
  void show(const QString& reply) {
    entries.push_back(userEntry("u", "请审查"));
    entries.push_back(replyEntry("r", reply));
    publish(RunStatus::idle);
    settle();
  }
  static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    for (QQuickItem* child : item->childItems()) {
      if (child->objectName() == name) found << child;
      collect(child, name, found);
    }
  }
  QList<QQuickItem*> blockItems() const {
    QList<QQuickItem*> found;
    collect(screen->window()->contentItem(), QStringLiteral("markdownBlock"), found);
    return found;
  }
  // The paragraph numbers of the built blocks that show in the viewport.
  QList<int> shownParagraphs() const {
    const QRectF viewport = *box(timelineViewportKey());
    QList<int> numbers;
    for (QQuickItem* block : blockItems()) {
      const QRectF rect = block->mapRectToScene(QRectF(0, 0, block->width(), block->height()));
      if (!rect.intersects(viewport) || !block->isVisible()) continue;
      static const QRegularExpression number(QStringLiteral("^段落(\\d+)"));
      const auto match = number.match(block->property("plainText").toString());
      if (match.hasMatch()) numbers << match.captured(1).toInt();
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }
  QQuickItem* markdown() const { return screen->item("replyMarkdown"); }
  // Puts the list where the block begins at the viewport's top.
  void scrollToBlock(int block) {
    for (int i = 0; i < 4; ++i) {
      QObject* blocks = markdown()->property("blocks").value<QObject*>();
      double top = 0;
      QMetaObject::invokeMethod(blocks, "topOf", Q_RETURN_ARG(qreal, top), Q_ARG(int, block));
      const QPointF inList = markdown()->mapToItem(list()->property("contentItem").value<QQuickItem*>(), QPointF(0, top));
      port.animateTo(inList.y() - list()->property("originY").toDouble(), 0ms);
      settle(2);
    }
  }
};

TEST_F(LongReplyTest, AReplyOpenedFromTheHistoryRestsAtItsEndWithItsLastParagraphShown) {
  // The list moves as on screen, and the paragraphs, each a thousand Latin letters, are drawn a good deal shorter
  // than they were estimated: the end comes up as the blocks near it are measured, after the list went there.
  port.setAnimated(true);
  const QString clause = QStringLiteral("The lessee shall pay the rent in full on the first day of each month. ");
  QStringList paragraphs;
  for (int i = 0; i < 600; ++i) paragraphs << QStringLiteral("段落%1 ").arg(i) + clause.repeated(14);
  show(paragraphs.join(QStringLiteral("\n\n")));
  for (int i = 0; i < 120; ++i) {
    settle(1);
    clock.advance(25ms);
  }
  EXPECT_NEAR(port.offset(), port.maxExtent(), 1);
  const QList<int> shown = shownParagraphs();
  ASSERT_FALSE(shown.isEmpty()) << "nothing shown at " << port.offset() << " of " << port.maxExtent();
  EXPECT_EQ(shown.last(), 599);
}

// A conversation that went on after a tall reply, opened from the history: the reply's blocks come once it has been
// read on a worker thread and grow it by a hundred thousand pixels and more, and its blocks near the end are measured
// once built, while the view is held at the conversation's end. The exchanges after it stay built where the growth
// pushes them, so the list knows where it ends, and the reply is built once.
struct TallReplyCase {
  const char* name;
  QString (*reply)();
  int exchangesBefore = 0;
  int exchangesAfter = 0;  // besides the last one ("ok" and its answer)
};

QString clauseParagraphs() {
  const QString clause = QStringLiteral("The lessee shall pay the rent in full on the first day of each month. ");
  QStringList paragraphs;
  for (int i = 0; i < 600; ++i) paragraphs << QStringLiteral("段落%1 ").arg(i) + clause.repeated(14);
  return paragraphs.join(QStringLiteral("\n\n"));
}
QString unbrokenLine() {
  const QString unit = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
  return unit.repeated((256 << 10) / unit.size() + 1).left(256 << 10);
}
QString nestedBraces() {
  return QStringLiteral("$$") + QString(10000, u'{') + QStringLiteral("x") + QString(10000, u'}') + QStringLiteral("$$\n");
}
QString indentedLevels() {
  QString text;
  for (int i = 0; i < 800; ++i) text += QString(i * 2, u' ') + QStringLiteral("- level %1\n").arg(i);
  return text;
}

class TallReplyReopenedTest : public LongReplyTest, public ::testing::WithParamInterface<TallReplyCase> {
 protected:
  void exchanges(const QString& prefix, int count) {
    for (int i = 0; i < count; ++i) {
      entries.push_back(userEntry(QStringLiteral("%1u%2").arg(prefix).arg(i), QStringLiteral("问题 %1").arg(i)));
      entries.push_back(replyEntry(QStringLiteral("%1r%2").arg(prefix).arg(i), lines(QStringLiteral("回答%1").arg(i), 6)));
    }
  }
  // The tall reply's markdown view, while its entry is built.
  QQuickItem* tallReply() const {
    const auto entry = registry.lookup(timelineEntryKey(QStringLiteral("r")));
    if (!entry || !entry->item) return nullptr;
    QList<QQuickItem*> found;
    collect(entry->item, QStringLiteral("replyMarkdown"), found);
    return found.value(0);
  }
};

TEST_P(TallReplyReopenedTest, RestsAtTheConversationsEndWithTheReplyBuiltOnce) {
  const TallReplyCase& c = GetParam();
  port.setAnimated(true);  // as in the application: the movements take their time while rows come and go
  // Blocks are built between frames, as in the application's window.
  screen->engine()->setIncubationController(screen->window()->incubationController());
  testing::WarningCapture warnings({QtWarningMsg, QtInfoMsg});
  exchanges(QStringLiteral("before"), c.exchangesBefore);
  entries.push_back(userEntry("u", "请审查"));
  entries.push_back(replyEntry("r", c.reply()));
  exchanges(QStringLiteral("after"), c.exchangesAfter);
  entries.push_back(userEntry("ok", "ok"));
  entries.push_back(replyEntry("okReply", QStringLiteral("好的，以上内容已确认。")));
  publish(RunStatus::idle);

  QPointer<QQuickItem> made;
  int madeCount = 0;
  for (int frame = 0; frame < 160; ++frame) {
    settle(1);
    clock.advance(25ms);
    QQuickItem* reply = tallReply();
    if (reply && reply != made) {
      made = reply;
      ++madeCount;
    }
  }
  // Above the view, a few exchanges up, it may not be built at all.
  EXPECT_LE(madeCount, 1) << "the tall reply was built again";
  EXPECT_NEAR(port.offset(), port.maxExtent(), 1);
  ASSERT_TRUE(box(timelineEntryKey("okReply")));
  const QRectF viewport = *box(timelineViewportKey());
  EXPECT_LE(box(timelineEntryKey("okReply"))->bottom(), viewport.bottom() + 1) << "the last exchange is in view";
  EXPECT_GE(box(timelineEntryKey("okReply"))->bottom(), viewport.bottom() - 60);
  if (c.exchangesAfter == 0) {
    // The reply's end stands right above the last exchange: its last block is built and shown.
    EXPECT_EQ(madeCount, 1);
    ASSERT_TRUE(made);
    auto* blocks = made->property("blocks").value<QObject*>();
    const int last = blocks->property("blockCount").toInt() - 1;
    QList<QQuickItem*> built;
    collect(made, QStringLiteral("markdownBlock"), built);
    const auto end = std::find_if(built.begin(), built.end(),
                                  [&](QQuickItem* block) { return block->property("blockIndex").toInt() == last; });
    ASSERT_NE(end, built.end()) << "the reply's last block is not built";
    EXPECT_TRUE((*end)->mapRectToScene(QRectF(0, 0, (*end)->width(), (*end)->height())).intersects(viewport));
  }
  EXPECT_EQ(warnings.lines, QStringList());
  screen->save("timeline", QStringLiteral("reopened_tall_reply_%1").arg(QLatin1String(c.name)));
}

INSTANTIATE_TEST_SUITE_P(Replies, TallReplyReopenedTest,
                         ::testing::Values(TallReplyCase{"paragraphs", &clauseParagraphs},
                                           TallReplyCase{"unbroken_line", &unbrokenLine},
                                           TallReplyCase{"nested_braces", &nestedBraces},
                                           TallReplyCase{"indented_levels", &indentedLevels},
                                           TallReplyCase{"paragraphs_amid_ten", &clauseParagraphs, 4, 4},
                                           TallReplyCase{"paragraphs_after_forty", &clauseParagraphs, 40, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LongReplyTest, OnlyTheBlocksNearTheViewAreBuiltAndTheMiddleShowsItsText) {
  show(longReply());
  toTop();
  const int atTop = blockItems().size();
  EXPECT_GT(atTop, 5);
  EXPECT_LT(atTop, 150) << "of " << kParagraphs << " blocks";
  EXPECT_EQ(shownParagraphs().value(0), 0);

  scrollToBlock(1500);
  EXPECT_LT(blockItems().size(), 150);
  const QList<int> shown = shownParagraphs();
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_NEAR(shown.first(), 1500, 2) << "the viewport shows the middle of the reply";
  for (int i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i], shown[i - 1] + 1) << "blocks placed one under another";
  screen->save("timeline", "interaction_long_reply_middle");

  toEnd();
  EXPECT_LT(blockItems().size(), 150);
  EXPECT_EQ(shownParagraphs().value(shownParagraphs().size() - 1), kParagraphs - 1);
  // The reply is as tall as its blocks: the list ends under the last one.
  EXPECT_NEAR(port.offset(), port.maxExtent(), 1);
}

// A selection from a block near the top to one far below copies every block between, none of them built.
TEST_F(LongReplyTest, ASelectionAcrossBlocksNotBuiltCopiesTheirText) {
  show(longReply());
  toTop();
  QQuickItem* start = rowText("r");
  ASSERT_TRUE(start);
  const QPoint from = start->mapToScene(QPointF(1, 8)).toPoint();
  QTest::mousePress(screen->window(), Qt::LeftButton, {}, from);
  for (int i = 1; i <= 5; ++i) QTest::mouseMove(screen->window(), from + QPoint(0, 20 * i));
  scrollToBlock(2000);
  const QList<int> shown = shownParagraphs();
  ASSERT_FALSE(shown.isEmpty());
  const QPoint end(200, kWindow.height() / 2);
  QTest::mouseMove(screen->window(), end);
  QTest::mouseRelease(screen->window(), Qt::LeftButton, {}, end);
  settle(2);
  const QString selected = selection.selectedText();
  ASSERT_TRUE(selected.startsWith(paragraph(0) + QStringLiteral("\n") + paragraph(1) + QStringLiteral("\n")))
      << selected.left(200).toStdString();
  // Every line whole and in order up to the block under the pointer, which is cut where the pointer was.
  const QStringList copied = selected.split(QLatin1Char('\n'));
  ASSERT_GT(copied.size(), 1000);
  for (int i = 0; i + 1 < copied.size(); ++i) ASSERT_EQ(copied[i], paragraph(i)) << i;
  EXPECT_TRUE(paragraph(copied.size() - 1).startsWith(copied.last())) << copied.last().toStdString();
  EXPECT_GE(copied.size() - 1, shown.first());
  EXPECT_LE(copied.size() - 1, shown.last());
}

// The search's active mark in a block far below the view: the block is built for it and revealed.
TEST_F(SearchRevealTest, TheActiveMarkInABlockNotBuiltIsRevealed) {
  entries.push_back(userEntry("u", "请审查"));
  entries.push_back(replyEntry("r", longReply(2500)));
  publish(RunStatus::idle);
  settle();
  toTop();
  search.openSearch(ChatEntryList(entries));
  search.updateQuery(QStringLiteral("违约金"), ChatEntryList(entries));
  ASSERT_EQ(search.matchCount(), 1);
  revealed("r");
  QQuickItem* mark = registry.lookup(chatSearchActiveMarkKey())->item;
  ASSERT_TRUE(mark);
  EXPECT_TRUE(mark->parentItem()->parentItem()->property("plainText").toString().startsWith(QStringLiteral("段落2500：")));
  screen->save("timeline", "interaction_search_reveal_long_reply");
}

TEST_F(TimelineInteractionTest, ADragUpwardsSelectsInTimelineOrderAndANewHistoryDropsTheSelection) {
  conversation(4, 1);
  toTop();
  QQuickItem* lower = rowText("r2");
  QQuickItem* upper = rowText("r0");
  ASSERT_TRUE(lower && upper);
  const QPoint from = lower->mapToScene(QPointF(lower->width() - 2, 8)).toPoint();
  const QPoint to = upper->mapToScene(QPointF(0, 8)).toPoint();
  QTest::mousePress(screen->window(), Qt::LeftButton, {}, from);
  for (int i = 1; i <= 10; ++i) QTest::mouseMove(screen->window(), from + (to - from) * i / 10);
  QTest::mouseRelease(screen->window(), Qt::LeftButton, {}, to);
  settle(2);
  EXPECT_EQ(selection.selectedText(),
            QStringLiteral("回答0 第1行\n问题 1\n回答1 第1行\n问题 2\n回答2 第1行"));

  // A click elsewhere clears it.
  QTest::mouseClick(screen->window(), Qt::LeftButton, {}, to);
  settle(1);
  EXPECT_FALSE(selection.hasSelection());

  selection.selectAll();
  entries = {userEntry("other", "另一个对话")};
  publish(RunStatus::idle);
  settle();
  EXPECT_TRUE(selection.selectedText().isEmpty());
  EXPECT_FALSE(selection.copy());
  EXPECT_TRUE(clipboard.written.isEmpty());
}

TEST_F(TimelineInteractionTest, ClicksStillReachTheControlsUnderTheSelectionLayer) {
  conversation(1, 1);
  entries.push_back(testing::toolGroupEntry("g1", "call-1", "Read", ToolCallStatus::completed));
  publish(RunStatus::idle);
  settle();
  screen->click("toolCallHeader");
  settle();
  EXPECT_TRUE(actions.isExpanded(QStringLiteral("tool-call:g1:g1-call")));
  EXPECT_FALSE(selection.hasSelection());
}

// The approval card's buttons are mouse areas, not pointer handlers: a selection layer that handled the presses
// with pointer handlers of its own kept every press from them.
TEST_F(TimelineInteractionTest, TheApprovalCardsButtonsTakeTheirClicks) {
  conversation(1, 1);
  entries.push_back(testing::toolGroupEntry("g1", "call-1", "Write", ToolCallStatus::awaitingApproval));
  publish(RunStatus::idle);
  settle();
  struct Case {
    const char* button;
    BorvikApprovalDecisionValue decision;
  };
  for (const Case& c : {Case{"allowButton", BorvikApprovalDecisionValue::approve},
                        Case{"denyButton", BorvikApprovalDecisionValue::deny}}) {
    SCOPED_TRACE(c.button);
    QList<BorvikApprovalDecisionValue> decided;
    ApprovalCountdown countdown(
        QStringLiteral("approval-1"), QStringLiteral("call-1"),
        [&decided](BorvikApprovalDecisionValue decision) -> QCoro::Task<bool> {
          decided << decision;
          co_return true;
        },
        clock);
    screen->root()->setProperty("approvalCountdown", QVariant::fromValue<QObject*>(&countdown));
    settle();
    toEnd();
    screen->click(c.button);
    settle(2);
    EXPECT_EQ(decided, QList<BorvikApprovalDecisionValue>{c.decision});
    EXPECT_FALSE(selection.hasSelection());
    screen->root()->setProperty("approvalCountdown", QVariant::fromValue<QObject*>(nullptr));
    settle();
  }
}

TEST_F(TimelineInteractionTest, TheContextMenuCopiesAndSelectsAll) {
  conversation(3, 1);
  toTop();
  const QPoint inside(100, 60);
  QTest::mouseClick(screen->window(), Qt::RightButton, {}, inside);
  ASSERT_TRUE(waitUntil([&] {
    auto* menu = screen->find("timelineSelectionMenu");
    return menu && menu->property("opened").toBool();
  }, 5s));
  EXPECT_EQ(screen->text("timelineCopy"), QStringLiteral("复制"));
  EXPECT_FALSE(screen->property("timelineCopy", "enabled").toBool());
  screen->click("timelineSelectAll");
  settle();
  EXPECT_EQ(selection.selectedText(),
            QStringLiteral("问题 0\n回答0 第1行\n问题 1\n回答1 第1行\n问题 2\n回答2 第1行"));

  QTest::mouseClick(screen->window(), Qt::RightButton, {}, inside);
  ASSERT_TRUE(waitUntil([&] { return screen->property("timelineSelectionMenu", "opened").toBool(); }, 5s));
  EXPECT_TRUE(screen->property("timelineCopy", "enabled").toBool());
  screen->click("timelineCopy");
  ASSERT_EQ(clipboard.written.size(), 1);
  EXPECT_EQ(clipboard.written.last(), selection.selectedText());
}

TEST_F(TimelineInteractionTest, CtrlCCopiesTheSelectionAlsoWhenATextFieldHadTheKeys) {
  conversation(2, 1);
  toTop();
  QQuickItem* field = screen->item("otherField");
  ASSERT_TRUE(field);
  screen->window()->requestActivate();
  field->forceActiveFocus();
  ASSERT_TRUE(field->hasActiveFocus());
  QQuickItem* upper = rowText("u0");
  QQuickItem* lower = rowText("r0");
  ASSERT_TRUE(upper && lower);
  drag(upper->mapToScene(QPointF(2, 8)).toPoint(), lower->mapToScene(QPointF(lower->width() - 2, 8)).toPoint());
  ASSERT_EQ(selection.selectedText(), QStringLiteral("问题 0\n回答0 第1行"));
  EXPECT_FALSE(field->hasActiveFocus()) << "the selection took the keys";
  QTest::keyClick(screen->window(), Qt::Key_C, Qt::ControlModifier);
  ASSERT_EQ(clipboard.written.size(), 1);
  EXPECT_EQ(clipboard.written.last(), QStringLiteral("问题 0\n回答0 第1行"));
}

// Presses that do not start on text, and clicks on text, go where they went without the selection.
TEST_F(TimelineInteractionTest, ControlsLinksAndTheListsOwnDraggingKeepTheirPresses) {
  conversation(12, 2);
  entries[1] = replyEntry("r0", QStringLiteral("见[合同范本](https://example.com/form)。"));
  entries.push_back(testing::toolGroupEntry("g1", "call-1", "Read", ToolCallStatus::completed));
  publish(RunStatus::idle);
  settle();
  toTop();

  // A click on a link in a reply opens it; the selection made before goes.
  selection.selectAll();
  QQuickItem* reply = rowText("r0");
  ASSERT_TRUE(reply);
  QRectF link;
  QMetaObject::invokeMethod(reply, "positionToRectangle", Q_RETURN_ARG(QRectF, link), Q_ARG(int, 2));
  QTest::mouseClick(screen->window(), Qt::LeftButton, {}, reply->mapToScene(link.center()).toPoint());
  settle(2);
  ASSERT_EQ(opener.openedUrls.size(), 1);
  EXPECT_EQ(opener.openedUrls.first(), QUrl("https://example.com/form"));
  EXPECT_FALSE(selection.hasSelection());

  // A drag through the margin beside the rows drags the list, as it always did, and selects nothing.
  const double before = port.offset();
  drag(QPoint(4, 400), QPoint(4, 100), 12);
  EXPECT_GT(port.offset(), before + 100);
  EXPECT_FALSE(selection.hasSelection());
  EXPECT_TRUE(list()->property("interactive").toBool());

  // A drag that starts on a tool call's header selects nothing, and the header is not toggled by it.
  toEnd();
  QQuickItem* header = screen->item("toolCallHeader");
  ASSERT_TRUE(header);
  const QPoint onHeader = header->mapToScene(QPointF(header->width() / 2, header->height() / 2)).toPoint();
  drag(onHeader, onHeader - QPoint(0, 120));
  EXPECT_FALSE(selection.hasSelection());
  EXPECT_FALSE(actions.isExpanded(QStringLiteral("tool-call:g1:g1-call")));
}

// While a press on text is held the list does not drag along with the pointer (the drag selects), yet the wheel
// still turns it; released, the list drags again.
TEST_F(TimelineInteractionTest, AHeldPressOnTextKeepsTheListStillButNotTheWheel) {
  conversation(30, 2);
  toEnd();
  port.animateTo(port.maxExtent() / 2, 0ms);
  settle();
  QQuickItem* text = nullptr;
  for (int i = 0; i < 30 && !text; ++i) {
    QQuickItem* candidate = rowText(QStringLiteral("r%1").arg(i));
    if (!candidate) continue;
    const double top = candidate->mapToScene(QPointF(0, 0)).y();
    if (top > 300 && top < 500) text = candidate;
  }
  ASSERT_TRUE(text);
  const QPoint from = text->mapToScene(QPointF(10, 8)).toPoint();
  const double offset = port.offset();
  QTest::mousePress(screen->window(), Qt::LeftButton, {}, from);
  for (int i = 1; i <= 10; ++i) QTest::mouseMove(screen->window(), from - QPoint(0, 25 * i));
  settle(1);
  EXPECT_NEAR(port.offset(), offset, 0.5) << "the list dragged along";
  EXPECT_TRUE(selection.hasSelection());

  QWheelEvent wheel(QPointF(from - QPoint(0, 250)), screen->window()->mapToGlobal(from - QPoint(0, 250)), QPoint(),
                    QPoint(0, -360), Qt::LeftButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  wheel.setTimestamp(QDateTime::currentMSecsSinceEpoch());  // the list measures the time between turns
  QCoreApplication::sendEvent(screen->window(), &wheel);
  ASSERT_TRUE(waitUntil([&] {
    settle(1);
    return port.offset() > offset + 50;
  }, 5s)) << "the wheel did not turn the list";
  // Released where the press began, once the turn has ended: the text there is no longer the text pressed, so the
  // selection is not empty however far the wheel took the list (released where the pointer was, the pressed text
  // could have come to lie under it).
  ASSERT_TRUE(waitUntil([&] {
    settle(1);
    return !list()->property("moving").toBool();
  }, 5s));
  QTest::mouseRelease(screen->window(), Qt::LeftButton, {}, from);
  settle(2);
  EXPECT_TRUE(list()->property("interactive").toBool());
  EXPECT_TRUE(selection.hasSelection());
}

}  // namespace
}  // namespace dorvane
