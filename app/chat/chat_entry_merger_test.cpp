/*
 * Pins down how ChatEntryMerger folds neighbouring chat entries into one and what keeps them
 * apart. Small builders make replies, thinking entries and tool call groups; merged() sends them
 * through normalizeEntries and describeEntries, so a test compares readable strings instead of
 * objects. A trailing "streaming" in such a string shows the entry's flag, which lets the tests
 * check whose flag survives a merge.
 */
#include "chat/chat_entry_merger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/chat_test_support.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using testing::describeEntries;
using ::testing::ElementsAre;

// The defaults put entries in round 0 of conversation c1, so two built with them can join; a test
// passes other values to change exactly one condition.
ChatEntryFields fields(const char* id, std::optional<qint64> round = 0, std::optional<QString> conversation = QStringLiteral("c1")) {
  ChatEntryFields f;
  f.id = QString::fromLatin1(id);
  f.roundIndex = round;
  f.conversationId = std::move(conversation);
  return f;
}

ChatEntryPtr reply(const char* id, const QString& text, bool streaming = true, ChatEntryFields f = {}) {
  // Fields given by the caller are taken whole, including their id; `id` counts only when they
  // carry none.
  if (f.id.isEmpty()) f = fields(id);
  return std::make_shared<const AssistantReplyEntry>(f, text, streaming);
}

ChatEntryPtr thinking(const char* id, const QString& text) {
  return std::make_shared<const ThinkingEntry>(fields(id), text, true);
}

ToolCallItem call(const QString& callId, ToolCallStatus status, const QString& result = QString()) {
  ToolCallItem item;
  item.callId = callId;
  item.status = status;
  if (!result.isEmpty()) item.resultContent = result;
  return item;
}

ChatEntryPtr group(const char* id, const QString& tool, QList<ToolCallItem> calls, bool streaming) {
  return std::make_shared<const ToolCallGroupEntry>(fields(id), tool, std::move(calls), streaming);
}

QStringList merged(const std::vector<ChatEntryPtr>& entries) {
  return describeEntries(ChatEntryMerger::normalizeEntries(entries));
}

TEST(ChatEntryMergerTest, RepliesOfOneRunJoinKeepingTheFirstId) {
  // The first reply is streaming and the second is not; the joined one has no streaming mark, so
  // the flag comes from the later entry.
  EXPECT_THAT(merged({reply("r1", "a", true), reply("r2", "b", false)}), ElementsAre("r1 reply 'ab'"));
  const ChatEntryList appended = ChatEntryMerger::append(ChatEntryList(), reply("r1", "a"));
  EXPECT_THAT(describeEntries(appended), ElementsAre("r1 reply 'a' streaming"));
}

TEST(ChatEntryMergerTest, WhatStaysApart) {
  EXPECT_THAT(merged({reply("r1", "a"), reply("r2", "b", true, fields("r2", 1))}), ElementsAre("r1 reply 'a' streaming", "r2 reply 'b' streaming"))
      << "another round";
  EXPECT_THAT(merged({reply("r1", "a"), reply("r2", "b", true, fields("r2", 0, std::nullopt))}).size(), 2)
      << "a conversation id against none";
  // This exact text keeps a reply separate, whether it comes second, as here, or first, as in the
  // next check.
  EXPECT_THAT(merged({reply("r1", "a"), reply("r2", QStringLiteral("用户已取消"))}).size(), 2);
  EXPECT_THAT(merged({reply("r1", QStringLiteral("用户已取消")), reply("r2", "b")}).size(), 2);
  EXPECT_THAT(merged({thinking("t1", "a"), reply("r1", "b")}).size(), 2);
  const ChatEntryPtr card = std::make_shared<const ResultCardEntry>(fields("k1"), std::make_shared<ResultCardData>());
  // Both groups use the same tool, yet the card between them prevents the merge: only direct
  // neighbours join.
  EXPECT_THAT(merged({group("g1", "Read", {call("X", ToolCallStatus::completed)}, false), card,
                      group("g2", "Read", {call("Y", ToolCallStatus::completed)}, false)})
                  .size(),
              3);
  // No round and no conversation on both sides count as equal.
  EXPECT_THAT(merged({reply("r1", "a", true, fields("r1", std::nullopt, std::nullopt)),
                      reply("r2", "b", true, fields("r2", std::nullopt, std::nullopt))}),
              ElementsAre("r1 reply 'ab' streaming"));
}

TEST(ChatEntryMergerTest, GroupsJoinByCallId) {
  // X is in both groups, so its later status replaces pending at its old place, while Y is new and
  // goes to the end. The differing tool names do not prevent the merge, and the first group's name
  // stays.
  EXPECT_THAT(merged({group("g1", "Read", {call("X", ToolCallStatus::pending)}, true),
                      group("g2", "Grep", {call("X", ToolCallStatus::completed), call("Y", ToolCallStatus::streaming)}, false)}),
              ElementsAre("g1 group Read [X:completed, Y:streaming]"))
      << "the second group's streaming flag";
  EXPECT_THAT(merged({group("g1", "Read",
                            {call("X", ToolCallStatus::pending), call("Z", ToolCallStatus::pending),
                             call("X", ToolCallStatus::error)},
                            true)}),
              ElementsAre("g1 group Read [X:pending, Z:pending, X:error] streaming"))
      << "one group alone is not merged";
  // The first group's two X calls become one with the last status, error. Calls with an empty id
  // cannot be matched with one another, so both follow as separate items.
  EXPECT_THAT(merged({group("g1", "Read", {call("X", ToolCallStatus::pending), call("X", ToolCallStatus::error)}, true),
                      group("g2", "Read", {call("", ToolCallStatus::completed), call("", ToolCallStatus::error)}, true)}),
              ElementsAre("g1 group Read [X:error, :completed, :error] streaming"))
      << "duplicates collapse at the first one's place; empty call ids all stay";
}

// A change of kind ends one run and starts the next within the same list.
TEST(ChatEntryMergerTest, NormalizeMergesEveryRun) {
  EXPECT_THAT(merged({thinking("t1", "a"), thinking("t2", "b"), reply("r1", "c"), reply("r2", "d")}),
              ElementsAre("t1 thinking 'ab' streaming", "r1 reply 'cd' streaming"));
}

}  // namespace
}  // namespace dorvane
