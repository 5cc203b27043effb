#include <gtest/gtest.h>

#include <QSignalSpy>

#include "common/fake_frame_scheduler.h"
#include "testing/chat_entry_builders.h"
#include "testing/qt_printers.h"
#include "timeline/chat_timeline_controllers.h"
#include "timeline/scroll_port.h"
#include "timeline/send_anchor_scroll_coordinator.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_keys.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using State = SendAnchorScrollCoordinator::State;
using testing::replyEntry;
using testing::systemEntry;
using testing::userEntry;

// A list laid out the way the timeline lays it out: a header of 16 + the top spacer, the rows 4 apart, a footer
// of 16 + the bottom spacer; the viewport's top edge at y 100 of the scene. Spacers take effect at the next
// frame, as a redraw lays them out.
class FakeList final : public ScrollPort, public TimelineGeometry {
 public:
  static constexpr double kViewportTop = 100;

  struct Row {
    QString id;
    double height;
    bool built = true;
  };

  // ScrollPort
  bool hasPosition() const override { return attached; }
  double offset() const override { return position; }
  double maxExtent() const override { return std::max(0.0, contentHeight() - viewport); }
  double viewportHeight() const override { return viewport; }
  void animateTo(double target, std::chrono::milliseconds duration, std::function<void()> finished) override {
    animations.push_back({target, duration});
    position = std::clamp(target, 0.0, maxExtent());
    if (!finished) return;
    if (holdFinish) {
      heldFinish = std::move(finished);
    } else {
      finished();
    }
  }

  // TimelineGeometry
  std::optional<QRectF> boxOf(const QString& key) const override {
    if (viewport <= 0) return std::nullopt;
    if (key == timelineViewportKey()) return QRectF(0, kViewportTop, 400, viewport);
    double y = 16 + laidTop;
    for (const Row& row : rows) {
      if (timelineEntryKey(row.id) == key) {
        if (!row.built) return std::nullopt;
        return QRectF(0, kViewportTop + y - position, 400, row.height);
      }
      y += row.height + 4;
    }
    return std::nullopt;
  }

  double contentHeight() const {
    double height = 16 + laidTop + 16 + laidBottom;
    for (const Row& row : rows) height += row.height;
    if (!rows.empty()) height += 4 * (rows.size() - 1);
    return height;
  }
  // The entry's top edge under the viewport's top edge.
  double topOf(const QString& id) const { return boxOf(timelineEntryKey(id))->top() - kViewportTop; }
  double bottomGapOf(const QString& id) const {
    return kViewportTop + viewport - boxOf(timelineEntryKey(id))->bottom();
  }
  void layOut(double top, double bottom) {
    laidTop = top;
    laidBottom = bottom;
    position = std::clamp(position, 0.0, maxExtent());
  }
  void scrollToEnd() { position = maxExtent(); }
  Row& row(const QString& id) {
    for (Row& row : rows) {
      if (row.id == id) return row;
    }
    rows.push_back({id, 0});
    return rows.back();
  }

  bool attached = true;
  double viewport = 600;
  double position = 0;
  double laidTop = 0;
  double laidBottom = 0;
  std::vector<Row> rows;
  std::vector<std::pair<double, std::chrono::milliseconds>> animations;
  bool holdFinish = false;
  std::function<void()> heldFinish;
};

class SendAnchorTest : public ::testing::Test {
 protected:
  SendAnchorTest()
      : coordinator([this] { return shown; }, [this] { ++redraws; }, list, frames, list) {}

  // A redraw lays out the spacers, then the frame's deferred steps run.
  void frame(int count = 1) {
    for (int i = 0; i < count; ++i) {
      list.layOut(coordinator.topSpacerHeight(), coordinator.bottomSpacerHeight());
      frames.presentFrame();
    }
  }
  bool sync(RunStatus status, bool initialNewChat = false) {
    ChatSessionState state;
    state.runState.status = status;
    state.entries = ChatEntryList(entries);
    return coordinator.sync(state, initialNewChat);
  }
  void add(ChatEntryPtr entry, double height) {
    list.row(entry->id).height = height;
    entries.push_back(std::move(entry));
  }
  void grow(const QString& id, double height) { list.row(id).height = height; }

