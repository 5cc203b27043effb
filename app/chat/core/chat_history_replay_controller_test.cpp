// The replay's pacing on the virtual clock: what is visible at each moment.
#include "chat/core/chat_history_replay_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/chat_test_support.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using std::chrono::milliseconds;
using testing::describeEntries;
using testing::RunningTask;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

ChatEntryFields fields(const QString& id) {
  ChatEntryFields f;
  f.id = id;
  return f;
}

ChatEntryPtr finishedReply(const QString& id, const QString& content) {
  return std::make_shared<const AssistantReplyEntry>(fields(id), content, false);
}

// An entry that is neither text nor a tool group, so start() appends it whole and then pauses.
ChatEntryPtr notice(const QString& id) {
  return std::make_shared<const SystemMessageEntry>(fields(id), SystemMessageType::maxTurnsReached, QString());
}

// Carries a result and a completed status, so that a test can tell the real call from its running
// copy.
ToolCallItem call(const QString& callId, const QString& toolName) {
  ToolCallItem item;
  item.id = QStringLiteral("item-") + callId;
  item.callId = callId;
  item.toolName = toolName;
  item.resultContent = QStringLiteral("done");
  item.status = ToolCallStatus::completed;
  return item;
}

// The group takes its title from the first call, so the list must not be empty.
ChatEntryPtr group(QList<ToolCallItem> calls) {
  return std::make_shared<const ToolCallGroupEntry>(fields(QStringLiteral("g")), calls[0].toolName, std::move(calls), false);
}

// What became visible, and when (milliseconds since the start).
struct Frame {
  qint64 at;
  bool replaying;
  QStringList entries;
};

// Records a frame at each changed() signal, so a test can advance the clock in one go and then
// read the whole course of the replay from frames.
class ChatHistoryReplayTest : public ::testing::Test {
 protected:
  ChatHistoryReplayTest() {
    QObject::connect(&replay, &ChatHistoryReplayController::changed, [this] {
      frames.push_back({(clock.steadyTime() - started).count(), replay.isReplaying(), describeEntries(replay.visibleEntries())});
    });
  }
  RunningTask<void> start(std::vector<ChatEntryPtr> entries) {
    // Set before the replay starts, because its first signal comes from inside start().
    started = clock.steadyTime();
    return RunningTask<void>(replay.start(ChatEntryList(entries)));
  }

  // The clock is declared before the replay, which keeps a reference to it and takes its timer
  // from it. The frames are destroyed before the replay; that works because its destructor
  // disposes first, and a disposed replay emits nothing.
  testing::VirtualClock clock;
  ChatHistoryReplayController replay{clock};
  std::chrono::milliseconds started{0};
  std::vector<Frame> frames;
};

