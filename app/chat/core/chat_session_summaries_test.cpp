// Session summaries: built from a session's state, kept in the preferences file (debounced, capped, in a
// fixed key order), restored at start, flushed, cleared; and the running and finished session sets.
#include "chat/core/chat_session_summaries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chat/core/chat_holders.h"
#include "chat/core/chat_session_summary_sync.h"
#include "testing/log_capture.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using std::chrono::milliseconds;
using testing::runTask;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

const QString kSummariesKey = QStringLiteral("chat_session_summaries_v1");
const QDateTime kBase = QDateTime::fromMSecsSinceEpoch(1'767'600'000'000);

ChatSessionSummary summary(const char* id, ChatSidebarStatus status, int unread, std::optional<qint64> secondsAfterBase = std::nullopt) {
  ChatSessionSummary s;
  s.sessionId = QString::fromLatin1(id);
  s.status = status;
  s.unreadCount = unread;
  if (secondsAfterBase) s.lastActivityAt = kBase.addSecs(*secondsAfterBase);
  return s;
}

QStringList ids(const ChatSessionSummaryMap& map) {
  QStringList list;
  for (const ChatSessionSummary& s : map.values()) list << s.sessionId;
  return list;
}

class ChatSessionSummariesTest : public ::testing::Test {
 protected:
  std::unique_ptr<ChatSessionSummariesNotifier> make() {
    return std::make_unique<ChatSessionSummariesNotifier>(prefs.preferences(), clock);
  }
  testing::VirtualClock clock;
  testing::TempPreferences prefs;
  QTemporaryDir logDir;
  testing::LogCapture log{logDir.path(), clock};
};

TEST_F(ChatSessionSummariesTest, SavedSixHundredMillisecondsAfterTheLastChangeInAFixedForm) {
  auto summaries = make();
  ChatSessionSummary running = summary("s-run", ChatSidebarStatus::streaming, 0, 10);
  running.workspaceDir = QStringLiteral("/Fälle/Miete");
  summaries->upsert(running);
  clock.advance(milliseconds(400));
  ChatSessionSummary failed = summary("s-fail", ChatSidebarStatus::failed, 2, 20);
  failed.lastError = QStringLiteral("HTTP 500 \"upstream\"");
  summaries->upsert(failed);
  summaries->upsert(summary("s-done", ChatSidebarStatus::completed, 0, 30));  // neither busy nor unread
  clock.advance(milliseconds(599));
  EXPECT_FALSE(prefs.isStored(kSummariesKey)) << "each change restarts the wait";
  clock.advance(milliseconds(1));
  testing::processEvents();
  EXPECT_EQ(prefs.storedText(kSummariesKey),
            QString::fromUtf8(
                R"([{"sessionId":"s-fail","status":"failed","unreadCount":2,"lastActivityAt":1767600020000,"lastError":"HTTP 500 \"upstream\""},)"
                R"({"sessionId":"s-run","status":"streaming","unreadCount":0,"workspaceDir":"/Fälle/Miete","lastActivityAt":1767600010000}])"));
  EXPECT_THAT(ids(summaries->summaries()), ElementsAre("s-run", "s-fail", "s-done")) << "insertion order in memory";
}

TEST_F(ChatSessionSummariesTest, NothingWorthKeepingRemovesTheKey) {
  prefs.setText(kSummariesKey, QStringLiteral(R"([{"sessionId":"old","status":"completed","unreadCount":3}])"));
  auto summaries = make();
  summaries->upsert(summary("old", ChatSidebarStatus::completed, 0));
  clock.advance(milliseconds(600));
  testing::processEvents();
  EXPECT_FALSE(prefs.isStored(kSummariesKey)) << "not an empty array";
}

TEST_F(ChatSessionSummariesTest, AtMostTwoHundredNewestFirstThoseWithoutATimeGoFirst) {
  auto summaries = make();
  for (int i = 0; i < 240; ++i) summaries->upsert(summary(qPrintable(QStringLiteral("t%1").arg(i)), ChatSidebarStatus::completed, 1, i));
  for (int i = 0; i < 10; ++i) summaries->upsert(summary(qPrintable(QStringLiteral("n%1").arg(i)), ChatSidebarStatus::completed, 1));
  const std::vector<ChatSessionSummary> kept = ChatSessionSummariesNotifier::persistable(summaries->summaries());
  ASSERT_EQ(kept.size(), 200u);
  EXPECT_EQ(kept.front().sessionId, QStringLiteral("t239"));
  EXPECT_EQ(kept.back().sessionId, QStringLiteral("t40"));
  const auto withTime = ChatSessionSummariesNotifier::persistable(
      ChatSessionSummaryMap().with(summary("a", ChatSidebarStatus::completed, 1)).with(summary("b", ChatSidebarStatus::sending, 0, 5)));
  EXPECT_EQ(withTime.front().sessionId, QStringLiteral("b"));
  EXPECT_EQ(withTime.back().sessionId, QStringLiteral("a"));
}

