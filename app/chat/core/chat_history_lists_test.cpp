/*
 * Drives ChatHistoryLists against a fake engine client and checks which sessions end up in which
 * list. Answers are scripted before the read that uses them, and the constructor already starts a
 * read when the client is initialized. An answer arrives through the event loop, so
 * processEvents() stands between a read and its checks, while changes to the hidden ids take
 * effect at once. The label of a session is tested without an engine.
 */
#include "chat/core/chat_history_lists.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chat/core/chat_holders.h"
#include "testing/fake_engine_client.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

BorvikSessionInfo info(const char* id, const char* name, qint64 updatedAt = 0, const char* folder = "") {
  BorvikSessionInfo session;
  session.sessionId = QString::fromUtf8(id);
  session.displayName = QString::fromUtf8(name);
  session.updatedAt = updatedAt;
  session.workspaceDir = QString::fromUtf8(folder);
  return session;
}

// Joins id and title with a slash, so a session without an id shows as "/title". A list without a
// value gives an empty result too, which is why some tests check hasValue() or hasError() as well.
QStringList ids(const ChatHistoryList& list) {
  QStringList out;
  if (list.hasValue()) {
    for (const ChatHistorySession& session : list.value()) out << session.sessionId + u'/' + session.title;
  }
  return out;
}

class ChatHistoryListsTest : public ::testing::Test {
 protected:
  void answer(QList<BorvikSessionInfo> sessions) {
    engine.respond(QStringLiteral("sessionList"), QVariant::fromValue(sessions));
  }

  // The lists keep references to the engine and the holders. As fixture members both outlive the
  // lists, which are locals of the test bodies.
  testing::FakeEngineClient engine;
  ChatHolders holders;
  bool initialized = true;
};

TEST_F(ChatHistoryListsTest, AnUninitialisedClientListsNothingAndIsNotAsked) {
  initialized = false;
  ChatHistoryLists lists(engine, [this] { return initialized; }, holders);
  // An empty list is a loaded value here, not a pending or failed one.
  EXPECT_TRUE(lists.rawAgentSessions().hasValue());
  EXPECT_THAT(ids(lists.rawAgentSessions()), IsEmpty());
  EXPECT_THAT(ids(lists.chatHistorySessions()), IsEmpty());
  EXPECT_THAT(ids(lists.caseChatSessions()), IsEmpty());
  EXPECT_THAT(engine.calls(), IsEmpty());
}

// As at every start: the lists are made before the engine is ready, and load once it is.
TEST_F(ChatHistoryListsTest, ListsMadeBeforeTheEngineStartedLoadWhenItIsReady) {
  engine.setInitialized(false);
  ChatHistoryLists lists(engine, [this] { return engine.isInitialized(); }, holders);
  EXPECT_THAT(engine.calls(), IsEmpty());
  answer({info("s-1", "租赁合同审查"), info("s-2", "劳动仲裁")});
  engine.setInitialized(true);
  testing::processEvents();
  EXPECT_THAT(ids(lists.chatHistorySessions()), ElementsAre("s-1/租赁合同审查", "s-2/劳动仲裁"));
  // Shut down: nothing is listed from an engine that is gone.
  engine.setInitialized(false);
  testing::processEvents();
  EXPECT_THAT(ids(lists.chatHistorySessions()), IsEmpty());
}

