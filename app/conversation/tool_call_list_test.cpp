#include "conversation/tool_call_list.h"

#include <gtest/gtest.h>

#include "conversation/chat_entry_merger.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

ToolCallItem listCall(const QString& callId, ToolCallStatus status = ToolCallStatus::streaming) {
  ToolCallItem item;
  item.id = QStringLiteral("item-") + callId;
  item.callId = callId;
  item.toolName = QStringLiteral("Glob");
  item.status = status;
  return item;
}

ToolCallList numberedCalls(int count) {
  ToolCallList calls;
  for (int i = 0; i < count; ++i) calls.append(listCall(QString::number(i)));
  return calls;
}

// A change to one call leaves every other record where it was: a turn of n calls never copies the calls before.
TEST(ToolCallListTest, AChangeSharesEveryOtherRecord) {
  const ToolCallList before = numberedCalls(1000);
  ToolCallList after = before;
  after.replace(500, listCall(QStringLiteral("500"), ToolCallStatus::completed));
  after.append(listCall(QStringLiteral("1000")));
  ASSERT_EQ(after.size(), 1001);
  for (int i = 0; i < before.size(); ++i) {
    if (i == 500) {
      EXPECT_NE(after.shared(i), before.shared(i));
    } else {
      ASSERT_EQ(after.shared(i), before.shared(i)) << i;
    }
  }
  EXPECT_EQ(before[500].status, ToolCallStatus::streaming) << "the list before is unchanged";
  EXPECT_EQ(after[500].status, ToolCallStatus::completed);
  EXPECT_EQ(before.size(), 1000);
}

// Copies share one index of call ids; what one copy adds is not found in another, and each finds its own.
TEST(ToolCallListTest, EachCopyFindsItsOwnCalls) {
  const ToolCallList base = numberedCalls(3);
  ToolCallList left = base;
  ToolCallList right = base;
  left.append(listCall(QStringLiteral("L")));
  right.append(listCall(QStringLiteral("R")));
  right.append(listCall(QStringLiteral("L")));

  struct Case {
    const ToolCallList* list;
    const char* id;
    int index;
  };
  const Case cases[] = {
      {&base, "1", 1},  {&base, "L", -1}, {&base, "R", -1},   {&left, "L", 3},   {&left, "R", -1},
      {&right, "R", 3}, {&right, "L", 4}, {&right, "2", 2},   {&left, "x", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.list->indexOf(QString::fromLatin1(c.id)), c.index) << c.id;
  EXPECT_FALSE(left.mayRepeatIds());
  EXPECT_TRUE(right.mayRepeatIds()) << "L stands elsewhere in another copy";
}

TEST(ToolCallListTest, EmptyIdsAndRepeats) {
  ToolCallList calls{listCall(QString()), listCall(QStringLiteral("A")), listCall(QString()), listCall(QStringLiteral("A"))};
  EXPECT_EQ(calls.indexOf(QString()), 0) << "the first call without an id";
  EXPECT_EQ(calls.indexOf(QStringLiteral("A")), 1) << "the first of two";
  EXPECT_TRUE(calls.mayRepeatIds());
  EXPECT_FALSE(numberedCalls(5).mayRepeatIds());
  EXPECT_EQ(ToolCallList().indexOf(QStringLiteral("A")), -1);
  EXPECT_EQ(ToolCallList().indexOf(QString()), -1);
  EXPECT_TRUE(calls.anyRunning());
  EXPECT_FALSE(ToolCallList{listCall(QStringLiteral("B"), ToolCallStatus::error)}.anyRunning());
}

// Merging a new call into a long group (each live call, each history item) shares the group's records instead of
// copying them; a call that comes again replaces its own.
TEST(ToolCallListTest, MergingIntoAGroupSharesItsRecords) {
  ChatEntryFields fields;
  fields.id = QStringLiteral("g");
  fields.roundIndex = 0;
  const auto group = std::make_shared<const ToolCallGroupEntry>(fields, QStringLiteral("Glob"), numberedCalls(1000), true);
  fields.id = QStringLiteral("g2");
  const auto next = std::make_shared<const ToolCallGroupEntry>(
      fields, QStringLiteral("Glob"),
      ToolCallList{listCall(QStringLiteral("7"), ToolCallStatus::completed), listCall(QStringLiteral("1000"))}, true);
  const ChatEntryPtr merged = ChatEntryMerger::merge(group, next);
  const auto& calls = merged->as<ToolCallGroupEntry>()->calls;
  ASSERT_EQ(calls.size(), 1001);
  EXPECT_EQ(merged->id, QStringLiteral("g"));
  for (int i = 0; i < 1000; ++i) {
    if (i != 7) {
      ASSERT_EQ(calls.shared(i), group->calls.shared(i)) << i;
    }
  }
  EXPECT_EQ(calls[7].status, ToolCallStatus::completed);
  EXPECT_EQ(calls[1000].callId, QStringLiteral("1000"));
  EXPECT_EQ(calls.indexOf(QStringLiteral("1000")), 1000);

  // A history's calls arrive one group each; normalised, they are one group in their order.
  std::vector<ChatEntryPtr> items;
  for (int i = 0; i < 1000; ++i) {
    fields.id = QStringLiteral("h%1").arg(i);
    items.push_back(std::make_shared<const ToolCallGroupEntry>(
        fields, QStringLiteral("Glob"), ToolCallList{listCall(QString::number(i), ToolCallStatus::completed)}, false));
  }
  const ChatEntryList normalized = ChatEntryMerger::normalizeEntries(items);
  ASSERT_EQ(normalized.size(), 1);
  const auto& history = normalized[0]->as<ToolCallGroupEntry>()->calls;
  ASSERT_EQ(history.size(), 1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(history[i].callId, QString::number(i));
}

}  // namespace
}  // namespace dorvane
