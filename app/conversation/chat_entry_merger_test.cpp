/*
 * Checks how neighbouring entries merge, mostly by building small lists, passing them through
 * normalizeEntries and comparing one descriptive string per resulting entry. The same lists also
 * go through append one entry at a time, since both ways must give the same result. The last tests
 * stream long texts piece by piece while holding every intermediate entry, which shows that older
 * entries keep their text and that the text storage is shared between them.
 */
#include "conversation/chat_entry_merger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "testing/chat_test_support.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using testing::describeEntries;
using ::testing::ElementsAre;

// The defaults put every entry in round 0 of conversation c1, so entries merge unless a test sets
// another round or conversation.
ChatEntryFields fields(const char* id, std::optional<qint64> round = 0, std::optional<QString> conversation = QStringLiteral("c1")) {
  ChatEntryFields f;
  f.id = QString::fromLatin1(id);
  f.roundIndex = round;
  f.conversationId = std::move(conversation);
  return f;
}

ChatEntryPtr reply(const char* id, const QString& text, bool streaming = true, ChatEntryFields f = {}) {
  // Fields without an id count as not given and are replaced by the defaults; a caller that passes
  // its own fields must therefore set the id in them, and `id` is then ignored.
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
  // An empty result leaves resultContent unset rather than set to an empty string.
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
  // The id comes from the first piece and the streaming flag from the last, so r2 ending the
  // stream takes the flag off the joined reply.
  EXPECT_THAT(merged({reply("r1", "a", true), reply("r2", "b", false)}), ElementsAre("r1 reply 'ab'"));
  const ChatEntryList appended = ChatEntryMerger::append(ChatEntryList(), reply("r1", "a"));
  EXPECT_THAT(describeEntries(appended), ElementsAre("r1 reply 'a' streaming"));
}

TEST(ChatEntryMergerTest, WhatStaysApart) {
  EXPECT_THAT(merged({reply("r1", "a"), reply("r2", "b", true, fields("r2", 1))}), ElementsAre("r1 reply 'a' streaming", "r2 reply 'b' streaming"))
      << "another round";
  // An absent conversation id equals only another absent one, so it does not match c1.
  EXPECT_THAT(merged({reply("r1", "a"), reply("r2", "b", true, fields("r2", 0, std::nullopt))}).size(), 2)
      << "a conversation id against none";
  // The cancellation text blocks the merge on either side: as the later reply here, as the earlier
  // one in the next check.
  EXPECT_THAT(merged({reply("r1", "a"), reply("r2", QStringLiteral("用户已取消"))}).size(), 2);
  EXPECT_THAT(merged({reply("r1", QStringLiteral("用户已取消")), reply("r2", "b")}).size(), 2);
  EXPECT_THAT(merged({thinking("t1", "a"), reply("r1", "b")}).size(), 2);
  const ChatEntryPtr card = std::make_shared<const ResultCardEntry>(fields("k1"), std::make_shared<ResultCardData>());
  // Only neighbours merge. The two groups have the same round and conversation, but the card
  // between them ends the first run.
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
  // The second X replaces the first at index 0, and Y is added after it. Id and tool name stay
  // those of g1.
  EXPECT_THAT(merged({group("g1", "Read", {call("X", ToolCallStatus::pending)}, true),
                      group("g2", "Grep", {call("X", ToolCallStatus::completed), call("Y", ToolCallStatus::streaming)}, false)}),
              ElementsAre("g1 group Read [X:completed, Y:streaming]"))
      << "the second group's streaming flag";
  // With no second group to merge, the entry passes through as it is, so both X calls remain.
  EXPECT_THAT(merged({group("g1", "Read",
                            {call("X", ToolCallStatus::pending), call("Z", ToolCallStatus::pending),
                             call("X", ToolCallStatus::error)},
                            true)}),
              ElementsAre("g1 group Read [X:pending, Z:pending, X:error] streaming"))
      << "one group alone is not merged";
  // The first group repeats X itself, so its calls are added again one by one: the error takes the
  // place of the pending call, then both calls without an id are appended.
  EXPECT_THAT(merged({group("g1", "Read", {call("X", ToolCallStatus::pending), call("X", ToolCallStatus::error)}, true),
                      group("g2", "Read", {call("", ToolCallStatus::completed), call("", ToolCallStatus::error)}, true)}),
              ElementsAre("g1 group Read [X:error, :completed, :error] streaming"))
      << "duplicates collapse at the first one's place; empty call ids all stay";
}

