// The timeline's list model moves its rows from one entry list to the next with inserts, removes and
// dataChanged, never a reset, and touches only the rows whose entries changed.
#include "conversation/chat_entries_model.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/chat_controller_harness.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using testing::ChatEventScript;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Null content, the default, puts the id in as the text, while an empty but non-null string stays
// empty. Each call makes a new object, so two calls with one id give the model an entry that kept
// its id but changed its pointer.
ChatEntryPtr reply(const QString& id, const QString& content = QString(), bool streaming = false) {
  ChatEntryFields fields;
  fields.id = id;
  return std::make_shared<const AssistantReplyEntry>(fields, content.isNull() ? id : content, streaming);
}

ChatEntryPtr placeholder(const QString& id) {
  ChatEntryFields fields;
  fields.id = id;
  return std::make_shared<const StreamingPlaceholderEntry>(fields, StreamingActivity::generating);
}

// Ids are the prefix and the index: replies(3, "live") holds live0, live1 and live2. Lists made
// with different prefixes therefore share no id, and the model can't match a row of one with a row
// of the other.
std::vector<ChatEntryPtr> replies(int count, const char* prefix = "r") {
  std::vector<ChatEntryPtr> entries;
  for (int i = 0; i < count; ++i) entries.push_back(reply(QString::fromLatin1(prefix) + QString::number(i)));
  return entries;
}

// Every signal of the model as a short line.
class ModelSignals {
 public:
  // The lambdas hold `this` and are never disconnected, so the recorder must stay at its address
  // and must still exist whenever the model emits a signal recorded here.
  explicit ModelSignals(ChatEntriesModel& model) {
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
      lines << QStringLiteral("insert %1-%2").arg(first).arg(last);
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
      lines << QStringLiteral("remove %1-%2").arg(first).arg(last);
    });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [this](const QModelIndex& from, const QModelIndex& to) {
      lines << QStringLiteral("change %1-%2").arg(from.row()).arg(to.row());
    });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { lines << QStringLiteral("reset"); });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { lines << QStringLiteral("layout"); });
  }
  // Leaves the list empty, so an expectation sees only the signals since the previous take. Setup
  // steps whose signals don't matter call it and drop the result.
  QStringList take() { return std::exchange(lines, {}); }
  QStringList lines;
};

// Compares each entry by pointer, so a row still holding an older entry with the same id fails.
// The ASSERTs leave only this helper: the calling test goes on after a failure here.
void expectRowsAre(const ChatEntriesModel& model, const ChatEntryList& entries) {
  ASSERT_EQ(model.rowCount(), entries.size());
  for (int row = 0; row < entries.size(); ++row) {
    ASSERT_EQ(model.entryAt(row), entries[row]) << "row " << row;
    ASSERT_EQ(model.data(model.index(row), ChatEntriesModel::EntryIdRole).toString(), entries[row]->id);
  }
}

class ChatEntriesModelTest : public ::testing::Test {
 protected:
  // Must stay the first member: the tester and the recorder are built on it and are destroyed
  // before it. In Fatal mode the tester ends the program as soon as the model breaks the item
  // model contract, even where a test expects nothing about it.
  ChatEntriesModel model;
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
  ModelSignals emitted{model};
};

TEST_F(ChatEntriesModelTest, AGrowingReplyIsOneChangeOfOneRow) {
  ChatEntryList entries(replies(50));
  model.setEntries(entries);
  EXPECT_THAT(emitted.take(), ElementsAre("insert 0-49"));
  // Same id as the old last entry but a new object, so the prefix of 49 shared pointers ends at
  // row 49 and that row is a change, not a remove and an insert.
  entries = entries.withLast(reply(QStringLiteral("r49"), QStringLiteral("r49 mehr"), true));
  model.setEntries(entries);
  EXPECT_THAT(emitted.take(), ElementsAre("change 49-49"));
  expectRowsAre(model, entries);
  model.setEntries(entries);
  EXPECT_THAT(emitted.take(), IsEmpty()) << "the same list";
}