  // An earlier exchange long enough to scroll, seen from its end.
  void earlierConversation() {
    for (int i = 0; i < 4; ++i) {
      add(userEntry(QStringLiteral("u%1").arg(i), "q"), 40);
      add(replyEntry(QStringLiteral("r%1").arg(i), "a"), 300);
    }
    frame();
    list.scrollToEnd();
  }

  // After an earlier exchange, "sent" is sent and its answer starts: the message held 30 under the top.
  void sendAndStream() {
    earlierConversation();
    add(userEntry("sent", "q"), 40);
    ASSERT_TRUE(sync(RunStatus::sending));
    frame();
    add(replyEntry("answer", "a"), 100);
    ASSERT_TRUE(sync(RunStatus::streaming));
    frame(2);
    ASSERT_NEAR(list.topOf("sent"), 30, 1);
  }

  FakeList list;
  FakeFrameScheduler frames;
  bool shown = true;
  int redraws = 0;
  std::vector<ChatEntryPtr> entries;
  SendAnchorScrollCoordinator coordinator;
};

TEST_F(SendAnchorTest, ASendIsHeldUnderTheTopWhileTheAnswerGrowsThenTheEndIsFollowed) {
  earlierConversation();
  add(userEntry("sent", "new question"), 60);
  EXPECT_TRUE(sync(RunStatus::sending));
  EXPECT_EQ(coordinator.state(), State::anchoring);
  EXPECT_EQ(coordinator.anchoredEntryId(), QString("sent"));
  EXPECT_EQ(coordinator.bottomSpacerHeight(), 570);  // viewport − 30
  EXPECT_EQ(coordinator.topSpacerHeight(), 0);

  frame();
  EXPECT_EQ(coordinator.state(), State::anchored);
  EXPECT_DOUBLE_EQ(list.topOf("sent"), 30);
  ASSERT_FALSE(list.animations.empty());
  EXPECT_EQ(list.animations.back().second, 180ms);

  // The answer grows: the spacer gives way and the message does not move.
  add(replyEntry("answer", ""), 40);
  for (double height : {40.0, 120.0, 300.0, 480.0}) {
    grow("answer", height);
    EXPECT_TRUE(sync(RunStatus::streaming));
    frame(2);
    EXPECT_EQ(coordinator.state(), State::anchored) << height;
    EXPECT_NEAR(list.topOf("sent"), 30, 1) << height;
    // The spacer fills exactly the free space under the answer.
    EXPECT_NEAR(coordinator.bottomSpacerHeight(), list.bottomGapOf("answer"), 1) << height;
  }
  // Free space under the answer: 600 − 30 − 60 − 4 − 480 = 26.
  EXPECT_NEAR(coordinator.bottomSpacerHeight(), 26, 1);

  // Less than 12 pixels left: the spacer goes and the view follows the end.
  grow("answer", 520);
  EXPECT_TRUE(sync(RunStatus::streaming));
  frame();
  EXPECT_EQ(coordinator.state(), State::followingBottom);
  EXPECT_EQ(coordinator.bottomSpacerHeight(), 0);
  frame();
  EXPECT_DOUBLE_EQ(list.position, list.maxExtent());
  grow("answer", 900);
  EXPECT_TRUE(sync(RunStatus::streaming));
  frame(2);
  EXPECT_DOUBLE_EQ(list.position, list.maxExtent());

  // The run ends: everything cleared, the caller follows the end again.
  EXPECT_FALSE(sync(RunStatus::idle));
  EXPECT_EQ(coordinator.state(), State::idle);
  EXPECT_EQ(coordinator.bottomSpacerHeight(), 0);
  EXPECT_EQ(coordinator.topSpacerHeight(), 0);
  frame(4);
  EXPECT_EQ(frames.pendingCount(), 0);
}

