/*
 * Checks how stored history items become timeline entries. Small builders make items that share
 * one time and session, and most tests pass them to the static fromHistoryItems() and compare one
 * descriptive line per entry, so the closing merge is covered as well. The test of cut cards goes
 * through load() with a fake engine, because only that path reads whole inputs. The last test
 * looks at how a user message without stored parts is displayed.
 */
#include "chat/core/chat_history_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/chat_test_support.h"
#include "testing/fake_engine_client.h"
#include "testing/task_runner.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using testing::describeEntries;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const QDateTime kTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

// Every item carries session "s-1", which differs from any run key, so a test can tell which of
// the two an entry took.
BorvikHistoryItemBase base(const char* id) { return {QString::fromLatin1(id), QStringLiteral("s-1"), std::nullopt, kTime, {}}; }

BorvikHistoryItemPtr user(const char* id, QList<BorvikHistoryUserPartPtr> parts, bool compact = false) {
  auto item = std::make_shared<BorvikUserHistoryItem>(base(id));
  item->parts = std::move(parts);
  item->isCompactSummary = compact;
  return item;
}

BorvikHistoryUserPartPtr text(const QString& value) { return std::make_shared<const BorvikHistoryTextPart>(value); }

BorvikHistoryItemPtr assistant(const char* id, const QString& textValue, const QString& thinking = QString(), bool error = false) {
  auto item = std::make_shared<BorvikAssistantHistoryItem>(base(id));
  item->text = textValue;
  item->thinking = thinking;
  item->isError = error;
  return item;
}

// A missing `result` stands for a call that was never answered, while an empty string would be an
// answer. The arguments default to an invalid QVariant, enough for calls that are not cards.
BorvikHistoryItemPtr toolCall(const char* id, const char* callId, const char* name, std::optional<QString> result,
                              bool resultError = false, QVariant arguments = QVariant()) {
  auto item = std::make_shared<BorvikToolCallHistoryItem>(base(id));
  item->toolCallId = QString::fromLatin1(callId);
  item->toolName = QString::fromLatin1(name);
  item->arguments = std::move(arguments);
  item->resultContent = std::move(result);
  item->resultIsError = resultError;
  // Only an answered call has an end time, one second after its start, so start and end cannot be
  // confused in the checks.
  if (item->resultContent) item->resultTimestamp = kTime.addSecs(1);
  return item;
}

BorvikHistoryItemPtr system(const char* id, BorvikMessagePhase phase, const QString& content) {
  auto item = std::make_shared<BorvikSystemHistoryItem>(base(id));
  item->phase = phase;
  item->content = content;
  return item;
}

// Goes through the whole mapping including the merge, so one line can stand for several items, as
// with grouped tool calls.
QStringList loaded(const QList<BorvikHistoryItemPtr>& items) {
  return describeEntries(ChatHistoryLoader::fromHistoryItems(items));
}

TEST(ChatHistoryLoaderTest, RunsAndRounds) {
  EXPECT_THAT(loaded({}), IsEmpty());
  // The notice stands before the first user message and the summary between two runs, the two
  // places where the counting could go wrong.
  const ChatEntryList entries = ChatHistoryLoader::fromHistoryItems({
      system("n0", BorvikMessagePhase::maxTurnsReached, QStringLiteral("Grenze")),
      user("u1", {text(QStringLiteral("eins"))}),
      user("k1", {text(QStringLiteral("Zusammenfassung"))}, true),
      assistant("a1", QStringLiteral("Antwort")),
      user("u2", {text(QStringLiteral("zwei"))}),
  });
  ASSERT_EQ(entries.size(), 5);
  const auto check = [&](int index, std::optional<qint64> round, const char* run) {
    // The index is printed on failure, since the same lambda checks all five entries.
    EXPECT_EQ(entries[index]->roundIndex, round) << index;
    EXPECT_EQ(entries[index]->conversationId, QString::fromLatin1(run)) << index;
    EXPECT_EQ(entries[index]->timestamp, kTime);
  };
  // Nothing has opened a run yet, so there is no round, which is different from round 0.
  check(0, std::nullopt, "history-run-0");
  check(1, 0, "history-run-1");
  check(2, 0, "history-run-1");  // a compact summary opens no run
  check(3, 0, "history-run-1");
  // The second real user message is the fourth item after the notice but only the second run,
  // hence round 1.
  check(4, 1, "history-run-2");
  EXPECT_THAT(describeEntries(entries), ElementsAre("n0 system maxTurnsReached 'Grenze'", "u1 user 'eins'",
                                                    "k1 system compactBoundary 'Zusammenfassung'",
                                                    "a1 reply 'Antwort'", "u2 user 'zwei'"));
}