TEST_F(ChatSessionSummariesTest, RestoresWhatWasStored) {
  prefs.setText(kSummariesKey, QStringLiteral(R"([
      {"sessionId":" s-a ","status":"streaming","unreadCount":0,"lastActivityAt":1767600000000},
      {"sessionId":"s-b","status":"awaitingApproval","unreadCount":4,"workspaceDir":"  "},
      {"sessionId":"s-c","status":"whatever","unreadCount":"3","lastActivityAt":-5,"lastError":" e "},
      {"sessionId":"__draft__:3","status":"failed","unreadCount":1},
      {"sessionId":"  ","status":"failed","unreadCount":1},
      "text",
      {"sessionId":"s-d","status":"failed","unreadCount":1,"lastActivityAt":"soon"},
      {"sessionId":"s-a","status":"failed","unreadCount":7}
  ])"));
  auto summaries = make();
  EXPECT_TRUE(summaries->isLoaded());
  const ChatSessionSummaryMap& map = summaries->summaries();
  EXPECT_THAT(ids(map), ElementsAre("s-a", "s-b", "s-c", "s-d"));
  EXPECT_EQ(*map.find("s-a"), summary("s-a", ChatSidebarStatus::failed, 7)) << "a later element replaces an earlier one";
  EXPECT_EQ(*map.find("s-b"), summary("s-b", ChatSidebarStatus::completed, 4)) << "busy at exit: completed, unread kept";
  ChatSessionSummary c = summary("s-c", ChatSidebarStatus::completed, 0);
  c.lastError = QStringLiteral("e");
  EXPECT_EQ(*map.find("s-c"), c);
  EXPECT_EQ(map.find("s-d")->lastActivityAt, std::nullopt);

  testing::TempPreferences other;
  other.setText(kSummariesKey, QStringLiteral(R"([{"sessionId":"s-a","status":"streaming","unreadCount":0}])"));
  ChatSessionSummariesNotifier restored(other.preferences(), clock);
  EXPECT_EQ(*restored.summaries().find("s-a"), summary("s-a", ChatSidebarStatus::completed, 1)) << "at least one unread";
}