TEST_F(SendAnchorTest, TheFirstMessageOfANewChatSitsThirtyUnderTheTopAndKeepsItsSpacer) {
  add(userEntry("first", "hello"), 40);
  EXPECT_TRUE(sync(RunStatus::sending, true));
  EXPECT_EQ(coordinator.state(), State::followingBottom);
  EXPECT_EQ(coordinator.bottomSpacerHeight(), 0);
  frame(4);
  EXPECT_EQ(coordinator.topSpacerHeight(), 14);  // the header's 16 and 14 more
  EXPECT_DOUBLE_EQ(list.topOf("first"), 30);
  EXPECT_TRUE(list.animations.empty() || list.animations.back().first == list.maxExtent());

  add(replyEntry("answer", "hi"), 200);
  EXPECT_TRUE(sync(RunStatus::streaming));
  frame(4);
  EXPECT_EQ(frames.pendingCount(), 0);
  EXPECT_FALSE(sync(RunStatus::idle));
  EXPECT_EQ(coordinator.state(), State::idle);
  EXPECT_EQ(coordinator.topSpacerHeight(), 14);  // stays after the run

  // A later send in the same chat starts from a top spacer of 0 and scrolls instead.
  add(userEntry("second", "more"), 40);
  EXPECT_TRUE(sync(RunStatus::sending));
  EXPECT_EQ(coordinator.topSpacerHeight(), 0);
  EXPECT_FALSE(sync(RunStatus::idle));
  EXPECT_EQ(coordinator.topSpacerHeight(), 0);
}

TEST_F(SendAnchorTest, WhatSyncAnswers) {
  struct Case {
    const char* name;
    std::vector<std::pair<QString, bool>> entries;  // id, is a user message
    RunStatus status;
    bool expected;
    State state;
  };
  const Case cases[] = {
      {"idle", {{"u", true}}, RunStatus::idle, false, State::idle},
      {"failed", {{"u", true}}, RunStatus::failed, false, State::idle},
      {"streaming without an anchor", {{"u", true}}, RunStatus::streaming, false, State::idle},
      {"sending without a user message", {{"r", false}}, RunStatus::sending, false, State::idle},
      {"sending", {{"u", true}, {"r", false}}, RunStatus::sending, true, State::anchoring},
  };
  for (const Case& c : cases) {
    SendAnchorTest::entries.clear();
    for (const auto& [id, user] : c.entries) add(user ? userEntry(id, "q") : replyEntry(id, "a"), 40);
    SendAnchorScrollCoordinator fresh([] { return true; }, {}, list, frames, list);
    ChatSessionState state;
    state.runState.status = c.status;
    state.entries = ChatEntryList(SendAnchorTest::entries);
    EXPECT_EQ(fresh.sync(state, false), c.expected) << c.name;
    EXPECT_EQ(fresh.state(), c.state) << c.name;
    if (c.expected) {
      EXPECT_EQ(fresh.anchoredEntryId(), QString("u")) << c.name;
    }
  }
}

TEST_F(SendAnchorTest, AnAnchoredRunAnswersTrueInEveryBusyStatusAndAFailureClearsIt) {
  earlierConversation();
  add(userEntry("sent", "q"), 40);
  ASSERT_TRUE(sync(RunStatus::sending));
  for (RunStatus status : {RunStatus::streaming, RunStatus::awaitingApproval, RunStatus::awaitingUserResponse,
                           RunStatus::stopping}) {
    EXPECT_TRUE(sync(status)) << toString(status).toStdString();
  }
  QSignalSpy changed(&coordinator, &SendAnchorScrollCoordinator::spacersChanged);
  EXPECT_FALSE(sync(RunStatus::failed));
  EXPECT_EQ(coordinator.state(), State::idle);
  EXPECT_EQ(coordinator.bottomSpacerHeight(), 0);
  EXPECT_EQ(changed.size(), 1);
  EXPECT_FALSE(sync(RunStatus::failed));  // nothing left to clear
  EXPECT_EQ(changed.size(), 1);
}

TEST_F(SendAnchorTest, WithoutALaidOutViewportTheAnchorScrollGivesUpAfterThreeRetries) {
  earlierConversation();
  list.viewport = 0;
  add(userEntry("sent", "q"), 40);
  ASSERT_TRUE(sync(RunStatus::sending));
  EXPECT_EQ(coordinator.bottomSpacerHeight(), 0);
  frame(4);
  EXPECT_EQ(frames.pendingCount(), 0);
  EXPECT_EQ(coordinator.state(), State::anchoring);
  EXPECT_TRUE(list.animations.empty());

  // The next state change finds the viewport laid out: space first, then the scroll.
  list.viewport = 600;
  EXPECT_TRUE(sync(RunStatus::sending));
  EXPECT_EQ(coordinator.bottomSpacerHeight(), 570);
  frame();
  EXPECT_EQ(coordinator.state(), State::anchored);
  EXPECT_DOUBLE_EQ(list.topOf("sent"), 30);
}

