/*
 * Takes one list through a chain of changes and, after each, compares the followed cards with a
 * scan of the whole list. Each step works on the result of the one before, so their order matters,
 * and a single ChatResultCards object carries its state through all of them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "conversation/chat_result_cards.h"
#include "testing/chat_entry_builders.h"

namespace dorvane {
namespace {

using testing::cardEntry;
using testing::replyEntry;
using testing::userEntry;

// The cards of the whole list, in entry order.
QList<ResultCardDataPtr> scanned(const ChatEntryList& entries) {
  QList<ResultCardDataPtr> cards;
  for (const ChatEntryPtr& entry : entries) {
    // Skips entries with a null card, as the followed list does.
    if (const auto* card = entry->as<ResultCardEntry>(); card && card->card) cards << card->card;
  }
  return cards;
}

ChatEntryPtr card(const char* id) { return cardEntry(QLatin1String(id), QStringLiteral("标题"), QStringLiteral("摘要")); }
ChatEntryPtr noCard(const char* id) {
  ChatEntryFields fields;
  fields.id = QLatin1String(id);
  // A result card entry with a null card: appending it changes the list but not the cards.
  return std::make_shared<const ResultCardEntry>(fields, nullptr);
}

// After each change the cards are those of a scan of the whole list, and `update` tells whether they changed.
TEST(ChatResultCardsTest, FollowsTheListAsAWholeScanWould) {
  using Step = std::function<ChatEntryList(const ChatEntryList&)>;
  std::vector<ChatEntryPtr> long_;
  for (int i = 0; i < 70; ++i) {
    // Cards fall at 4, 13, 22 and so on to 67, eight in all. Later steps turn 13 into a reply,
    // swap the card at 40 and put cards at the last and first places, which hold replies.
    long_.push_back(i % 9 == 4 ? card(qPrintable(QStringLiteral("k%1").arg(i))) : replyEntry(QString::number(i), "答"));
  }
  const ChatEntryList longList(long_);
  const Step steps[] = {
      [](const ChatEntryList& l) { return l.appended(userEntry("u", "问")); },
      [](const ChatEntryList& l) { return l.appended(replyEntry("r", "答")); },
      [](const ChatEntryList& l) { return l.withLast(replyEntry("r", "答完")); },
      [](const ChatEntryList& l) { return l.appended(card("a")); },
      [](const ChatEntryList& l) { return l.appended(noCard("empty")); },
      [](const ChatEntryList& l) { return l.withoutLast().withoutLast(); },
      [&](const ChatEntryList&) { return longList; },
      [](const ChatEntryList& l) { return l.withEntry(13, replyEntry("13", "不再是卡片")); },
      [](const ChatEntryList& l) { return l.withEntry(40, card("b")); },
      [](const ChatEntryList& l) { return l.withLast(card("c")); },
      [](const ChatEntryList& l) { return l.withEntry(0, card("first")); },
      [](const ChatEntryList&) { return ChatEntryList(); },
  };
  ChatResultCards cards;
  ChatEntryList entries;
  for (size_t i = 0; i < std::size(steps); ++i) {
    // A copy, because cards() returns a reference and the update below would change what it shows.
    const QList<ResultCardDataPtr> before = cards.cards();
    entries = steps[i](entries);
    const bool changed = cards.update(entries);
    EXPECT_EQ(cards.cards(), scanned(entries)) << "step " << i;
    EXPECT_EQ(changed, scanned(entries) != before) << "step " << i;
  }
  // The same list again takes the early return, so no change is reported.
  EXPECT_FALSE(cards.update(entries));
}

}  // namespace
}  // namespace dorvane