TEST_F(ChatSessionSummariesTest, AnUnreadableStoredListRestoresNothing) {
  for (const char* stored : {R"([{"sessionId":42,"status":"failed","unreadCount":1}])",
                             R"([{"sessionId":"a","status":"failed","unreadCount":1,"lastActivityAt":99999999999999999}])",
                             R"([{"sessionId":"a","status":"failed","unreadCount":1}, {"sessionId":"b","lastError":5}])",
                             "[{"}) {
    SCOPED_TRACE(stored);
    log.clear();
    prefs.setText(kSummariesKey, QString::fromUtf8(stored));
    auto summaries = make();
    EXPECT_TRUE(summaries->isLoaded());
    EXPECT_TRUE(summaries->summaries().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[ChatSessionSummary] 读取持久化状态失败: ")));
    // Later saves go on.
    summaries->upsert(summary("fresh", ChatSidebarStatus::completed, 1));
    runTask(summaries->flushPendingSave());
    EXPECT_EQ(prefs.storedText(kSummariesKey), QStringLiteral(R"([{"sessionId":"fresh","status":"completed","unreadCount":1}])"));
  }
}

TEST_F(ChatSessionSummariesTest, FlushDisposeAndClear) {
  auto summaries = make();
  summaries->upsert(summary("a", ChatSidebarStatus::completed, 1));
  runTask(summaries->flushPendingSave());
  EXPECT_TRUE(prefs.isStored(kSummariesKey));
  clock.advance(milliseconds(600));

  summaries->upsert(summary("b", ChatSidebarStatus::completed, 2));
  summaries->dispose();
  testing::processEvents();
  EXPECT_TRUE(prefs.storedText(kSummariesKey).value_or(QString()).contains(QStringLiteral("\"b\"")))
      << "a pending save is written at disposal";
  summaries->upsert(summary("c", ChatSidebarStatus::completed, 2));
  EXPECT_EQ(summaries->summaries().find("c"), nullptr) << "a disposed holder changes nothing";

  auto next = make();
  EXPECT_EQ(next->summaries().size(), 2);
  runTask(next->clear());
  EXPECT_TRUE(next->summaries().isEmpty());
  EXPECT_FALSE(prefs.isStored(kSummariesKey));
}

TEST_F(ChatSessionSummariesTest, RemovingAnAbsentOrBlankIdChangesNothing) {
  auto summaries = make();
  summaries->upsert(summary("a", ChatSidebarStatus::completed, 1));
  int changes = 0;
  QObject::connect(summaries.get(), &ChatSessionSummariesNotifier::summariesChanged, [&] { ++changes; });
  summaries->remove(QStringLiteral("  "));
  summaries->remove(QStringLiteral("zzz"));
  summaries->upsert(summary("a", ChatSidebarStatus::completed, 1));
  EXPECT_EQ(changes, 0);
  summaries->remove(QStringLiteral(" a "));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(summaries->summaries().isEmpty());
}

// ---- the sync from a session's state ---------------------------------------------------------------------------------

class ChatSessionSummarySyncTest : public ChatSessionSummariesTest {
 protected:
  ChatSessionState state(const char* id, RunStatus status, int entries, int lastRead = -1) {
    ChatSessionState s = ChatSessionState::initial(QString::fromLatin1(id), false);
    s.runState.status = status;
    std::vector<ChatEntryPtr> list;
    for (int i = 0; i < entries; ++i) {
      ChatEntryFields f;
      f.id = QStringLiteral("e%1").arg(i);
      f.timestamp = kBase.addSecs(i);
      list.push_back(std::make_shared<const AssistantReplyEntry>(f, QString(), false));
    }
    s.entries = ChatEntryList(list);
    s.lastReadIndex = lastRead;
    return s;
  }

  std::unique_ptr<ChatSessionSummariesNotifier> summaries = make();
  ChatHolders holders;
  ChatSessionSummarySync sync{*summaries, holders};
};

TEST_F(ChatSessionSummarySyncTest, TheSummaryOfAState) {
  ChatSessionState failed = state("s-1", RunStatus::failed, 3, 0);
  failed.runState.error = QStringLiteral(" boom ");
  sync.syncChatSessionSummary(failed, QStringLiteral("  /w  "));
  ChatSessionSummary expected = summary("s-1", ChatSidebarStatus::failed, 2, 2);
  expected.workspaceDir = QStringLiteral("/w");
  expected.lastError = QStringLiteral(" boom ");
  EXPECT_EQ(*summaries->summaries().find("s-1"), expected);

  sync.syncChatSessionSummary(state("s-2", RunStatus::idle, 0), QStringLiteral("  "));
  EXPECT_EQ(*summaries->summaries().find("s-2"), summary("s-2", ChatSidebarStatus::idle, 0));
  sync.syncChatSessionSummary(state("s-2", RunStatus::idle, 1), std::nullopt);
  EXPECT_EQ(summaries->summaries().find("s-2")->status, ChatSidebarStatus::completed);
  sync.syncChatSessionSummary(state("s-3", RunStatus::awaitingUserResponse, 1), std::nullopt);
  EXPECT_EQ(summaries->summaries().find("s-3")->status, ChatSidebarStatus::awaitingUserResponse);

  for (const char* draft : {"__draft__", "__draft__:4", " "}) sync.syncChatSessionSummary(state(draft, RunStatus::streaming, 1), std::nullopt);
  EXPECT_EQ(summaries->summaries().size(), 3) << "drafts have no summary";
  EXPECT_THAT(holders.streamingSessions(), UnorderedElementsAre("s-3"));
}

TEST_F(ChatSessionSummarySyncTest, RunningAndFinishedSets) {
  sync.syncChatSessionSummary(state("s-1", RunStatus::streaming, 1), std::nullopt);
  EXPECT_THAT(holders.streamingSessions(), UnorderedElementsAre("s-1"));
  EXPECT_TRUE(holders.completedSessions().isEmpty());
  sync.syncChatSessionSummary(state("s-1", RunStatus::idle, 2), std::nullopt);
  EXPECT_TRUE(holders.streamingSessions().isEmpty());
  EXPECT_THAT(holders.completedSessions(), UnorderedElementsAre("s-1"));
  sync.syncChatSessionSummary(state("s-1", RunStatus::sending, 2), std::nullopt);
  EXPECT_TRUE(holders.completedSessions().isEmpty());
  sync.syncChatSessionSummary(state("s-1", RunStatus::failed, 2), std::nullopt);
  EXPECT_TRUE(holders.streamingSessions().isEmpty());
  EXPECT_TRUE(holders.completedSessions().isEmpty());

  int changes = 0;
  QObject::connect(&holders, &ChatHolders::streamingSessionsChanged, [&] { ++changes; });
  sync.syncChatSessionSummary(state("s-1", RunStatus::streaming, 2), std::nullopt);
  sync.syncChatSessionSummary(state("s-1", RunStatus::streaming, 2), std::nullopt);
  EXPECT_EQ(changes, 1) << "the same set notifies nobody";
}

}  // namespace
}  // namespace dorvane