TEST_F(ChatEntriesModelTest, ThePlaceholderMakesWayForTheFirstOutput) {
  ChatEntryList entries = ChatEntryList(replies(3)).appended(placeholder(QStringLiteral("p")));
  model.setEntries(entries);
  emitted.take();
  // The reply has an id of its own ("new", not "p"), so row 3 isn't a change of the placeholder:
  // the old row goes and another comes at the same place.
  entries = entries.withoutLast().appended(reply(QStringLiteral("new"), QStringLiteral("x"), true));
  model.setEntries(entries);
  EXPECT_THAT(emitted.take(), ElementsAre("remove 3-3", "insert 3-3"));
  expectRowsAre(model, entries);
}

TEST_F(ChatEntriesModelTest, TheEndOfARunChangesItsRowsAndDropsThePlaceholder) {
  ChatEntryList entries = ChatEntryList(replies(5))
                              .appended(reply(QStringLiteral("a"), QStringLiteral("a"), true))
                              .appended(reply(QStringLiteral("b"), QStringLiteral("b"), true))
                              .appended(placeholder(QStringLiteral("p")));
  model.setEntries(entries);
  emitted.take();
  // With the placeholder dropped, only replies are left, so as<AssistantReplyEntry>() can't give
  // null here. A reply that isn't streaming is returned as it is; a copy of it would have a new
  // pointer and show up as a changed row.
  entries = entries.withoutLast().mapped([](const ChatEntryPtr& entry) -> ChatEntryPtr {
    const auto* r = entry->as<AssistantReplyEntry>();
    return r->isStreaming ? r->copyWith(false) : entry;
  });
  model.setEntries(entries);
  // Of the eight rows, 0-4 keep their pointers, 5 and 6 are rebuilt and 7 is the placeholder. The
  // removal comes first, and the two neighbouring changes arrive as one range.
  EXPECT_THAT(emitted.take(), ElementsAre("remove 7-7", "change 5-6"));
  expectRowsAre(model, entries);
}

TEST_F(ChatEntriesModelTest, ALoadedHistoryReplacesTheRowsWithoutAReset) {
  model.setEntries(ChatEntryList(replies(3, "live")));
  emitted.take();
  const ChatEntryList loaded(replies(4, "hist"));
  model.setEntries(loaded);
  // No id is common to both lists, so all three old rows go before the four new ones come.
  // Emptying the list below is likewise a plain removal.
  EXPECT_THAT(emitted.take(), ElementsAre("remove 0-2", "insert 0-3"));
  expectRowsAre(model, loaded);
  model.setEntries(ChatEntryList());
  EXPECT_THAT(emitted.take(), ElementsAre("remove 0-3"));
}

TEST_F(ChatEntriesModelTest, RandomEditsKeepTheRowsInStep) {
  // The fixed seed gives the same edits on each run, so a failing round can be repeated.
  QRandomGenerator random(20260105);
  ChatEntryList entries(replies(40));
  model.setEntries(entries);
  // Numbers both new ids ("n1000") and new contents ("v1001"). It only counts up, and the first
  // rows use the prefix "r", so ids stay unique within the list through all rounds.
  int next = 1000;
  for (int round = 0; round < 400; ++round) {
    std::vector<ChatEntryPtr> edited = entries.toVector();
    const int edits = 1 + random.bounded(4);
    for (int e = 0; e < edits; ++e) {
      // Read again for each edit, since the one before may have grown or shrunk the vector. The
      // guards below matter because erasing can empty it, and bounded() needs a range above zero.
      const int size = static_cast<int>(edited.size());
      switch (random.bounded(5)) {
        case 0: edited.push_back(reply(QStringLiteral("n%1").arg(next++))); break;
        case 1: if (size > 0) edited.erase(edited.begin() + random.bounded(size)); break;
        // Keeps the id and replaces the object, which is the dataChanged path; the other cases
        // make rows come, go or trade places.
        case 2: if (size > 0) { const int at = random.bounded(size); edited[at] = reply(edited[at]->id, QStringLiteral("v%1").arg(next++)); } break;
        // The bound is size + 1 so that the position after the last entry can be drawn too, which
        // also makes this work on an empty list.
        case 3: edited.insert(edited.begin() + random.bounded(size + 1), reply(QStringLiteral("n%1").arg(next++))); break;
        // Both draws may give the same index, and the swap then does nothing.
        case 4: if (size > 1) std::swap(edited[random.bounded(size)], edited[random.bounded(size)]); break;
      }
    }
    entries = ChatEntryList(edited);
    model.setEntries(entries);
    expectRowsAre(model, entries);
    // Which signals a round gives depends on the edits, so only the absence of a reset is checked.
    // The rows themselves are checked above, and the fixture's tester watches the signals.
    for (const QString& line : emitted.take()) ASSERT_NE(line, QStringLiteral("reset"));
  }
}

