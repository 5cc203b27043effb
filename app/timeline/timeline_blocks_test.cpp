/*
 * Checks how entry lists become rows and what is derived from a round's entries. Most tests are
 * tables whose rows name themselves in the failure message, with entries built by the helpers of
 * timeline_testing. Grouping is compared as text through describe(), and a second test regroups
 * each list from every block's first entry to show that a partial rebuild agrees with a full one.
 * One test bounds the time the action bar rule takes on a very long reply.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QElapsedTimer>

#include "testing/qt_printers.h"
#include "timeline/timeline_blocks.h"
#include "timeline/timeline_test_entries.h"

namespace dorvane {
namespace {

using namespace timeline_testing;

// Each block as "kind(key)" in order.
QStringList describe(const std::vector<ChatEntryPtr>& entries) {
  // The text shows kind, first and last id of each row, so a wrong split or a misplaced entry at
  // either end is visible in the failure.
  QStringList out;
  for (const TimelineBlock& block : buildTimelineBlocks(ChatEntryList(entries))) {
    out << toString(block.kind) + u'(' + block.key() + u')';
  }
  return out;
}

TEST(TimelineBlocksTest, Grouping) {
  struct Case {
    const char* name;
    std::vector<ChatEntryPtr> entries;
    QStringList blocks;
  };
  // Hidden entries appear here in different roles: the boundary lies inside a round, the raw error
  // is the whole list, and the failed generation note sits between two rounds, where the user
  // message v does the closing.
  const Case cases[] = {
      {"a round, then an unanswered message",
       {user("A"), thinking("t"), reply("r"), user("B")},
       {"userAssistantRound(user-assistant-round:A:r)", "standalone(chat-entry-B)"}},
      {"output without a user message",
       {reply("r"), tools("g")},
       {"assistantRound(assistant-round:r:g)"}},
      {"a system note splits a round",
       {user("u"), note("s"), reply("r")},
       {"standalone(chat-entry-u)", "standalone(chat-entry-s)", "assistantRound(assistant-round:r:r)"}},
      {"a compaction boundary is skipped and does not split",
       {user("u"), note("c", SystemMessageType::compactBoundary), reply("r")},
       {"userAssistantRound(user-assistant-round:u:r)"}},
      {"a round of only a raw error yields nothing",
       {reply("e", QStringLiteral("  [Error: upstream 500]"))},
       {}},
      {"two user messages in a row stand alone",
       {user("a"), user("b")},
       {"standalone(chat-entry-a)", "standalone(chat-entry-b)"}},
      {"a failed generation note is hidden",
       {user("u"), reply("r"), note("f", SystemMessageType::generationFailed), user("v"), placeholder("p")},
       {"userAssistantRound(user-assistant-round:u:r)", "userAssistantRound(user-assistant-round:v:p)"}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.entries), c.blocks) << c.name;
}

TEST(TimelineBlocksTest, GroupingFromABlocksFirstEntryGivesTheWholeListsBlocksFromThere) {
  // The lists mix hidden entries, streaming entries and messages standing alone. The last one
  // starts with a hidden entry, so its first block begins at index 1, not 0.
  const std::vector<std::vector<ChatEntryPtr>> lists = {
      {user("a"), thinking("t"), reply("r"), user("b"), placeholder("p")},
      {reply("r"), tools("g"), note("s"), reply("r2"), user("u"), note("n"), user("v")},
      {user("u"), reply("e", QStringLiteral("[Error: 500]")), note("c", SystemMessageType::compactBoundary), reply("r"),
       note("f", SystemMessageType::generationFailed), user("v"), card("k"), tools("g", true)},
      {note("c", SystemMessageType::compactBoundary), reply("r"), user("a"), user("b"), reply("rb")},
  };
  for (const auto& vector : lists) {
    const ChatEntryList entries(vector);
    std::vector<int> firsts;
    const std::vector<TimelineBlock> whole = buildTimelineBlocks(entries, 0, &firsts);
    // The loop reads firsts[k] for every block, so differing sizes must end the test here.
    ASSERT_EQ(firsts.size(), whole.size());
    for (size_t k = 0; k < whole.size(); ++k) {
      const QString context = whole[k].key();
      // allEntries() puts the user message first, so the same check fits all three kinds of block.
      EXPECT_EQ(entries[firsts[k]], whole[k].allEntries().front()) << qPrintable(context);
      std::vector<int> tailFirsts;
      // The second list has blocks starting at 0, 2, 3, 4, 5 and 6; grouping again from 3 must
      // give those at 3, 4, 5 and 6.
      const std::vector<TimelineBlock> tail = buildTimelineBlocks(entries, firsts[k], &tailFirsts);
      // The four-iterator form also compares lengths, so a missing or surplus block in the tail
      // fails.
      EXPECT_TRUE(std::equal(tail.begin(), tail.end(), whole.begin() + k, whole.end())) << qPrintable(context);
      // The indices stay positions in the whole list and are not counted from the new start.
      EXPECT_EQ(tailFirsts, std::vector<int>(firsts.begin() + k, firsts.end())) << qPrintable(context);
    }
  }
}

TEST(TimelineBlocksTest, ABlockKeepsItsIdWhileItGrows) {
  const auto blocksOf = [](std::vector<ChatEntryPtr> entries) { return buildTimelineBlocks(ChatEntryList(entries)); };
  // One message goes through three states: alone, with a placeholder, and with its finished
  // answer. Its block changes from standalone to a user round, where id() reads `user` instead of
  // the first entry, and the id must stay "u".
  const ChatEntryPtr u = user("u");
  EXPECT_EQ(blocksOf({u})[0].id(), QStringLiteral("u"));
  EXPECT_EQ(blocksOf({u, placeholder("p")})[0].id(), QStringLiteral("u"));
  EXPECT_EQ(blocksOf({u, thinking("t"), reply("r")})[0].id(), QStringLiteral("u"));
  // Without a user message the first assistant entry gives the id, so output added behind it
  // leaves the id alone.
  EXPECT_EQ(blocksOf({reply("r"), tools("g")})[0].id(), QStringLiteral("r"));
}

TEST(TimelineBlocksTest, ActionBarRule) {
  struct Case {
    const char* name;
    std::vector<ChatEntryPtr> round;
    bool replaying;
    bool shown;
  };
  // The helpers' defaults matter here: a plain reply("r") is finished, has text and carries a
  // round index, so each hidden row takes away or adds only what its name says. In the row with
  // the index on a later entry, the reply's index is enough for the round.
  const Case cases[] = {
      {"finished reply", {thinking("t"), reply("r")}, false, true},
      {"reply still streaming", {reply("r", QStringLiteral("部分"), true)}, false, false},
      {"a placeholder is streaming", {reply("r"), placeholder("p")}, false, false},
      {"a running tool group", {reply("r"), tools("g", true)}, false, false},
      {"only tools and a card", {tools("g"), card("c")}, false, false},
      {"blank reply", {reply("r", QStringLiteral("  \n"))}, false, false},
      {"no round index", {reply("r", QStringLiteral("答"), false, {.round = std::nullopt})}, false, false},
      {"round index on a later entry", {thinking("t", false, {.round = std::nullopt}), reply("r")}, false, true},
      {"while replaying", {reply("r")}, true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(showsRoundActionBar(c.round, c.replaying), c.shown) << c.name;
}

// Whether a round shows its action bar is asked again for every row at every change of a conversation: it reads
// no more of a long reply than its blank ends (it once copied the whole reply each time, a stall on reopening).
TEST(TimelineBlocksTest, TheActionBarRuleDoesNotCopyALongReply) {
  // 16 << 20 is 16,777,216 characters, 32 MiB as UTF-16. The line break at the end matters:
  // QString::trimmed() shares the string when there is nothing to trim, so without it a version
  // that copies could pass unnoticed.
  const std::vector<ChatEntryPtr> round{reply("r", QString(16 << 20, u'x') + QStringLiteral("\n"))};
  QElapsedTimer timer;
  timer.start();
  // A true result is only possible after the reply's text has been examined, so each round really
  // takes the path being timed. Copying would move 40 times 32 MiB, 1.25 GiB in all.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(showsRoundActionBar(round, false));
  // Copying, the rounds take seconds; the bound leaves room for a machine that takes the test's thread away.
  EXPECT_LT(timer.elapsed(), 1000) << "ms for 40 rounds of 16 M characters";
}

TEST(TimelineBlocksTest, JoinsPrevious) {
  // [thinking, reply, result card, reply]: the reply after thinking and the card join; the last reply follows a
  // card and keeps its spacing; the first entry never joins.
  const std::vector<ChatEntryPtr> round = {thinking("t"), reply("r1"), card("c"), reply("r2")};
  EXPECT_FALSE(joinsPreviousInRound(round, 0));
  EXPECT_TRUE(joinsPreviousInRound(round, 1));
  // Only the entry before decides, so the card itself joins the reply at index 1.
  EXPECT_TRUE(joinsPreviousInRound(round, 2));
  EXPECT_FALSE(joinsPreviousInRound(round, 3));
}

TEST(TimelineBlocksTest, ReplyTextAndConversationId) {
  struct Case {
    const char* name;
    std::vector<ChatEntryPtr> round;
    QString text;
    std::optional<QString> conversationId;
  };
  // Each piece is trimmed before joining, so "乙 " leaves no blank at the end. In the row with
  // three ids the blank one is skipped, " conv-1 " is trimmed and "conv-2" is never reached. Rows
  // that expect no id rely on the helpers setting none by default.
  const Case cases[] = {
      {"two finished replies, the second blank",
       {reply("a", QStringLiteral("  第一段\n")), reply("b", QStringLiteral("   "))},
       QStringLiteral("第一段"), std::nullopt},
      {"replies joined by one line break, streaming one left out",
       {reply("a", QStringLiteral("甲")), thinking("t"), reply("b", QStringLiteral("乙 ")),
        reply("c", QStringLiteral("丙"), true)},
       QStringLiteral("甲\n乙"), std::nullopt},
      {"the first non-blank conversation id, trimmed",
       {thinking("t", false, {.conversationId = QStringLiteral("  ")}),
        reply("a", QStringLiteral("答"), false, {.conversationId = QStringLiteral(" conv-1 ")}),
        reply("b", QStringLiteral("答"), false, {.conversationId = QStringLiteral("conv-2")})},
       QStringLiteral("答\n答"), QStringLiteral("conv-1")},
      {"no replies", {tools("g")}, QString(), std::nullopt},
  };
  for (const Case& c : cases) {
    // An empty join equals QString() here, since Qt treats null and empty strings as equal in
    // comparisons.
    EXPECT_EQ(collectRoundReplyText(c.round), c.text) << c.name;
    // Compares optionals, so an empty string in place of no id would fail.
    EXPECT_EQ(roundConversationId(c.round), c.conversationId) << c.name;
  }
}

}  // namespace
}  // namespace dorvane