TEST(ChatHistoryLoaderTest, ToolCallsAndCards) {
  const QVariantMap card{{QStringLiteral("card_type"), QStringLiteral("case_search")}};
  // c1 has no result and c2 a failed one, so both are errors; c3 succeeded. The three adjoin and
  // merge into one group under the first one's id and name, although c3 used another tool. The
  // reply keeps c4 out of that group, and c5 becomes a card because its arguments parse as one.
  EXPECT_THAT(loaded({
                  user("u1", {text(QStringLiteral("los"))}),
                  toolCall("c1", "A", "Read", std::nullopt),
                  toolCall("c2", "B", "Read", QStringLiteral("denied"), true),
                  toolCall("c3", "C", "Grep", QStringLiteral("ok")),
                  assistant("a1", QStringLiteral("dazwischen")),
                  toolCall("c4", "D", "Read", QStringLiteral("ok")),
                  toolCall("c5", "K", "ShowCard", QStringLiteral("Card shown."), false, card),
              }),
              ElementsAre("u1 user 'los'", "c1 group Read [A:error, B:error, C:completed]", "a1 reply 'dazwischen'",
                          "c4 group Read [D:completed]", "c5 card K"));
  const ChatEntryList entries = ChatHistoryLoader::fromHistoryItems({toolCall("c3", "C", "Grep", QStringLiteral("ok"))});
  const ToolCallItem& item = entries[0]->as<ToolCallGroupEntry>()->calls[0];
  EXPECT_EQ(item.id, QStringLiteral("c3"));
  EXPECT_EQ(item.startedAt, kTime);
  EXPECT_EQ(item.completedAt, kTime.addSecs(1));
  EXPECT_EQ(item.resultContent, QStringLiteral("ok"));
  EXPECT_FALSE(entries[0]->as<ToolCallGroupEntry>()->isStreaming);
}

// A result card is built from its call's input: one a history gave cut is read whole first, and kept cut when it
// cannot be.
TEST(ChatHistoryLoaderTest, AResultCardGivenCutIsBuiltFromItsWholeInput) {
  const QString start = QStringLiteral("要旨 ");
  // The start is seven bytes in UTF-8, so the whole summary has 210,000 bytes in a single line.
  // The cut record in the block below states this size.
  const QString whole = start.repeated(30000);
  const QVariantMap cutInput{{QStringLiteral("card_type"), QStringLiteral("case_search")},
                             {QStringLiteral("title"), QStringLiteral("检索结果")},
                             {QStringLiteral("summary"), start}};
  // Differs from the cut input in the summary alone, so the remaining fields still match when the
  // two are compared.
  QVariantMap wholeInput = cutInput;
  wholeInput[QStringLiteral("summary")] = whole;
  const QVariantMap block{
      {QStringLiteral("type"), QStringLiteral("tool_use")},
      {QStringLiteral("id"), QStringLiteral("K")},
      {QStringLiteral("name"), QStringLiteral("ShowCard")},
      {QStringLiteral("input"), cutInput},
      {QStringLiteral("inputCut"),
       QVariantMap{{QStringLiteral("summary"), QVariantMap{{QStringLiteral("bytes"), whole.toUtf8().size()},
                                                           {QStringLiteral("lines"), 1}}}}}};
  // Borrows a ready-made history line and replaces its message with one holding just the tool
  // call.
  QVariantMap line = testing::historyTextLine(QStringLiteral("s-1"), QStringLiteral("a1"), false, QString());
  line[QStringLiteral("message")] = QVariantMap{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                {QStringLiteral("content"), QVariantList{block}}};
  const QList<QVariantMap> history{testing::historyTextLine(QStringLiteral("s-1"), QStringLiteral("u1"), true,
                                                            QStringLiteral("检索")),
                                   line};
  // Returns a marker text when no card was built, so a missing card shows up as a failed
  // comparison and not as a crash.
  const auto summaryOf = [](const ChatEntryList& entries) {
    for (const ChatEntryPtr& entry : entries) {
      if (const auto* card = entry->as<ResultCardEntry>()) return card->card->summary;
    }
    return QStringLiteral("(no card)");
  };

  testing::FakeEngineClient engine;
  ChatHistoryLoader loader(engine);
  // The answer is a list of raw history lines, not finished items, so the normalising step that
  // carries the cut record over to the item runs too.
  engine.respond(QStringLiteral("sessionGetHistory"), QVariant::fromValue(history));
  engine.respond(QStringLiteral("sessionGetToolInputs"), QVariantList{wholeInput});
  // The card's summary is trimmed, hence the trimmed expectation. EXPECT_TRUE around the
  // comparison keeps a failure from printing two texts of about 90,000 characters.
  EXPECT_TRUE(summaryOf(testing::runTask(loader.load(QStringLiteral("s-1"))).value()) == whole.trimmed());
  // One cut card means one request, addressed by session id and tool call id.
  ASSERT_EQ(engine.callsOf(QStringLiteral("sessionGetToolInputs")).size(), 1);
  EXPECT_EQ(engine.callsOf(QStringLiteral("sessionGetToolInputs"))[0].arguments,
            (QVariantList{QStringLiteral("s-1"), QStringLiteral("K")}));

  engine.respond(QStringLiteral("sessionGetHistory"), QVariant::fromValue(history));
  // The load must still succeed; the card is then built from the cut input and shows only the
  // start of the summary.
  engine.fail(QStringLiteral("sessionGetToolInputs"), QStringLiteral("gone"));
  EXPECT_EQ(summaryOf(testing::runTask(loader.load(QStringLiteral("s-1"))).value()), start.trimmed());
}