TEST_F(ChatEntriesModelTest, AListGivenWhileRowsMoveIsTakenAfterwards) {
  const ChatEntryList first(replies(2));
  const ChatEntryList second = first.appended(reply(QStringLiteral("late")));
  bool once = true;
  // Connected after the fixture's recorder, so the recorder notes an insert before this handler
  // reacts to it. The handler calls back into the model in the middle of its diff.
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] {
    // The insert of the late row runs this handler again; the flag keeps it from handing over the
    // list a second time.
    if (std::exchange(once, false)) model.setEntries(second);
  });
  model.setEntries(first);
  // The outer move ends with both of its rows before the waiting list is diffed against it, so the
  // late entry is an insert of its own at row 2.
  EXPECT_THAT(emitted.take(), ElementsAre("insert 0-1", "insert 2-2"));
  expectRowsAre(model, second);
}

TEST_F(ChatEntriesModelTest, Roles) {
  ChatEntryFields fields;
  fields.id = QStringLiteral("g1");
  fields.roundIndex = 2;
  ToolCallItem call;
  call.callId = QStringLiteral("A");
  call.toolName = QStringLiteral("Read");
  call.status = ToolCallStatus::completed;
  call.resultContent = QStringLiteral("ok");
  ChatEntryFields user;
  user.id = QStringLiteral("u1");
  // The parts list is empty, so the display parts come from the other two arguments: the
  // attachment first, then the trimmed text. That is why "hi" is part 1 below although the text is
  // passed first.
  model.setEntries(ChatEntryList({std::make_shared<const UserMessageEntry>(
                                      user, QStringLiteral(" hi "), QList<AttachmentRef>{{QStringLiteral("/a.pdf"), AttachmentKind::file}},
                                      QList<UserMessagePart>{}),
                                  std::make_shared<const ToolCallGroupEntry>(fields, QStringLiteral("Read"), QList{call}, false)}));
  const QModelIndex first = model.index(0);
  const QModelIndex second = model.index(1);
  EXPECT_EQ(model.data(first, ChatEntriesModel::KindRole), QStringLiteral("userMessage"));
  // The content keeps its outer spaces; only the shown text and the text part are trimmed.
  EXPECT_EQ(model.data(first, ChatEntriesModel::ContentRole), QStringLiteral(" hi "));
  const QVariantList parts = model.data(first, ChatEntriesModel::PartsRole).toList();
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts[0].toMap().value("path"), QStringLiteral("/a.pdf"));
  EXPECT_EQ(parts[1].toMap().value("text"), QStringLiteral("hi"));
  // An attachment has no place in the shown text, hence -1, and it adds no line either, so "hi"
  // starts at 0.
  EXPECT_EQ(parts[0].toMap().value("textStart"), -1);
  EXPECT_EQ(parts[1].toMap().value("textStart"), 0);
  EXPECT_EQ(model.data(first, ChatEntriesModel::ShownTextRole), QStringLiteral("hi"));
  EXPECT_EQ(model.data(second, ChatEntriesModel::KindRole), QStringLiteral("toolCallGroup"));
  EXPECT_EQ(model.data(second, ChatEntriesModel::RoundIndexRole), 2);
  EXPECT_FALSE(model.data(second, ChatEntriesModel::ConversationIdRole).isValid());
  // value(0) on an empty list gives an invalid variant and then an empty map, so missing calls
  // fail the expectations below instead of reading past the end.
  const QVariantMap calls = model.data(second, ChatEntriesModel::CallsRole).toList().value(0).toMap();
  EXPECT_EQ(calls.value("status"), QStringLiteral("completed"));
  EXPECT_EQ(calls.value("resultContent"), QStringLiteral("ok"));
  EXPECT_EQ(model.data(second, ChatEntriesModel::EntryRole).value<ChatEntryPtr>(), model.entryAt(1))
      << "the entry itself, for the views that follow its parts";
  EXPECT_EQ(model.roleNames().value(ChatEntriesModel::IsStreamingRole), "isStreaming");
  EXPECT_EQ(model.roleNames().value(ChatEntriesModel::EntryRole), "entryRef");
}