TEST(ChatEntryMergerTest, NormalizeMergesEveryRun) {
  // The change of kind from thinking to reply ends the first run, so four entries become two.
  EXPECT_THAT(merged({thinking("t1", "a"), thinking("t2", "b"), reply("r1", "c"), reply("r2", "d")}),
              ElementsAre("t1 thinking 'ab' streaming", "r1 reply 'cd' streaming"));
}

ChatEntryPtr groupIn(const char* id, qint64 round, QList<ToolCallItem> calls, bool streaming = false) {
  return std::make_shared<const ToolCallGroupEntry>(fields(id, round), QStringLiteral("Read"), std::move(calls), streaming);
}

// A history holds a group a call, a thousand in a row: merged at once, the list gives what merging the entries
// one at a time as the live controller does gives.
TEST(ChatEntryMergerTest, NormalizeGivesWhatAppendingOneAtATimeGives) {
  // Only the last of the thousand groups is streaming, which shows later that the merged flag
  // comes from the end of the run.
  std::vector<ChatEntryPtr> longRun;
  for (int i = 0; i < 1000; ++i) {
    // Every seventh call repeats the call id before it, and another one has none.
    const QString id = i % 7 == 5 ? QString() : QString::number(i % 7 == 3 ? i - 1 : i);
    longRun.push_back(groupIn("g", 0, {call(id, ToolCallStatus::completed)}, i == 999));
  }
  // Each case aims at a place where gathering a run of groups first could differ from merging at
  // once: a run ended by another round or kind, an id repeated inside the first group, and text
  // merges between group runs.
  const struct {
    const char* name;
    std::vector<ChatEntryPtr> entries;
  } cases[] = {
      {"a long run of single calls", longRun},
      {"runs apart by round and by another entry",
       {groupIn("g1", 0, {call("A", ToolCallStatus::pending)}, true), groupIn("g2", 0, {call("B", ToolCallStatus::completed)}),
        groupIn("g3", 1, {call("A", ToolCallStatus::completed)}), reply("r1", "x"),
        groupIn("g4", 0, {call("C", ToolCallStatus::error)}), groupIn("g5", 0, {call("C", ToolCallStatus::completed)}, true)}},
      {"a first group holding an id twice",
       {groupIn("g1", 0, {call("X", ToolCallStatus::pending), call("X", ToolCallStatus::error)}),
        groupIn("g2", 0, {call("Y", ToolCallStatus::completed)}), groupIn("g3", 0, {call("X", ToolCallStatus::completed)})}},
      {"text runs between group runs",
       {thinking("t1", "a"), thinking("t2", "b"), groupIn("g1", 0, {call("A", ToolCallStatus::completed)}),
        groupIn("g2", 0, {call("", ToolCallStatus::completed)}), reply("r1", "c"), reply("r2", "d")}},
  };
  for (const auto& c : cases) {
    ChatEntryList appended;
    // Each step merges into the result of the step before, so a run of n groups takes n - 1 merges
    // here against one in normalizeEntries.
    for (const ChatEntryPtr& entry : c.entries) appended = ChatEntryMerger::append(appended, entry);
    EXPECT_EQ(merged(c.entries), describeEntries(appended)) << c.name;
  }
  const ChatEntryList once = ChatEntryMerger::normalizeEntries(longRun);
  ASSERT_EQ(once.size(), 1);
  const auto* group = once.last()->as<ToolCallGroupEntry>();
  // Ids repeat at i = 3, 10, ... 997, which is 143 times, and each replaces the call before it.
  // Calls without an id never replace one another, so 857 remain.
  EXPECT_EQ(group->calls.size(), 1000 - 143) << "143 ids came again";
  EXPECT_TRUE(group->isStreaming) << "as the last group";
  // Compares the record pointers: the first group has no repeated id, so its record is taken over
  // and not built again.
  EXPECT_EQ(group->calls.shared(0), longRun[0]->as<ToolCallGroupEntry>()->calls.shared(0)) << "records are shared";
}

// The entry must be a reply or a thinking entry, as the second cast is used without a test.
QString textOf(const ChatEntryPtr& entry) {
  if (const auto* r = entry->as<AssistantReplyEntry>()) return r->content;
  return entry->as<ThinkingEntry>()->content;
}