TEST(ChatHistoryLoaderTest, AssistantItems) {
  EXPECT_THAT(loaded({assistant("a1", QStringLiteral("Text"), QStringLiteral("Plan"))}),
              ElementsAre("a1-thinking thinking 'Plan'", "a1 reply 'Text'"));
  // The sentinel is recognised despite the blanks around it, and the reader sees the cancellation
  // text in its place.
  EXPECT_THAT(loaded({assistant("a1", QStringLiteral(" [Request interrupted by user for tool use] "))}),
              ElementsAre("a1 reply '用户已取消'"));
  // An error without any text still leaves a notice, while the blank item without an error below
  // leaves nothing.
  EXPECT_THAT(loaded({assistant("a1", QString(), QString(), true)}), ElementsAre("a1 system generationFailed ''"));
  EXPECT_THAT(loaded({assistant("a1", QStringLiteral("  "))}), IsEmpty());
}

TEST(ChatHistoryLoaderTest, SystemItems) {
  // s4 has a phase with no notice of its own and falls to the default. s5 is recognised by its
  // phase although its content is empty, s6 by its text although its phase is unknown.
  EXPECT_THAT(loaded({system("s1", BorvikMessagePhase::assistantIncomplete, QStringLiteral("halb")),
                      system("s2", BorvikMessagePhase::error, QStringLiteral("x")),
                      system("s3", BorvikMessagePhase::microcompactBoundary, QStringLiteral("m")),
                      system("s4", BorvikMessagePhase::assistantFinal, QStringLiteral("f")),
                      system("s5", BorvikMessagePhase::interruption, QString()),
                      system("s6", BorvikMessagePhase::unknown, QStringLiteral("[Request interrupted by user]"))}),
              ElementsAre("s1 system interrupted 'halb'", "s2 system generationFailed 'x'", "s3 system compactBoundary 'm'",
                          "s4 system unknown 'f'", "s5 reply '用户已取消'", "s6 reply '用户已取消'"));
  auto unknown = std::make_shared<BorvikUnknownHistoryItem>(base("x1"));
  const ChatEntryList entries = ChatHistoryLoader::fromHistoryItems({unknown});
  EXPECT_THAT(describeEntries(entries), ElementsAre("x1 system unknown ''"));
  // Without the override this would be "history-run-0", as no user message came before.
  EXPECT_EQ(entries[0]->conversationId, QStringLiteral("s-1")) << "an unknown line names its session";
}

TEST(ChatHistoryLoaderTest, UserPartsKeepTheirOrder) {
  const auto image = std::make_shared<const BorvikHistoryImagePart>(BorvikHistoryAttachment::image(QStringLiteral("/a/scan.png")));
  const auto file = std::make_shared<const BorvikHistoryFilePart>(BorvikHistoryAttachment::file(QStringLiteral("/a/v.pdf")));
  // Five parts go in and four come out: the blank text vanishes, and the others keep their places
  // around the attachments.
  const ChatEntryList entries = ChatHistoryLoader::fromHistoryItems(
      {user("u1", {text(QStringLiteral(" hi ")), image, text(QStringLiteral("  ")), file, text(QStringLiteral("da"))})});
  const auto* message = entries[0]->as<UserMessageEntry>();
  ASSERT_NE(message, nullptr);
  // The attachments between the two texts leave no trace here; their position survives only in
  // `parts`.
  EXPECT_EQ(message->text, QStringLiteral("hi\nda"));
  EXPECT_EQ(message->attachments, (QList<AttachmentRef>{{QStringLiteral("/a/scan.png"), AttachmentKind::image},
                                                        {QStringLiteral("/a/v.pdf"), AttachmentKind::file}}));
  EXPECT_EQ(message->parts,
            (QList<UserMessagePart>{UserMessagePart::ofText(QStringLiteral("hi")),
                                    UserMessagePart::ofAttachment({QStringLiteral("/a/scan.png"), AttachmentKind::image}),
                                    UserMessagePart::ofAttachment({QStringLiteral("/a/v.pdf"), AttachmentKind::file}),
                                    UserMessagePart::ofText(QStringLiteral("da"))}));
}

TEST(ChatHistoryLoaderTest, DisplayPartsWithoutParts) {
  ChatEntryFields fields;
  const QList<AttachmentRef> attachments{{QStringLiteral("/a"), AttachmentKind::file}, {QStringLiteral("/b.png"), AttachmentKind::image}};
  // With no stored parts the order has to be made up: attachments first, then the trimmed text.
  const UserMessageEntry spaced(fields, QStringLiteral("  hi  "), attachments, {});
  EXPECT_EQ(spaced.displayParts(), (QList<UserMessagePart>{UserMessagePart::ofAttachment(attachments[0]),
                                                           UserMessagePart::ofAttachment(attachments[1]),
                                                           UserMessagePart::ofText(QStringLiteral("hi"))}));
  const UserMessageEntry blank(fields, QStringLiteral("   "), attachments, {});
  // Blank text adds no part, so just the two attachments remain.
  EXPECT_EQ(blank.displayParts().size(), 2);
}

}  // namespace
}  // namespace dorvane