// Ten sessions go in and seven stay: the wholly blank one, the cron job and the sub-agent are
// dropped while reading.
TEST_F(ChatHistoryListsTest, ReadsAndFiltersTheEnginesSessions) {
  answer({info(" s-1 ", " Mietvertrag ", 1'767'600'000'000, " /w "), info("", ""), info("", "ohne Id"),
          info("AGENT:main:CRON:job-1", "Job"), info("agent:main:subagent:x", "Sub"), info("agent:main:cron", "drei Teile"),
          info("task:main:cron:1", "anders"), info("s-case", "Fall"), info("s-task", "Lauf"),
          info("s-time", "Zeit", 9'000'000'000'000'000)});
  ChatHistoryLists lists(engine, [this] { return initialized; }, holders);
  testing::processEvents();
  EXPECT_THAT(ids(lists.caseChatSessions()),
              ElementsAre("s-1/Mietvertrag", "/ohne Id", "agent:main:cron/drei Teile", "task:main:cron:1/anders",
                          "s-case/Fall", "s-task/Lauf", "s-time/Zeit"));
  const ChatHistorySession& first = lists.caseChatSessions().value()[0];
  EXPECT_EQ(first.updatedAt, QDateTime::fromMSecsSinceEpoch(1'767'600'000'000));
  // Unlike the id and the title, the folder keeps its blanks.
  EXPECT_EQ(first.workspaceDir, QStringLiteral(" /w "));
  EXPECT_EQ(lists.caseChatSessions().value().last().updatedAt, std::nullopt) << "a time out of range";

  lists.setCaseSessionIds({QStringLiteral("s-case")});
  // The padded id must still hide "s-task", and the empty id must not hide the session that has
  // none. Both arrive by the holders' signal, so five of the seven remain without another read.
  holders.setEphemeralTaskSessions({QStringLiteral(" s-task "), QString()});
  EXPECT_THAT(ids(lists.chatHistorySessions()), ElementsAre("s-1/Mietvertrag", "/ohne Id", "agent:main:cron/drei Teile",
                                                            "task:main:cron:1/anders", "s-time/Zeit"));
  EXPECT_EQ(ids(lists.caseChatSessions()).size(), 7);
  // The hidden session comes back from the raw list, which filtering leaves whole.
  lists.setCaseSessionIds({});
  EXPECT_TRUE(ids(lists.chatHistorySessions()).contains(QStringLiteral("s-case/Fall")));
}

TEST_F(ChatHistoryListsTest, AFailedListingIsAnErrorUntilTheNextRefresh) {
  engine.fail(QStringLiteral("sessionList"), QStringLiteral("engine busy"));
  ChatHistoryLists lists(engine, [this] { return initialized; }, holders);
  testing::processEvents();
  EXPECT_TRUE(lists.chatHistorySessions().hasError());
  EXPECT_EQ(lists.rawAgentSessions().error(), QStringLiteral("engine busy"));
  answer({info("s-1", "a")});
  lists.invalidate();
  testing::processEvents();
  EXPECT_FALSE(lists.rawAgentSessions().hasError());
  EXPECT_THAT(ids(lists.chatHistorySessions()), ElementsAre("s-1/a"));
}

TEST_F(ChatHistoryListsTest, ARefreshKeepsTheListUntilItsAnswerAndALaterOneWins) {
  answer({info("s-1", "a")});
  ChatHistoryLists lists(engine, [this] { return initialized; }, holders);
  testing::processEvents();
  // Holds the answers back so that both refreshes are open at once. The constructor's read was
  // generation 1, these are 2 and 3, and only the answer to 3 may be stored.
  engine.hold(QStringLiteral("sessionList"));
  answer({info("s-old", "alt")});
  answer({info("s-new", "neu")});
  lists.invalidate();
  lists.invalidate();
  EXPECT_TRUE(lists.chatHistorySessions().isLoading());
  EXPECT_THAT(ids(lists.chatHistorySessions()), ElementsAre("s-1/a")) << "the previous list while refreshing";
  engine.release(QStringLiteral("sessionList"));
  testing::processEvents();
  EXPECT_FALSE(lists.chatHistorySessions().isLoading());
  EXPECT_THAT(ids(lists.chatHistorySessions()), ElementsAre("s-new/neu"));
}

TEST(ChatHistorySessionTest, LabelIsTheTrimmedNameOrUntitled) {
  EXPECT_EQ((ChatHistorySession{QStringLiteral("s"), QStringLiteral("   ")}.label()), QStringLiteral("未命名对话"));
  EXPECT_EQ((ChatHistorySession{QStringLiteral("s"), QStringLiteral(" Akte ")}.label()), QStringLiteral("Akte"));
}

}  // namespace
}  // namespace dorvane
