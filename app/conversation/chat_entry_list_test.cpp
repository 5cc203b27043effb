// The entry list shares what two versions have in common, so a stream's changes copy a tail, never the list.
#include "conversation/chat_entry_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dorvane {
namespace {

// Each call makes a new object, so two replies with the same number have equal ids but different
// pointers; the identity checks below rest on that.
ChatEntryPtr numberedReply(int n, bool streaming = false) {
  ChatEntryFields fields;
  fields.id = QStringLiteral("reply-%1").arg(n);
  return std::make_shared<const AssistantReplyEntry>(fields, QString::number(n), streaming);
}

std::vector<ChatEntryPtr> numberedReplies(int count) {
  std::vector<ChatEntryPtr> entries;
  for (int i = 0; i < count; ++i) entries.push_back(numberedReply(i));
  return entries;
}

TEST(ChatEntryListTest, ChangesAtTheEndAcrossChunkBordersKeepTheOrder) {
  // The sizes lie around multiples of the chunk size: 31, 32 and 33 at the first border, 64 and 65
  // at the second.
  for (const int size : {0, 1, 31, 32, 33, 64, 65, 100}) {
    SCOPED_TRACE(size);
    std::vector<ChatEntryPtr> expected = numberedReplies(size);
    ChatEntryList list(expected);
    ASSERT_EQ(list.toVector(), expected);
    // Grow one by one past two borders, drop back below the start, replace the last each time.
    for (int i = 0; i < 70; ++i) {
      expected.push_back(numberedReply(1000 + i));
      list = list.appended(expected.back());
    }
    ASSERT_EQ(list.toVector(), expected);
    // Five more drops than the 70 appends, so a start of 100 ends at 95; starts of 0 and 1 run
    // down to empty, where there is no last entry left to replace.
    for (int i = 0; i < 75 && !expected.empty(); ++i) {
      expected.pop_back();
      list = list.withoutLast();
      ASSERT_EQ(list.size(), static_cast<int>(expected.size()));
      if (!expected.empty()) {
        expected.back() = numberedReply(2000 + i);
        list = list.withLast(expected.back());
      }
    }
    EXPECT_EQ(list.toVector(), expected);
  }
}

TEST(ChatEntryListTest, AChangeLeavesTheOldVersionAndSharesItsPrefix) {
  const ChatEntryList before(numberedReplies(100));
  // 100 entries are three full chunks and a tail of 4, so replacing entry 99 needs a new tail
  // only.
  const ChatEntryList after = before.withLast(numberedReply(7000));
  EXPECT_EQ(before.last()->id, QStringLiteral("reply-99"));
  EXPECT_EQ(after.last()->id, QStringLiteral("reply-7000"));
  EXPECT_FALSE(after.isSameAs(before));
  EXPECT_TRUE(before.isSameAs(ChatEntryList(before)));
  EXPECT_EQ(ChatEntryList::commonPrefixLength(before, after), 99);
  EXPECT_EQ(ChatEntryList::commonPrefixLength(before, before.appended(numberedReply(5))), 100);
  // The common part ends at the first differing pointer, even though the entries after index 3 are
  // the same again.
  EXPECT_EQ(ChatEntryList::commonPrefixLength(before, before.withEntry(3, numberedReply(5))), 3);
  EXPECT_EQ(ChatEntryList::commonPrefixLength(before, ChatEntryList(numberedReplies(100))), 0) << "equal ids, other entries";
}

TEST(ChatEntryListTest, MappedSharesWhatDidNotChange) {
  const ChatEntryList list(numberedReplies(70));
  const ChatEntryList same = list.mapped([](const ChatEntryPtr& entry) { return entry; });
  EXPECT_TRUE(same.isSameAs(list));
  // 70 entries are two chunks and a tail of 6; entry 69 is the last of that tail.
  const ChatEntryList changed = list.mapped([](const ChatEntryPtr& entry) {
    return entry->id == QStringLiteral("reply-69") ? numberedReply(69, true) : entry;
  });
  EXPECT_EQ(ChatEntryList::commonPrefixLength(list, changed), 69);
  EXPECT_TRUE(changed.last()->as<AssistantReplyEntry>()->isStreaming);
  // Entry 40 sits in the second chunk at offset 8. Its neighbour 41 is in the same chunk and must
  // still keep its pointer.
  const ChatEntryList early = list.mapped([](const ChatEntryPtr& entry) {
    return entry->id == QStringLiteral("reply-40") ? numberedReply(40, true) : entry;
  });
  EXPECT_EQ(ChatEntryList::commonPrefixLength(list, early), 40);
  EXPECT_EQ(early[41], list[41]);
}

}  // namespace
}  // namespace dorvane