TEST_F(SendAnchorTest, AMessageNotBuiltStaysPendingUntilItIs) {
  earlierConversation();
  add(userEntry("sent", "q"), 40);
  list.row("sent").built = false;
  ASSERT_TRUE(sync(RunStatus::sending));
  frame(6);
  EXPECT_EQ(coordinator.state(), State::anchoring);
  list.row("sent").built = true;
  ASSERT_TRUE(sync(RunStatus::streaming));
  frame();
  EXPECT_EQ(coordinator.state(), State::anchored);
  EXPECT_DOUBLE_EQ(list.topOf("sent"), 30);
}

TEST_F(SendAnchorTest, AHiddenScreenIsNeitherRedrawnNorScrolled) {
  earlierConversation();
  add(userEntry("sent", "q"), 40);
  shown = false;
  QSignalSpy changed(&coordinator, &SendAnchorScrollCoordinator::spacersChanged);
  ASSERT_TRUE(sync(RunStatus::sending));
  EXPECT_EQ(redraws, 0);
  EXPECT_EQ(changed.size(), 1);  // the list's bindings still learn the spacer
  frame(4);
  EXPECT_TRUE(list.animations.empty());
  EXPECT_EQ(coordinator.state(), State::anchoring);
  shown = true;
  ASSERT_TRUE(sync(RunStatus::streaming));
  frame(2);
  EXPECT_EQ(coordinator.state(), State::anchored);
  EXPECT_GT(redraws, 0);
}

TEST_F(SendAnchorTest, AClearDuringTheAnchorScrollLeavesNothingBehind) {
  earlierConversation();
  add(userEntry("sent", "q"), 40);
  list.holdFinish = true;
  ASSERT_TRUE(sync(RunStatus::sending));
  frame();
  ASSERT_TRUE(list.heldFinish);
  EXPECT_EQ(coordinator.state(), State::anchoring);
  EXPECT_TRUE(sync(RunStatus::streaming));  // the scroll runs: not scheduled again
  frame();
  EXPECT_EQ(list.animations.size(), 1u);

  EXPECT_FALSE(sync(RunStatus::idle));
  list.heldFinish();
  frame(2);
  EXPECT_EQ(coordinator.state(), State::idle);
  EXPECT_EQ(frames.pendingCount(), 0);

  // A new send after the clear anchors afresh.
  list.holdFinish = false;
  add(userEntry("next", "q"), 40);
  ASSERT_TRUE(sync(RunStatus::sending));
  frame();
  EXPECT_EQ(coordinator.state(), State::anchored);
  EXPECT_EQ(coordinator.anchoredEntryId(), QString("next"));
}

TEST_F(SendAnchorTest, SpacerChangesWithinOnePixelAreIgnored) {
  earlierConversation();
  add(userEntry("sent", "q"), 40);
  ASSERT_TRUE(sync(RunStatus::sending));
  frame();
  add(replyEntry("answer", "a"), 100);
  ASSERT_TRUE(sync(RunStatus::streaming));
  frame(2);
  const double settled = coordinator.bottomSpacerHeight();
  QSignalSpy changed(&coordinator, &SendAnchorScrollCoordinator::spacersChanged);
  grow("answer", 100.8);
  ASSERT_TRUE(sync(RunStatus::streaming));
  frame(2);
  EXPECT_EQ(changed.size(), 0);
  EXPECT_EQ(coordinator.bottomSpacerHeight(), settled);
  grow("answer", 110);
  ASSERT_TRUE(sync(RunStatus::streaming));
  frame(2);
  EXPECT_EQ(changed.size(), 1);
  EXPECT_NEAR(coordinator.bottomSpacerHeight(), settled - 10, 0.001);
}