// From the engine's event to the row: each text delta of a reply is one dataChanged of its row.
TEST(ChatEntriesModelPipelineTest, EachTextDeltaIsOneRowChange) {
  testing::ChatControllerHarness h;
  auto controller = h.make(QStringLiteral("s-1"));
  ChatEntriesModel model;
  ModelSignals emitted(model);
  // Connected before the message is sent, so the model starts empty and sees each state the
  // controller reports from then on.
  QObject::connect(controller.get(), &ChatSessionController::stateChanged,
                   [&model](const ChatSessionStatePtr&, const ChatSessionStatePtr& state) { model.setEntries(state->entries); });
  const ChatEventScript e(QStringLiteral("s-1"), QStringLiteral("c1"));
  ASSERT_TRUE(h.send(*controller, QStringLiteral("frage")).success);
  h.engine.deliverStreamEvent(e.messageStart());
  h.engine.deliverStreamEvent(e.text(QStringLiteral("Hel")));
  // Row 1 is first the placeholder. The first text removes it and inserts the reply in its place,
  // as the two have different ids.
  EXPECT_THAT(emitted.take(), ElementsAre("insert 0-0", "insert 1-1", "remove 1-1", "insert 1-1"));
  for (int i = 0; i < 5; ++i) {
    h.engine.deliverStreamEvent(e.text(QStringLiteral("lo")));
    // Taken inside the loop, so a delta that gave no signal, or more than one, can't be hidden by
    // its neighbours.
    EXPECT_THAT(emitted.take(), ElementsAre("change 1-1"));
  }
  h.engine.deliverStreamEvent(e.end());
  // The end adds no text, but the entry is rebuilt with its streaming flag off, which is again one
  // change of the same row.
  EXPECT_THAT(emitted.take(), ElementsAre("change 1-1"));
  EXPECT_EQ(model.data(model.index(1), ChatEntriesModel::ContentRole), QStringLiteral("Hellololololo"));
  EXPECT_EQ(model.data(model.index(1), ChatEntriesModel::IsStreamingRole), false);
}

// A user message's text as shown (searched, selected, marked): its non-blank text parts trimmed, one a line, and
// where each display part starts in it.
TEST(UserMessageShownTextTest, PartsAndWhereTheyStart) {
  const AttachmentRef pdf{QStringLiteral("/a.pdf"), AttachmentKind::file};
  // `starts` has one number per display part. A blank message text makes no part at all, so its
  // list is empty, while a blank entry in `parts` remains a part and gets -1. In the last case the
  // first text fills 0-2 and the line break is at 3, so the second starts at 4; the break inside
  // it is kept.
  const struct {
    const char* name;
    QString text;
    QList<UserMessagePart> parts;
    QString shown;
    QList<int> starts;
  } cases[] = {
      {"text only", QStringLiteral("  你好  "), {}, QStringLiteral("你好"), {0}},
      {"blank text", QStringLiteral("  \n "), {}, QString(), {}},
      {"parts",
       QString(),
       {UserMessagePart::ofText(QStringLiteral(" 第一段 ")), UserMessagePart::ofAttachment(pdf),
        UserMessagePart::ofText(QStringLiteral("  ")), UserMessagePart::ofText(QStringLiteral("第二段\n续 "))},
       QStringLiteral("第一段\n第二段\n续"),
       {0, -1, -1, 4}},
  };
  for (const auto& c : cases) {
    ChatEntryFields fields;
    fields.id = QStringLiteral("u");
    const UserMessageEntry entry(fields, c.text, {}, c.parts);
    // A new list for each case, because shownText appends to it without clearing it first.
    QList<int> starts;
    EXPECT_EQ(entry.shownText(&starts), c.shown) << c.name;
    EXPECT_EQ(starts, c.starts) << c.name;
  }
}

}  // namespace
}  // namespace dorvane
