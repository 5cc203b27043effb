/*
 * Pins the values a chat session's state starts with, the arithmetic of its unread count, and
 * which run statuses count as busy. Each case builds its own state by value, so the cases share
 * nothing and can run in any order. The list helper supplies entries of which only the number
 * matters here.
 */
#include "conversation/chat_session_state.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

ChatEntryList entries(int count) {
  std::vector<ChatEntryPtr> list;
  for (int i = 0; i < count; ++i) {
    ChatEntryFields fields;
    // Ids count up from "0", so no two entries of one list share an id.
    fields.id = QString::number(i);
    list.push_back(std::make_shared<const SystemMessageEntry>(fields, SystemMessageType::unknown, QString()));
  }
  return ChatEntryList(list);
}

TEST(ChatSessionStateTest, InitialStates) {
  const ChatSessionState draft = ChatSessionState::initial(QStringLiteral("__draft__:1"), true);
  EXPECT_EQ(draft.lifecycle, SessionLifecycle::draft);
  EXPECT_EQ(draft.sessionId, QStringLiteral("__draft__:1"));
  EXPECT_EQ(draft.runState, RunState());
  EXPECT_EQ(draft.activity, StreamingActivity::idle);
  EXPECT_EQ(draft.currentRound, 0);
  EXPECT_EQ(draft.lastReadIndex, -1);
  EXPECT_EQ(draft.pendingInteraction, nullptr);
  EXPECT_EQ(ChatSessionState::initial(QStringLiteral("s-1"), false).lifecycle, SessionLifecycle::active);
}

TEST(ChatSessionStateTest, UnreadCountNeverBelowZero) {
  ChatSessionState state = ChatSessionState::initial(QStringLiteral("s-1"), false);
  state.entries = entries(3);
  // The last read index starts at -1, which makes all three entries unread: 3 - 1 - (-1) = 3.
  EXPECT_EQ(state.unreadCount(), 3);
  state.lastReadIndex = 0;
  EXPECT_EQ(state.unreadCount(), 2);
  // An index past the last entry: 3 - 1 - 5 would give -3, and the count has to stop at 0.
  state.lastReadIndex = 5;
  EXPECT_EQ(state.unreadCount(), 0);
}

TEST(ChatSessionStateTest, BusyStatuses) {
  for (RunStatus status : {RunStatus::sending, RunStatus::streaming, RunStatus::awaitingApproval,
                           RunStatus::awaitingUserResponse, RunStatus::stopping}) {
    EXPECT_TRUE(isBusy(status)) << toString(status).toStdString();
  }
  EXPECT_FALSE(isBusy(RunStatus::idle));
  EXPECT_FALSE(isBusy(RunStatus::failed));
  RunState run{RunStatus::failed, ActiveRun{3, QStringLiteral("c"), std::nullopt, 2}, QStringLiteral("e")};
  // Only the status changes; the active run and the error text are carried over, even out of a
  // failed run.
  const RunState next = run.withStatus(RunStatus::streaming);
  EXPECT_EQ(next.activeRun, run.activeRun);
  EXPECT_EQ(next.error, run.error);
  EXPECT_TRUE(next.isBusy());
}

}  // namespace
}  // namespace dorvane
