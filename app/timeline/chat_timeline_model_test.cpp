/*
 * Checks how the timeline model moves from one entry list to the next: which rows and nested
 * models survive, which signals go out and what values the roles hold. The tests set a first list,
 * attach signal spies, then set changed lists and count what was emitted. One table-driven test
 * takes another way: it applies steps to a long-lived model and compares it after each of them
 * with a fresh model and with the block grouping itself. Entries come from the helpers in
 * timeline_testing, and time from a virtual clock.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QSignalSpy>

#include "testing/qt_printers.h"
#include "testing/virtual_clock.h"
#include "timeline/chat_timeline_model.h"
#include "timeline/timeline_round_model.h"
#include "timeline/timeline_test_entries.h"

namespace dorvane {
namespace {

using namespace timeline_testing;

// Every row and structure signal of the timeline model and of the nested models that exist when it is made.
struct Signals {
  // The spies count from the moment of construction, so a test makes this after its first
  // setEntries, or the first rows would be counted as well.
  explicit Signals(ChatTimelineModel& model)
      : rowsInserted(&model, &QAbstractItemModel::rowsInserted),
        rowsRemoved(&model, &QAbstractItemModel::rowsRemoved),
        dataChanged(&model, &QAbstractItemModel::dataChanged),
        reset(&model, &QAbstractItemModel::modelReset) {}
  QSignalSpy rowsInserted;
  QSignalSpy rowsRemoved;
  QSignalSpy dataChanged;
  QSignalSpy reset;
  // Insertions, removals and resets together. Zero means the view kept its delegates' rows.
  // Changed data is counted apart because a kept row may still report new role values.
  int structural() const { return rowsInserted.count() + rowsRemoved.count() + reset.count(); }
};

class ChatTimelineModelTest : public ::testing::Test {
 protected:
  ChatEntryList list(std::vector<ChatEntryPtr> entries) { return ChatEntryList(entries); }
  QString kindOf(int row) { return model.data(model.index(row), ChatTimelineModel::BlockKindRole).toString(); }
  bool barOf(int row) { return model.data(model.index(row), ChatTimelineModel::ShowsActionBarRole).toBool(); }

  // Declared before the model, which holds a reference to it: members are built in this order and
  // destroyed in the reverse one.
  testing::VirtualClock clock;
  ChatTimelineModel model{clock, nullptr};
};

// The new list differs only in its fifth entry, so grouping starts again at the second row. That
// row's block keeps its id, and the change should surface only as one dataChanged in its nested
// model.
TEST_F(ChatTimelineModelTest, AStreamingDeltaIsOneDataChangedInItsRound) {
  const ChatEntryPtr u = user("u");
  const ChatEntryPtr t = thinking("t");
  ChatEntryList entries = list({user("old"), reply("old-r"), u, t, reply("r", QStringLiteral("第"), true)});
  model.setEntries(entries);
  ASSERT_EQ(model.rowCount(), 2);
  TimelineRoundModel* round = model.roundModelAt(1);
  Signals rows(model);
  QSignalSpy roundChanged(round, &QAbstractItemModel::dataChanged);
  QSignalSpy roundInserted(round, &QAbstractItemModel::rowsInserted);
  QSignalSpy roundRemoved(round, &QAbstractItemModel::rowsRemoved);
  // The spies on nested models can be attached only now, because the rows that own those models
  // exist only after setEntries.
  QSignalSpy firstRoundChanged(model.roundModelAt(0), &QAbstractItemModel::dataChanged);

  entries = entries.withLast(reply("r", QStringLiteral("第一段"), true));
  model.setEntries(entries);

  EXPECT_EQ(rows.structural(), 0);
  EXPECT_EQ(rows.dataChanged.count(), 0);  // key, kind and bar stay
  EXPECT_EQ(roundInserted.count() + roundRemoved.count(), 0);
  ASSERT_EQ(roundChanged.count(), 1);
  EXPECT_EQ(roundChanged.at(0).at(0).value<QModelIndex>().row(), 2);  // the reply, after the user and thinking
  EXPECT_EQ(firstRoundChanged.count(), 0);
  EXPECT_EQ(round->data(round->index(2), ChatEntriesModel::ContentRole).toString(), QStringLiteral("第一段"));
}

// A lone user message is a standalone block and becomes a round once output follows. The block
// must keep its id through that change of kind, or the row would be removed and inserted again and
// its nested model lost.
TEST_F(ChatTimelineModelTest, ARoundThatGrowsKeepsItsRowAndNestedModel) {
  const ChatEntryPtr u = user("u");
  ChatEntryList entries = list({u});
  model.setEntries(entries);
  ASSERT_EQ(kindOf(0), QStringLiteral("standalone"));
  TimelineRoundModel* round = model.roundModelAt(0);
  Signals rows(model);

  entries = entries.appended(placeholder("p"));
  model.setEntries(entries);
  EXPECT_EQ(kindOf(0), QStringLiteral("userAssistantRound"));
  // The placeholder goes, thinking and a reply come: still the same row and nested model.
  entries = entries.withoutLast().appended(thinking("t")).appended(reply("r", QStringLiteral("答"), true));
  model.setEntries(entries);
  entries = entries.withLast(reply("r", QStringLiteral("答完"), false));
  model.setEntries(entries);

  // Data changes are not checked here, since the kind, the key and the action bar do change on the
  // way. Only rows coming or going would be wrong.
  EXPECT_EQ(rows.structural(), 0);
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.roundModelAt(0), round);
  EXPECT_EQ(round->rowCount(), 3);
  // The key names the user message u and the reply r, not the thinking entry that stands between
  // them.
  EXPECT_EQ(model.data(model.index(0), ChatTimelineModel::BlockKeyRole).toString(),
            QStringLiteral("user-assistant-round:u:r"));
  EXPECT_TRUE(barOf(0));
  EXPECT_EQ(round->replyText(), QStringLiteral("答完"));
  // The thinking entry starts the assistant part (the header above it); the reply joins it.
  EXPECT_FALSE(round->data(round->index(0), TimelineRoundModel::StartsRoundRole).toBool());
  EXPECT_TRUE(round->data(round->index(1), TimelineRoundModel::StartsRoundRole).toBool());
  EXPECT_FALSE(round->data(round->index(1), TimelineRoundModel::JoinsPreviousRole).toBool());
  EXPECT_TRUE(round->data(round->index(2), TimelineRoundModel::JoinsPreviousRole).toBool());
}

// Each step changes the list as the chat does (a delta, an entry that comes or goes, a reload); after every step
// the rows, their nested entries and their values are those of a model given only the new list.
TEST_F(ChatTimelineModelTest, ChangesGiveTheRowsOfAWholeGrouping) {
  using Step = std::function<ChatEntryList(const ChatEntryList&)>;
  // Each round takes three places: user message at 3i, tool group at 3i + 1, reply at 3i + 2. The
  // case steps below rely on this, for example entry 41 is the reply r13, as 3 * 13 + 2 = 41.
  const auto history = [](int rounds) {
    std::vector<ChatEntryPtr> entries;
    for (int i = 0; i < rounds; ++i) {
      const QString n = QString::number(i);
      entries.push_back(user("u" + n));
      entries.push_back(tools("g" + n));
      entries.push_back(reply("r" + n, QStringLiteral("答") + n));
    }
    return ChatEntryList(entries);
  };
  // The list offers no removal in the middle, so this step goes through a vector and builds a new
  // list from it.
  const auto without = [](int index) {
    return Step([index](const ChatEntryList& l) {
      std::vector<ChatEntryPtr> entries = l.toVector();
      entries.erase(entries.begin() + index);
      return ChatEntryList(entries);
    });
  };
  const auto inserted = [](int index, ChatEntryPtr entry) {
    return Step([index, entry](const ChatEntryList& l) {
      std::vector<ChatEntryPtr> entries = l.toVector();
      entries.insert(entries.begin() + index, entry);
      return ChatEntryList(entries);
    });
  };
  const auto set = [](int index, ChatEntryPtr entry) {
    return Step([index, entry](const ChatEntryList& l) { return l.withEntry(index, entry); });
  };
  const auto append = [](ChatEntryPtr entry) { return Step([entry](const ChatEntryList& l) { return l.appended(entry); }); };
  const auto last = [](ChatEntryPtr entry) { return Step([entry](const ChatEntryList& l) { return l.withLast(entry); }); };
  const Step dropLast = [](const ChatEntryList& l) { return l.withoutLast(); };
  // Call ids follow from the group id and the position, g-0, g-1 and so on, so a group built with
  // more calls contains the earlier ones under the same ids, as a group that grows does.
  const auto groupOf = [](const char* id, int calls, bool streaming) {
    ToolCallItem call;
    call.toolName = QStringLiteral("Read");
    QList<ToolCallItem> items;
    for (int i = 0; i < calls; ++i) {
      call.id = QStringLiteral("%1-%2").arg(QLatin1String(id)).arg(i);
      call.callId = QStringLiteral("call-") + call.id;
      items << call;
    }
    return std::make_shared<const ToolCallGroupEntry>(fields(QLatin1String(id)), call.toolName, items, streaming);
  };
  struct Case {
    const char* name;
    ChatEntryList start;
    std::vector<Step> steps;
  };
  // The indices refer to the list as the previous steps left it. Removing index 18 three times
  // from twelve rounds takes out u6, g6 and r6, because the later entries move up each time. In
  // the long conversation index 20 is the reply r6, index 45 the user message u15, and index 1 the
  // first tool group, whose id a reply takes over.
  const Case cases[] = {
      {"a reply streams, then finishes",
       list({user("a"), reply("ra"), user("b"), thinking("t")}),
       {append(reply("r", QStringLiteral("第"), true)), last(reply("r", QStringLiteral("第一"), true)),
        last(reply("r", QStringLiteral("第一段"), false))}},
      {"a new round: message, placeholder, then thinking and a reply",
       history(3),
       {append(user("n")), append(placeholder("p")), dropLast, append(thinking("t")), append(reply("r", QStringLiteral("好"), true))}},
      {"a tool group grows, a card and a reply follow",
       list({user("u"), groupOf("g", 1, true)}),
       {last(groupOf("g", 2, true)), last(groupOf("g", 3, false)), append(card("k")), append(reply("r"))}},
      {"changes in the middle of a long conversation",
       history(30),
       {set(41, reply("r13", QStringLiteral("[Error: 500]"))), set(41, reply("r13", QStringLiteral("又好了"))),
        set(20, card("k")), set(45, note("s")), append(placeholder("p")), without(20),
        set(1, reply("g0", QStringLiteral("工具变回复")))}},
      {"removals: a round, the last entries, the first entry",
       history(12),
       {without(18), without(18), without(18), dropLast, dropLast, without(0), dropLast}},
      {"a note splits the last round, output after it is a round of its own",
       list({user("u")}),
       {append(note("s")), append(reply("r")), append(tools("g")), set(1, user("v")), without(1)}},
      {"hidden entries at the end, then output that joins the round",
       list({user("u"), reply("r"), reply("e", QStringLiteral("[Error: 500]"))}),
       {append(note("c", SystemMessageType::compactBoundary)), append(reply("r2")),
        append(note("f", SystemMessageType::generationFailed)), append(user("v"))}},
      {"insertions before the end and a reload with other entries",
       history(4),
       {inserted(3, note("s")), inserted(0, reply("first")), Step([&](const ChatEntryList&) { return history(2); }),
        Step([](const ChatEntryList&) { return ChatEntryList(); }), append(reply("r"))}},
  };
  for (const Case& c : cases) {
    // One model lives through all steps of a case and so carries its rows along, while the model
    // it is compared with is made anew at each step.
    ChatTimelineModel timeline(clock, nullptr);
    ChatEntryList entries = c.start;
    // Step 0 checks the start list itself, hence one pass more than there are steps.
    for (size_t step = 0; step <= c.steps.size(); ++step) {
      if (step > 0) entries = c.steps[step - 1](entries);
      timeline.setEntries(entries);
      ChatTimelineModel whole(clock, nullptr);
      // Built from a copied vector and set on an empty model, so there are no earlier rows to keep
      // and the whole list is grouped from entry 0.
      whole.setEntries(ChatEntryList(entries.toVector()));
      const std::vector<TimelineBlock> blocks = buildTimelineBlocks(entries);
      const std::string context = std::string(c.name) + ", step " + std::to_string(step);
      // Stops the test on a mismatch, because the loop below indexes blocks with the model's row
      // numbers.
      ASSERT_EQ(timeline.rowCount(), static_cast<int>(blocks.size())) << context;
      for (int row = 0; row < timeline.rowCount(); ++row) {
        EXPECT_TRUE(timeline.blockAt(row) == blocks[row]) << context << ", row " << row;
        EXPECT_EQ(timeline.roundModelAt(row)->entries().toVector(), blocks[row].allEntries()) << context << ", row " << row;
        // Counts through the enum, so it relies on BlockIdRole being the first role and
        // ConversationIdRole the last, with no gaps between them.
        for (int role = ChatTimelineModel::BlockIdRole; role <= ChatTimelineModel::ConversationIdRole; ++role) {
          // The two models own different nested models, so their pointers can never be equal. The
          // entries inside were compared above.
          if (role == ChatTimelineModel::EntriesRole) continue;
          EXPECT_EQ(timeline.data(timeline.index(row), role), whole.data(whole.index(row), role))
              << context << ", row " << row << ", role " << role;
        }
      }
      EXPECT_EQ(timeline.interactiveResultCardCount(), whole.interactiveResultCardCount()) << context;
    }
  }
}

// Rows a, b, c become a, c, n. Only a matches at the start and nothing at the end, so the middle
// walk has to remove b, keep c and insert n: one removal, one insertion, and the nested model of c
// now at row 1.
TEST_F(ChatTimelineModelTest, RowsComeAndGoByBlock) {
  model.setEntries(list({user("a"), reply("ra"), user("b"), reply("rb"), user("c"), reply("rc")}));
  ASSERT_EQ(model.rowCount(), 3);
  TimelineRoundModel* last = model.roundModelAt(2);
  Signals rows(model);
  // The middle round goes (history reloaded without it) and a note comes at the end.
  model.setEntries(list({user("a"), reply("ra"), user("c"), reply("rc"), note("n")}));
  EXPECT_EQ(rows.rowsRemoved.count(), 1);
  EXPECT_EQ(rows.rowsInserted.count(), 1);
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.roundModelAt(1), last);
  EXPECT_EQ(model.data(model.index(2), ChatTimelineModel::BlockIdRole).toString(), QStringLiteral("n"));
  EXPECT_EQ(model.rowOfEntry(QStringLiteral("rc")), 1);
  EXPECT_EQ(model.rowOfEntry(QStringLiteral("rb")), -1);

  // A system note between a user message and its answer splits the round.
  model.setEntries(list({user("a"), note("s"), reply("ra")}));
  QStringList kinds;
  for (int i = 0; i < model.rowCount(); ++i) kinds << kindOf(i);
  EXPECT_EQ(kinds, (QStringList{"standalone", "standalone", "assistantRound"}));
  // With no blocks left the rows are removed one by one until none remains.
  model.setEntries(ChatEntryList());
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ChatTimelineModelTest, ReplayingHidesTheActionBar) {
  model.setEntries(list({user("u"), reply("r")}));
  ASSERT_TRUE(barOf(0));
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.setReplaying(true);
  EXPECT_FALSE(barOf(0));
  // One row and one changed role give one signal. The count is read before replaying is switched
  // off again, which changes the bar a second time.
  EXPECT_EQ(changed.count(), 1);
  model.setReplaying(false);
  EXPECT_TRUE(barOf(0));
}

// Cards a and b count, and b shows that capitals and surrounding spaces in the kind do not matter.
// Card c, of kind note, does not count. The signal goes out twice in all, for 0 to 2 and for 2 to
// 0.
TEST_F(ChatTimelineModelTest, CountsTheSessionsInteractiveResultCards) {
  QSignalSpy counted(&model, &ChatTimelineModel::interactiveResultCardCountChanged);
  model.setEntries(list({user("u"), card("a"), card("b", QStringLiteral(" Contract_Review ")),
                         card("c", QStringLiteral("note")), reply("r")}));
  EXPECT_EQ(model.interactiveResultCardCount(), 2);
  model.setEntries(list({user("u"), reply("r")}));
  EXPECT_EQ(model.interactiveResultCardCount(), 0);
  EXPECT_EQ(counted.count(), 2);
}

// Four entries give three rows: the user message with its reply, the note, and the placeholder
// that follows the note. The nested row numbers below therefore start at 0 in each of them.
TEST_F(ChatTimelineModelTest, EntryRolesOfTheViews) {
  model.setEntries(list({user("u", QStringLiteral(" 你好 ")), reply("r", QStringLiteral("[Request interrupted by user]")),
                         note("n", SystemMessageType::approvalFailed), placeholder("p")}));
  ASSERT_EQ(model.rowCount(), 3);
  TimelineRoundModel* round = model.roundModelAt(0);
  EXPECT_EQ(round->data(round->index(0), TimelineRoundModel::CopyTextRole).toString(), QStringLiteral("你好"));
  // The entry's time is given in UTC and shown in local time. The expected text is converted the
  // same way, so it follows the time zone of the machine that runs the test.
  EXPECT_EQ(round->data(round->index(0), TimelineRoundModel::TimeTextRole).toString(),
            QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC).toLocalTime().toString(QStringLiteral("HH:mm")));
  EXPECT_EQ(round->data(round->index(1), TimelineRoundModel::DisplayModeRole).toString(), QStringLiteral("cancelled"));
  TimelineRoundModel* noteRow = model.roundModelAt(1);
  EXPECT_EQ(noteRow->data(noteRow->index(0), TimelineRoundModel::NoteTextRole).toString(),
            QStringLiteral("Approval response failed to send."));
  TimelineRoundModel* tail = model.roundModelAt(2);
  EXPECT_EQ(tail->data(tail->index(0), TimelineRoundModel::ActivityTextRole).toString(), QStringLiteral("正在生成"));
}

}  // namespace
}  // namespace dorvane