// A piece of the same kind as `like`, merged into it.
ChatEntryPtr mergePiece(const ChatEntryPtr& like, const QString& text) {
  // The piece has the default round and conversation and is streaming, so it merges into any entry
  // built with the same defaults, and the result is still streaming.
  return ChatEntryMerger::merge(like, like->as<AssistantReplyEntry>() ? reply("p", text) : thinking("p", text));
}

// A text streamed a piece at a time, every entry on the way kept (as the states before and the views hold them).
struct StreamedPieces {
  std::vector<ChatEntryPtr> entries;
  QStringList texts;  // what each entry reads
};

// Gives pieces + 1 entries, the first included, so entries[150] holds the pieces 0 to 149.
StreamedPieces streamPieces(const ChatEntryPtr& first, int pieces) {
  StreamedPieces s{{first}, {textOf(first)}};
  for (int i = 0; i < pieces; ++i) {
    const QString piece = QStringLiteral("第%1段。").arg(i);
    s.entries.push_back(mergePiece(s.entries.back(), piece));
    // The expected text is joined here on its own, without the merger, so it cannot share a
    // mistake with the entry it is compared to.
    s.texts.push_back(s.texts.back() + piece);
  }
  return s;
}

TEST(ChatEntryMergerTest, EveryEntryOfAGrowingTextKeepsItsOwnText) {
  for (const ChatEntryPtr& first : {reply("r1", "开头"), thinking("t1", "开头")}) {
    const StreamedPieces s = streamPieces(first, 300);
    // Entries going on from one taken before more text came: each reads its own piece after it, and none changes
    // what the entries after that one read.
    const ChatEntryPtr& middle = s.entries[150];
    // `middle` already has a longer successor, so the room after its text is in use: this piece
    // and the next must go elsewhere, or entry 151 would read them.
    const ChatEntryPtr branch = mergePiece(middle, QStringLiteral("甲"));
    const ChatEntryPtr branch2 = mergePiece(middle, QStringLiteral("乙乙"));
    const ChatEntryPtr last = mergePiece(s.entries.back(), QStringLiteral("尾"));
    const ChatEntryPtr branchOn = mergePiece(branch, QStringLiteral("丙"));
    const ChatEntryPtr lastOn = mergePiece(last, QStringLiteral("丁"));
    // Runs after all the extra merges, so text written over by any of them shows up in the entry
    // that lost it.
    for (size_t i = 0; i < s.entries.size(); ++i) ASSERT_EQ(textOf(s.entries[i]), s.texts[i]) << "entry " << i;
    EXPECT_EQ(textOf(branch), s.texts[150] + QStringLiteral("甲"));
    EXPECT_EQ(textOf(branch2), s.texts[150] + QStringLiteral("乙乙"));
    EXPECT_EQ(textOf(branchOn), s.texts[150] + QStringLiteral("甲丙"));
    EXPECT_EQ(textOf(lastOn), s.texts.back() + QStringLiteral("尾丁"));
    EXPECT_EQ(textOf(last), s.texts.back() + QStringLiteral("尾"));
  }
  // Ended, it is held without room and reads the same.
  const StreamedPieces s = streamPieces(reply("r1", "开头"), 100);
  const auto ended = s.entries.back()->as<AssistantReplyEntry>()->finished();
  EXPECT_EQ(ended->content, s.texts.back());
  EXPECT_EQ(ended->content.capacity(), ended->content.size());
}

TEST(ChatEntryMergerTest, AGrowingTextIsNotCopiedWholeForEachPiece) {
  // Copied a piece, a reply of megabytes streamed in thousands of pieces copies gigabytes on the GUI thread: it grows
  // in blocks with room, each as large again as the one before, so a few blocks hold all its lengths.
  const StreamedPieces s = streamPieces(reply("r1", "开头"), 2000);
  ASSERT_EQ(textOf(s.entries.back()), s.texts.back());
  std::set<const QChar*> blocks;
  // The returned string shares its buffer with the entry, so constData gives the address of the
  // entry's own block. As `s` keeps every entry alive, no address is freed and used again, and the
  // set counts real blocks.
  for (const ChatEntryPtr& entry : s.entries) blocks.insert(textOf(entry).constData());
  // The final text has 12892 characters. Doubling from the first 2 passes that after 13 steps, so
  // about 14 blocks are expected, against 2001 if each entry had its own.
  EXPECT_LE(blocks.size(), 16u);
}

}  // namespace
}  // namespace dorvane
