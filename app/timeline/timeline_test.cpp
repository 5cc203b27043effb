/*
 * Tests the chat's width classes and entry visibility, the controller that keeps the view at the
 * end of the timeline, and the search through a conversation. The scrolling tests give the
 * controller a recording scroll port, a frame scheduler and a virtual clock, so scrolls and
 * retries happen only when a test presents a frame or advances the time. Growth of the content is
 * played by raising the port's extent, a reader's scrolling by setting its position and reporting
 * the change. The search tests compare the controller's matches with those of a search from
 * scratch.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <QSignalSpy>

#include "common/fake_frame_scheduler.h"
#include "testing/chat_entry_builders.h"
#include "testing/qt_printers.h"
#include "testing/virtual_clock.h"
#include "timeline/auto_scroll_controller.h"
#include "timeline/chat_conversation_search_controller.h"
#include "timeline/chat_layout_metrics.h"
#include "timeline/scroll_port.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::cardEntry;
using testing::replyEntry;
using testing::systemEntry;
using testing::thinkingEntry;
using testing::userEntry;

TEST(ChatLayoutMetricsTest, WidthClasses) {
  struct Case {
    double width;
    ChatResponsiveLayout expected;
  };
  // Each boundary is tested from both sides: 639 and 640, 1023 and 1024, 1599 and 1600.
  const Case cases[] = {
      {639, {520, 12, 12, 12, 12}},   {640, {700, 18, 14, 18, 14}},   {1023, {700, 18, 14, 18, 14}},
      {1024, {820, 24, 16, 24, 16}},  {1599, {820, 24, 16, 24, 16}},  {1600, {900, 24, 16, 24, 16}},
  };
  for (const Case& c : cases) EXPECT_EQ(ChatResponsiveLayout::of(c.width), c.expected) << c.width;
  // The content width switches at 720, a threshold of its own that is none of the class boundaries
  // above.
  EXPECT_EQ(chatContentWidth(719), 695);
  EXPECT_EQ(chatContentWidth(720), 860);
  EXPECT_DOUBLE_EQ(ChatResponsiveLayout::of(1600).bubbleMaxWidth(), 810);
}

TEST(ChatLayoutMetricsTest, EntryVisibility) {
  struct Case {
    ChatEntryPtr entry;
    bool visible;
  };
  // An error marker hides a reply when it opens the text, after blanks too, or opens the content
  // wrapper, but not when quoted mid-sentence as in r5. The is_api_error marker hides from within
  // the text. A user's message stays whatever it says, and system notes are judged by their type.
  const Case cases[] = {
      {replyEntry("r1", "  [Error: boom]"), false},
      {replyEntry("r2", "x is_api_error: true y"), false},
      {replyEntry("r3", "{content: [Error: x]}"), false},
      {replyEntry("r4", "{content: fine}"), true},
      {replyEntry("r5", "An [Error: quoted] in text"), true},
      {systemEntry("s1", SystemMessageType::compactBoundary), false},
      {systemEntry("s2", SystemMessageType::generationFailed), false},
      {systemEntry("s3", SystemMessageType::maxTurnsReached), true},
      {userEntry("u1", "[Error: typed by the user]"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(isChatTimelineEntryVisible(*c.entry), c.visible) << c.entry->id.toStdString();
}

// Records each movement and puts the position at its target at once, so tests can read where the
// view was sent. A movement counts as under way just while its callback is kept in unfinished.
class FakeScrollPort final : public ScrollPort {
 public:
  bool hasPosition() const override { return attached; }
  double offset() const override { return position; }
  double maxExtent() const override { return extent; }
  double viewportHeight() const override { return 600; }
  bool isMoving() const override { return static_cast<bool>(unfinished); }
  // A movement with a duration runs until finish() when `deferFinish` is set; a jump ends at once.
  void animateTo(double target, std::chrono::milliseconds duration, std::function<void()> finished) override {
    animations.push_back({target, duration});
    position = target;
    if (deferFinish && duration.count() > 0) {
      unfinished = std::move(finished);
      if (!unfinished) unfinished = [] {};
      return;
    }
    if (finished) finished();
  }
  void finish() {
    // The callback is taken out before it runs, so inside it isMoving is already false, and a
    // movement it starts can store its own callback without losing it.
    if (auto finished = std::exchange(unfinished, {})) finished();
  }

  bool attached = true;
  bool deferFinish = false;
  double position = 0;
  double extent = 1000;
  std::vector<std::pair<double, std::chrono::milliseconds>> animations;
  std::function<void()> unfinished;
};

TEST(AutoScrollControllerTest, FollowsOnlyNearTheEnd) {
  FakeScrollPort scroll;
  FakeFrameScheduler frames;
  testing::VirtualClock clock;
  AutoScrollController controller(scroll, frames, clock);
  EXPECT_TRUE(controller.isFollowing());

  // With the end at 1000, 880 is 120 short and still follows, while 879 is 121 short and does not.
  // Coming back to the end resumes following.
  for (auto [position, following] : {std::pair{880.0, true}, {879.0, false}, {1000.0, true}}) {
    scroll.position = position;
    controller.handleScrollChanged();
    EXPECT_EQ(controller.isFollowing(), following) << position;
  }
  // Away from the end, a request to scroll does not even ask for a frame.
  scroll.position = 500;
  controller.handleScrollChanged();
  controller.scrollToBottom();
  EXPECT_EQ(frames.pendingCount(), 0);
}

TEST(AutoScrollControllerTest, ScrollsUpToFourTimesAndThrottles) {
  FakeScrollPort scroll;
  FakeFrameScheduler frames;
  testing::VirtualClock clock;
  AutoScrollController controller(scroll, frames, clock);
  controller.scrollToBottom();
  controller.scrollToBottom();  // within 120 ms: dropped
  EXPECT_EQ(frames.pendingCount(), 1);
  frames.presentFrame();
  ASSERT_EQ(scroll.animations.size(), 1u);
  EXPECT_EQ(scroll.animations[0], std::make_pair(1000.0, std::chrono::milliseconds(180)));
  // Each try needs its 80 ms first and then a frame. The extent grows before each one, so the
  // tries aim at 1100, 1200 and 1300, which shows that the end is read anew every time.
  for (int i = 0; i < 3; ++i) {
    scroll.extent += 100;  // content keeps growing
    clock.advance(80ms);
    frames.presentFrame();
  }
  ASSERT_EQ(scroll.animations.size(), 4u);
  EXPECT_EQ(scroll.animations.back().first, 1300.0);
  // After the fourth scroll, neither more time nor another frame brings a fifth, and no timer is
  // left running.
  clock.advance(1s);
  frames.presentFrame();
  EXPECT_EQ(scroll.animations.size(), 4u);
  EXPECT_EQ(clock.activeTimerCount(), 0);

  controller.scrollToBottom();  // 120 ms or more later: taken
  EXPECT_EQ(frames.pendingCount(), 1);
  controller.dispose();
}

TEST(AutoScrollControllerTest, AReaderWhoScrollsUpMeanwhileEndsTheRemainingTries) {
  FakeScrollPort scroll;
  FakeFrameScheduler frames;
  testing::VirtualClock clock;
  AutoScrollController controller(scroll, frames, clock);
  controller.scrollToBottom();
  frames.presentFrame();
  ASSERT_EQ(scroll.animations.size(), 1u);
  // The fake had already moved to 1000. Position 300 is 700 short of the end, well beyond the 120
  // within which the controller follows.
  scroll.position = 300;  // the reader scrolls up before the next try
  controller.handleScrollChanged();
  // Four rounds cover more than the three tries that were still due, so a leftover one would show
  // up.
  for (int i = 0; i < 4; ++i) {
    clock.advance(80ms);
    frames.presentFrame();
  }
  EXPECT_EQ(scroll.animations.size(), 1u);
  EXPECT_EQ(scroll.position, 300);
  EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST(AutoScrollControllerTest, ACancelDropsTheScrollUnderWayAndItsTries) {
  FakeScrollPort scroll;
  FakeFrameScheduler frames;
  testing::VirtualClock clock;
  AutoScrollController controller(scroll, frames, clock);
  // One controller goes through both moments: first with only a frame pending, then with one
  // scroll made and its tries outstanding. The count before the cancel is thus 0, then 1.
  for (const bool afterFirstScroll : {false, true}) {
    SCOPED_TRACE(afterFirstScroll ? "between tries" : "before the first scroll");
    scroll.animations.clear();
    controller.scrollToBottom();
    if (afterFirstScroll) frames.presentFrame();
    const size_t before = scroll.animations.size();
    controller.cancel();
    for (int i = 0; i < 4; ++i) {
      clock.advance(80ms);
      frames.presentFrame();
    }
    EXPECT_EQ(scroll.animations.size(), before);
    EXPECT_EQ(clock.activeTimerCount(), 0);
  }
  scroll.animations.clear();
  controller.scrollToBottom();  // a new follow right away is not throttled by the dropped one
  frames.presentFrame();
  EXPECT_EQ(scroll.animations.size(), 1u);
  controller.dispose();
}

// Every case prepares its own state and then meets the same event, 500 more of content and a call
// to extentChanged. A held view must answer with one jump of zero duration to the new end; any
// other must stay where it is.
TEST(AutoScrollControllerTest, HoldsAReaderAtTheEndWhileContentThatCameSettles) {
  struct Case {
    const char* name;
    std::function<void(AutoScrollController&, FakeScrollPort&, testing::VirtualClock&)> before;
    bool held;
  };
  const auto hold = [](AutoScrollController& c, FakeScrollPort&, testing::VirtualClock&) { c.holdEndWhileSettling(); };
  const Case cases[] = {
      {"a change within the hold", hold, true},
      {"each change holds on for three more seconds",
       [](AutoScrollController& c, FakeScrollPort& scroll, testing::VirtualClock& clock) {
         c.holdEndWhileSettling();
         // Ten seconds pass in all, but never more than 2.5 since the last change, so the hold is
         // still alive at the final change. Without renewal it would have ended after three.
         for (int i = 0; i < 3; ++i) {
           clock.advance(2500ms);
           scroll.extent += 100;
           c.extentChanged();
         }
         clock.advance(2500ms);
       },
       true},
      {"three seconds without a change",
       [](AutoScrollController& c, FakeScrollPort&, testing::VirtualClock& clock) {
         c.holdEndWhileSettling();
         clock.advance(3s);
       },
       false},
      {"a reader who scrolled up",
       [](AutoScrollController& c, FakeScrollPort& scroll, testing::VirtualClock&) {
         c.holdEndWhileSettling();
         // 300 short of the end is outside the 120 that count as near it, so the report reads as
         // the reader leaving.
         scroll.position = scroll.extent - 300;
         c.handleScrollChanged();
       },
       false},
      {"a movement of the view's own under way",
       [](AutoScrollController& c, FakeScrollPort& scroll, testing::VirtualClock&) {
         c.holdEndWhileSettling();
         // Storing a callback makes the port report a movement under way, without any call to
         // animateTo.
         scroll.unfinished = [] {};
       },
       false},
      {"another scroller took the view", [](AutoScrollController& c, FakeScrollPort&, testing::VirtualClock&) {
         c.holdEndWhileSettling();
         c.cancel();
       },
       false},
      {"never held (a run streams; each state change follows)", [](auto&, auto&, auto&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScrollPort scroll;
    scroll.position = scroll.extent;
    FakeFrameScheduler frames;
    testing::VirtualClock clock;
    AutoScrollController controller(scroll, frames, clock);
    c.before(controller, scroll, clock);
    // The preparation may have made jumps of its own, as the case with three changes does; only
    // what follows the last growth is to be counted.
    scroll.animations.clear();
    // Taken after the preparation, because the case of the reader who scrolled up moves the view.
    const double before = scroll.position;
    scroll.extent += 500;  // rows measured taller than estimated, a formula typeset
    controller.extentChanged();
    if (c.held) {
      ASSERT_EQ(scroll.animations.size(), 1u);
      EXPECT_EQ(scroll.animations[0], std::make_pair(scroll.extent, std::chrono::milliseconds(0)));
    } else {
      EXPECT_TRUE(scroll.animations.empty());
      EXPECT_EQ(scroll.position, before);
    }
  }
}

// Held at the end, the view goes to the end itself also when it moved by less than a pixel (a row measured a fraction
// taller): left that little short, it would move by it at the reader's next wheel step.
TEST(AutoScrollControllerTest, HeldAtTheEndItFollowsAChangeOfLessThanAPixel) {
  FakeScrollPort scroll;
  scroll.position = scroll.extent;
  FakeFrameScheduler frames;
  testing::VirtualClock clock;
  AutoScrollController controller(scroll, frames, clock);
  controller.holdEndWhileSettling();
  scroll.animations.clear();
  // 0.375 has an exact binary form, so the comparisons of doubles below can be exact.
  scroll.extent += 0.375;
  controller.extentChanged();
  ASSERT_EQ(scroll.animations.size(), 1u);
  EXPECT_EQ(scroll.animations[0], std::make_pair(scroll.extent, std::chrono::milliseconds(0)));
  EXPECT_EQ(scroll.position, scroll.extent);
  // At the end itself, a change that leaves it there moves nothing.
  scroll.animations.clear();
  controller.extentChanged();
  EXPECT_TRUE(scroll.animations.empty());
}

TEST(AutoScrollControllerTest, AMovementThatReachedAnEndSinceMovedOnGoesOnToItWhileHeld) {
  for (const bool cutShort : {false, true}) {
    SCOPED_TRACE(cutShort ? "cut short by the reader" : "reached where it was aimed");
    FakeScrollPort scroll;
    // The movement stays open until finish() is called, which leaves time for the content to grow
    // under it.
    scroll.deferFinish = true;
    FakeFrameScheduler frames;
    testing::VirtualClock clock;
    AutoScrollController controller(scroll, frames, clock);
    controller.holdEndWhileSettling();
    controller.scrollToBottom();
    frames.presentFrame();
    ASSERT_EQ(scroll.animations.size(), 1u);
    scroll.extent += 400;  // grown while the view moved
    controller.extentChanged();
    ASSERT_EQ(scroll.animations.size(), 1u) << "no jump under a movement of its own";
    // The movement was aimed at 1000, so ending at 700 shows that something else stopped it.
    if (cutShort) scroll.position = 700;
    scroll.finish();
    if (cutShort) {
      EXPECT_EQ(scroll.animations.size(), 1u);
      EXPECT_EQ(scroll.position, 700);
    } else {
      // The view ended where it was aimed but is now 400 short of the end, more than the 120 of
      // the nearness rule. It still goes on to 1400, because reaching the aim is what counts here.
      ASSERT_EQ(scroll.animations.size(), 2u);
      EXPECT_EQ(scroll.animations[1], std::make_pair(1400.0, std::chrono::milliseconds(0)));
    }
    controller.dispose();
  }
}

TEST(AutoScrollControllerTest, RetriesWithoutPosition) {
  FakeScrollPort scroll;
  scroll.attached = false;
  FakeFrameScheduler frames;
  testing::VirtualClock clock;
  AutoScrollController controller(scroll, frames, clock);
  controller.scrollToBottom();
  // With no position to scroll, this frame records no movement, yet the try is not lost: the next
  // one, 80 ms later, finds the port attached and scrolls.
  frames.presentFrame();
  scroll.attached = true;
  clock.advance(80ms);
  frames.presentFrame();
  EXPECT_EQ(scroll.animations.size(), 1u);
}

ChatEntryList entriesOf(std::vector<ChatEntryPtr> entries) { return ChatEntryList(entries); }

TEST(ChatConversationSearchTest, MatchesPerEntry) {
  // The list mixes texts that are searched with texts that are not: thinking and a reply hidden as
  // an error yield nothing, while a card is found through its summary.
  const ChatEntryList entries = entriesOf({
      userEntry("u1", "foo and FOO"),
      replyEntry("r1", "aaaa Foo"),
      thinkingEntry("t1", "foo"),
      replyEntry("r2", "[Error: foo]"),
      cardEntry("c1", "Title", "summary with foo"),
      replyEntry("r3", "[Request interrupted by user]"),
  });
  // The number is the occurrence within its entry, counted from 0, so u1 appears twice. The query
  // is trimmed and its case ignored.
  const QList<ChatSearchMatch> expected = {{"u1", 0}, {"u1", 1}, {"r1", 0}, {"c1", 0}};
  EXPECT_EQ(buildChatSearchMatches(entries, "  Foo "), expected);
  // Matches do not overlap: "aaaa" holds "aa" at 0 and 2, not at 1 as well.
  EXPECT_EQ(buildChatSearchMatches(entries, "aa"), (QList<ChatSearchMatch>{{"r1", 0}, {"r1", 1}}));
  // The reply's raw content lacks this query, so the match shows that the search reads the text
  // put in its place.
  EXPECT_EQ(buildChatSearchMatches(entries, "已取消"), (QList<ChatSearchMatch>{{"r3", 0}}));
  EXPECT_TRUE(buildChatSearchMatches(entries, "   ").isEmpty());
  EXPECT_EQ(countChatSearchOccurrences("aaaa", "aa"), 2);
}

// While the search is open the matches follow every change of the list (a delta, an entry that comes, goes or
// is replaced, in a long list too), and the query; after each step they are those of a whole search.
TEST(ChatConversationSearchTest, OpenSearchFollowsTheListAsAWholeSearchWould) {
  using Step = std::function<ChatEntryList(const ChatEntryList&)>;
  // Seventy entries, users and replies in turn, with no, one or two matches each: entry 2 has
  // none, 0 and 1 have one, 5 has two.
  std::vector<ChatEntryPtr> many;
  for (int i = 0; i < 70; ++i) {
    many.push_back(i % 2 ? replyEntry(QString::number(i), i % 5 ? "合同 foo" : "foo foo")
                         : userEntry(QString::number(i), i % 3 ? "问题" : "foo?"));
  }
  // Each step receives the list the one before it returned. The first four change a trailing reply
  // from no match to two and then hide it as an error; the later ones remove it, replace entries
  // at 3, 40 and 0, and finally swap the whole list and empty it.
  const Step steps[] = {
      [](const ChatEntryList& l) { return l.appended(replyEntry("s", "f")); },
      [](const ChatEntryList& l) { return l.withLast(replyEntry("s", "fo")); },
      [](const ChatEntryList& l) { return l.withLast(replyEntry("s", "foo and Foo")); },
      [](const ChatEntryList& l) { return l.withLast(replyEntry("s", "[Error: foo]")); },
      [](const ChatEntryList& l) { return l.withoutLast(); },
      [](const ChatEntryList& l) { return l.withEntry(3, replyEntry("3", "没有")); },
      [](const ChatEntryList& l) { return l.withEntry(40, cardEntry("40", "foo", "FOO")); },
      [](const ChatEntryList& l) { return l.withEntry(0, userEntry("0", "无")); },
      [](const ChatEntryList&) { return entriesOf({replyEntry("other", "foo")}); },
      [](const ChatEntryList&) { return ChatEntryList(); },
  };
  ChatConversationSearchController search;
  ChatEntryList entries(many);
  search.openSearch(entries);
  search.updateQuery("foo", entries);
  // Comparing after every step shows at which change the followed matches part from a full search,
  // rather than only at the end.
  for (size_t i = 0; i < std::size(steps); ++i) {
    entries = steps[i](entries);
    search.syncMatches(entries);
    EXPECT_EQ(search.matches(), buildChatSearchMatches(entries, "foo")) << "step " << i;
  }
  // The list jumps from empty back to full while the search is open, then the query changes.
  // Closing and opening again checks that no matches of the former query survive.
  entries = ChatEntryList(many);
  search.syncMatches(entries);
  search.updateQuery("合同", entries);
  EXPECT_EQ(search.matches(), buildChatSearchMatches(entries, "合同"));
  search.closeSearch();
  search.openSearch(entries);
  search.updateQuery("foo", entries);
  EXPECT_EQ(search.matches(), buildChatSearchMatches(entries, "foo"));
}

TEST(ChatConversationSearchTest, ControllerNavigationAndSync) {
  ChatConversationSearchController search;
  QSignalSpy changed(&search, &ChatConversationSearchController::changed);
  ChatEntryList entries = entriesOf({replyEntry("r1", "x x x")});
  search.openSearch(entries);
  EXPECT_EQ(search.counterText(), "0/0");
  EXPECT_FALSE(search.highlight());
  search.updateQuery(" x ", entries);
  EXPECT_EQ(search.counterText(), "1/3");
  EXPECT_EQ(search.highlight(), (ChatSearchHighlight{"x", QString("r1"), 0}));
  // Navigation wraps around: back from the first of three matches lands on index 2, and forward
  // from there on 0.
  search.goToMatch(-1);
  EXPECT_EQ(search.activeIndex(), 2);
  search.goToMatch(1);
  EXPECT_EQ(search.activeIndex(), 0);
  // Leaves the last match active, so the counter below must read 3/4: the number stays at 3 while
  // the total grows.
  search.goToMatch(-1);

  // New content during a run keeps the active number while the count grows.
  entries = entries.appended(replyEntry("r2", "x"));
  changed.clear();
  search.syncMatches(entries);
  EXPECT_EQ(search.counterText(), "3/4");
  EXPECT_EQ(changed.size(), 1);
  // The same list again changes nothing, so no second signal may come.
  search.syncMatches(entries);
  EXPECT_EQ(changed.size(), 1);

  // The same query again resets the index to the first match; entries removed clamp it.
  search.updateQuery(" x ", entries);
  EXPECT_EQ(search.activeIndex(), 0);
  // Wraps to index 3 of four matches, so that the list with a single match below has to pull the
  // index back to 0.
  search.goToMatch(-1);
  search.syncMatches(entriesOf({replyEntry("r1", "x")}));
  EXPECT_EQ(search.counterText(), "1/1");

  changed.clear();
  // Resetting closes the search and empties the query without a signal, unlike opening and
  // closing, which signal once each below.
  search.reset();
  EXPECT_EQ(changed.size(), 0);
  EXPECT_FALSE(search.isOpen());
  EXPECT_TRUE(search.query().isEmpty());
  search.openSearch(entries);
  search.closeSearch();
  EXPECT_EQ(changed.size(), 2);
  // Navigating in a closed search emits nothing, so the count stays at 2.
  search.goToMatch(1);
  EXPECT_EQ(changed.size(), 2);
}

}  // namespace
}  // namespace dorvane