TEST_F(ChatHistoryReplayTest, ALongReplyTakesAtMost300StepsTenMillisecondsApart) {
  const QString text = QString(600, u'x');
  auto running = start({finishedReply(QStringLiteral("r"), text)});
  clock.advance(milliseconds(10'000));
  ASSERT_TRUE(running.finished());
  // The emptied list, 300 steps, the finished reply and the end of the replay.
  ASSERT_EQ(frames.size(), 1u + 300u + 1u + 1u);
  EXPECT_EQ(frames.front().entries, QStringList());
  EXPECT_TRUE(frames.front().replaying);
  for (int step = 1; step <= 300; ++step) {
    const Frame& frame = frames[step];
    // The first step shows at 0 ms and the 300th at 2990 ms. With 600 characters in 300 steps,
    // step n shows 2n of them.
    ASSERT_EQ(frame.at, (step - 1) * 10) << step;
    ASSERT_THAT(frame.entries, ElementsAre(QStringLiteral("r reply '%1' streaming").arg(QString(2 * step, u'x')))) << step;
  }
  // The finished reply shares its time with the last step, since no wait lies between them; the
  // end follows after one pause.
  EXPECT_EQ(frames[301].at, 2990);
  EXPECT_THAT(frames[301].entries, ElementsAre("r reply '" + text + "'"));
  EXPECT_EQ(frames[302].at, 2990 + 350);
  EXPECT_FALSE(frames[302].replaying);
  EXPECT_FALSE(replay.isReplaying());
}

TEST_F(ChatHistoryReplayTest, AShortReplyOneCodePointAStepAndEmojiStayWhole) {
  // The thumb and its skin tone are two code points, each a surrogate pair in UTF-16, so a cut
  // counted in QChar units could fall inside a pair.
  const QString emoji = QString::fromUtf8("⚖️📄😀👍🏽");
  const QList<uint> codePoints = emoji.toUcs4();
  auto running = start({finishedReply(QStringLiteral("r"), emoji)});
  clock.advance(milliseconds(5'000));
  ASSERT_TRUE(running.finished());
  // One frame for the emptied list and one for each code point, then the finished reply and the
  // end. A text this short gets a step of 1.
  ASSERT_EQ(frames.size(), 1u + codePoints.size() + 2u);
  for (int step = 1; step <= codePoints.size(); ++step) {
    const QString expected = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), step);
    EXPECT_EQ(frames[step].entries[0], QStringLiteral("r reply '%1' streaming").arg(expected)) << step;
    // A text cut inside a pair would end on its high half, so looking at the last unit is enough.
    for (const QChar unit : expected.right(1)) EXPECT_FALSE(unit.isHighSurrogate()) << "never half a pair";
  }
}

TEST_F(ChatHistoryReplayTest, OrdinaryToolCallsRunTwoSecondsEachQuestionsShowAtOnce) {
  // The question's name has spaces, an underscore, a hyphen and capitals, so it counts as
  // interactive only after the name has been normalised.
  auto running = start({group({call(QStringLiteral("A"), QStringLiteral("Read")),
                               call(QStringLiteral("Q"), QStringLiteral(" ask_User-Question ")),
                               call(QStringLiteral("B"), QStringLiteral("Grep"))}),
                        notice(QStringLiteral("n"))});
  clock.advance(milliseconds(1'000));
  // The reference leads into the list visible now, so it is read before the clock moves on and the
  // list is replaced.
  const ToolCallItem& runningCall = replay.visibleEntries()[0]->as<ToolCallGroupEntry>()->calls[0];
  EXPECT_EQ(runningCall.resultContent, std::nullopt) << "a running copy shows no result";
  EXPECT_EQ(runningCall.id, QStringLiteral("item-A"));
  clock.advance(milliseconds(9'000));
  ASSERT_TRUE(running.finished());
  std::vector<std::string> seen;
  for (const Frame& frame : frames) seen.push_back(QStringLiteral("%1 %2").arg(frame.at).arg(frame.entries.join(" | ")).toStdString());
  // A runs from 0 to 2000 ms, and the question joins at that same moment. Its pause of 350 ms puts
  // B at 2350 to 4350 ms. The group has no pause of its own at the end, so the notice appears at
  // 4350 ms too, and its pause ends the replay at 4700 ms.
  EXPECT_THAT(seen, ElementsAre("0 ", "0 g group Read [A:streaming] streaming", "2000 g group Read [A:completed]",
                                "2000 g group Read [A:completed, Q:completed]",
                                "2350 g group Read [A:completed, Q:completed, B:streaming] streaming",
                                "4350 g group Read [A:completed, Q:completed, B:completed]",
                                "4350 g group Read [A:completed, Q:completed, B:completed] | n system maxTurnsReached ''",
                                "4700 g group Read [A:completed, Q:completed, B:completed] | n system maxTurnsReached ''"));
}

TEST_F(ChatHistoryReplayTest, AStopShowsEverythingAtOnce) {
  const std::vector<ChatEntryPtr> entries{finishedReply(QStringLiteral("r"), QStringLiteral("abcdef")), notice(QStringLiteral("n"))};
  auto running = start(entries);
  // Steps fall at 0, 10 and 20 ms, so the stop comes with "abc" shown and the wait for the fourth
  // step under way.
  clock.advance(milliseconds(25));
  replay.stop();
  EXPECT_TRUE(running.finished()) << "the replay ends in the middle of its wait";
  EXPECT_FALSE(replay.isReplaying());
  EXPECT_THAT(describeEntries(replay.visibleEntries()), ElementsAre("r reply 'abcdef'", "n system maxTurnsReached ''"));
  const size_t count = frames.size();
  replay.stop();
  clock.advance(milliseconds(5'000));
  EXPECT_EQ(frames.size(), count) << "a second stop and the old timer change nothing";
}

TEST_F(ChatHistoryReplayTest, AStartDuringAReplayStartsAgainFromNothing) {
  auto first = start({finishedReply(QStringLiteral("r"), QStringLiteral("abcdef"))});
  // Two steps have shown by now, and the first replay is waiting for its third.
  clock.advance(milliseconds(15));
  frames.clear();
  auto second = start({notice(QStringLiteral("n"))});
  EXPECT_TRUE(first.finished());
  // The new replay's first signal shows an emptied list; the replay it supersedes adds no frame of
  // its own.
  EXPECT_THAT(frames.front().entries, IsEmpty());
  clock.advance(milliseconds(1'000));
  ASSERT_TRUE(second.finished());
  EXPECT_THAT(describeEntries(replay.visibleEntries()), ElementsAre("n system maxTurnsReached ''"));
}

TEST_F(ChatHistoryReplayTest, NothingToReplayOrDisposed) {
  auto empty = start({});
  EXPECT_TRUE(empty.finished());
  EXPECT_THAT(frames, IsEmpty());
  auto running = start({finishedReply(QStringLiteral("r"), QStringLiteral("ab"))});
  // The replay is waiting after its first step here. Disposal wakes it, and its coroutine ends
  // without a further signal.
  replay.dispose();
  EXPECT_TRUE(running.finished());
  const size_t count = frames.size();
  // A start after disposal completes at once and records no frame, however far the clock advances.
  auto after = start({finishedReply(QStringLiteral("r"), QStringLiteral("ab"))});
  clock.advance(milliseconds(1'000));
  EXPECT_TRUE(after.finished());
  EXPECT_EQ(frames.size(), count);
}

TEST_F(ChatHistoryReplayTest, AnEmptyReplyPausesOnce) {
  auto running = start({finishedReply(QStringLiteral("r"), QString()), notice(QStringLiteral("n"))});
  // The empty reply appears finished at 0 ms without a streaming frame, and the pause after it
  // lasts until 350 ms.
  clock.advance(milliseconds(349));
  EXPECT_THAT(frames.back().entries, ElementsAre("r reply ''"));
  clock.advance(milliseconds(1));
  EXPECT_EQ(frames.back().entries.size(), 2);
  // The notice's own pause must pass before the replay is over.
  clock.advance(milliseconds(350));
  EXPECT_TRUE(running.finished());
}

}  // namespace
}  // namespace dorvane