TEST_F(SendAnchorTest, TheLatestShownEntryMeasuresTheFreeSpace) {
  earlierConversation();
  add(userEntry("sent", "q"), 40);
  ASSERT_TRUE(sync(RunStatus::sending));
  frame();
  add(replyEntry("answer", "a"), 100);
  // A hidden notice after the answer takes no room in the list and is not measured.
  add(systemEntry("hidden", SystemMessageType::generationFailed), 0);
  list.row("hidden").built = false;
  ASSERT_TRUE(sync(RunStatus::streaming));
  frame(2);
  EXPECT_EQ(coordinator.state(), State::anchored);
  EXPECT_NEAR(coordinator.bottomSpacerHeight(), list.bottomGapOf("answer"), 1);
  EXPECT_NEAR(list.topOf("sent"), 30, 1);
}

// Rows above the sent message that change height after it was placed (late formulas, a reply many screens tall
// measured once built) move it; the next state change brings it back under the top, with the spacer resized to
// the free space it then leaves.
TEST_F(SendAnchorTest, AMessageMovedByRowsAboveItGoesBackUnderTheTop) {
  for (double change : {250.0, -200.0, 2000.0}) {
    SCOPED_TRACE(change);
    entries.clear();
    list.rows.clear();
    list.position = 0;
    ASSERT_NO_FATAL_FAILURE(sendAndStream());

    grow("r3", 300 + change);
    ASSERT_NE(std::round(list.topOf("sent")), 30);
    ASSERT_TRUE(sync(RunStatus::streaming));
    frame(4);
    EXPECT_EQ(coordinator.state(), State::anchored);
    EXPECT_NEAR(list.topOf("sent"), 30, 1);
    EXPECT_NEAR(coordinator.bottomSpacerHeight(), list.bottomGapOf("answer"), 1);
    EXPECT_FALSE(sync(RunStatus::idle));
  }
}

// Rows above that change height a few frames after the state change (built only as the list moved near them) still
// bring the message back, without waiting for the next change; after those frames the list is left alone.
TEST_F(SendAnchorTest, ARowAboveMeasuredFramesAfterTheStateChangeStillBringsTheMessageBack) {
  ASSERT_NO_FATAL_FAILURE(sendAndStream());

  ASSERT_TRUE(sync(RunStatus::streaming));
  frame(3);
  grow("r3", 420);
  frame(3);
  EXPECT_NEAR(list.topOf("sent"), 30, 1) << "a drift three frames after the change";
  EXPECT_NEAR(coordinator.bottomSpacerHeight(), list.bottomGapOf("answer"), 1);

  frame(SendAnchorScrollCoordinator::kSettleFrames);
  grow("r3", 520);
  frame(4);
  EXPECT_NEAR(list.topOf("sent"), 130, 1) << "long after the change, a reader's scroll is not fought";
}

TEST_F(SendAnchorTest, KeysOfEntriesAndTheViewport) {
  EXPECT_EQ(coordinator.viewportKey(), QString("chat-timeline-viewport"));
  EXPECT_EQ(coordinator.entryKeyFor("reply-3"), QString("chat-entry-reply-3"));
}

TEST(ChatTimelineControllersTest, TheFirstMessageOfANewChat) {
  struct Case {
    const char* name;
    RunStatus status;
    qint64 round;
    std::vector<ChatEntryPtr> entries;
    bool expected;
  };
  const Case cases[] = {
      {"first send", RunStatus::sending, 0, {userEntry("u", "q")}, true},
      {"streaming, still the only entry", RunStatus::streaming, 0, {userEntry("u", "q")}, true},
      {"not busy", RunStatus::idle, 0, {userEntry("u", "q")}, false},
      {"a later round", RunStatus::sending, 1, {userEntry("u", "q")}, false},
      {"more than one entry", RunStatus::sending, 0, {userEntry("u", "q"), replyEntry("r", "a")}, false},
      {"not a user message", RunStatus::sending, 0, {replyEntry("r", "a")}, false},
  };
  for (const Case& c : cases) {
    ChatSessionState state;
    state.runState.status = c.status;
    state.currentRound = c.round;
    state.entries = ChatEntryList(c.entries);
    EXPECT_EQ(ChatTimelineControllers::isInitialNewChat(state), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace dorvane
