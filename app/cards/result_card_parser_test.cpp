/*
 * Pins down which tool calls become a result card and what that card then holds. Live calls go
 * through the live() helper, which wraps arguments in a "ShowCard" event and passes the fixed time
 * kNow, so an id made from the time can be compared as plain text. A table covers the shapes the
 * arguments may take, while ids, other key spellings and stored calls have their own tests.
 * Unusable input is expected to give a null card, not an error.
 */
#include "cards/result_card_parser.h"

#include <gtest/gtest.h>

#include "cards/result_card_type_meta.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// The millisecond part (123) is not zero, so an id built from whole seconds would not match.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'767'600'000'123);
// The id of a card whose call has none: the millisecond count of kNow times 1000, so 1767600000123
// gives 1767600000123000 after the prefix.
const QString kGeneratedId = QStringLiteral("result_card_1767600000123000");

QVariantMap map(std::initializer_list<std::pair<const char*, QVariant>> entries) {
  QVariantMap result;
  for (const auto& [key, value] : entries) result.insert(QString::fromLatin1(key), value);
  return result;
}

// An invalid QVariant as `id` leaves the key out of the event, which is how a call without an id
// is made; a blank text is still inserted and tests the other path.
ResultCardDataPtr live(const QVariant& arguments, const QVariant& id = QStringLiteral("call-1")) {
  QVariantMap event{{QStringLiteral("toolName"), QStringLiteral("ShowCard")}, {QStringLiteral("arguments"), arguments}};
  if (id.isValid()) event.insert(QStringLiteral("id"), id);
  return ResultCardParser::tryBuildFromToolCallEvent(event, kNow);
}

// The ends are trimmed and the case is folded, but a space or underscore inside the name, or a
// further letter, makes it another tool.
TEST(ResultCardParserTest, ToolNames) {
  for (const char* name : {"ShowCard", " showcard ", "SHOWCARD", "\tShowCard\n"}) {
    EXPECT_TRUE(isResultCardToolName(QString::fromLatin1(name))) << name;
  }
  for (const char* name : {"Show Card", "show_card", "ShowCards", "Read", ""}) {
    EXPECT_FALSE(isResultCardToolName(QString::fromLatin1(name))) << name;
  }
}

TEST(ResultCardParserTest, ALiveCallReadsTypeTitleSummaryAndDetail) {
  const QVariantMap detail = map({{"fetch_id", QStringLiteral("f-9")}});
  // The type, title, summary and id carry outer white space on purpose, to show that it is dropped
  // from each of them.
  const ResultCardDataPtr card = live(map({{"card_type", QStringLiteral("  Case_Search ")},
                                           {"title", QStringLiteral(" 类案 ")},
                                           {"summary", QStringLiteral("\n十件\n")},
                                           {"detail", detail}}),
                                      QStringLiteral(" call-1 "));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->id, QStringLiteral("call-1"));
  EXPECT_EQ(card->toolCallId, QStringLiteral("call-1"));
  EXPECT_EQ(card->cardType, QStringLiteral("Case_Search")) << "trimmed, letters as written";
  EXPECT_EQ(card->title, QStringLiteral("类案"));
  EXPECT_EQ(card->summary, QStringLiteral("十件"));
  // The nested map arrives as a map with its "fetch_id" entry, not turned into text.
  EXPECT_EQ(card->detail, QVariant(detail));
  // The card keeps "Case_Search" as written, so the lookups have to fold the case themselves to
  // reach "case_search".
  EXPECT_TRUE(isSupportedResultCardDetailType(card->cardType));
  EXPECT_EQ(resolveResultCardTypeMeta(card->cardType).label, QStringLiteral("类案检索"));
}

// What a live call with these arguments (and the id "call-1") gives: no card, or the fields checked.
struct ArgumentsCase {
  const char* name;
  QVariant arguments;
  // When false, the fields below are not compared, so such rows leave them out.
  bool card;
  QString cardType = QString();
  // A null QString compares equal to an empty one, so the default serves for a missing and for a
  // blank title.
  QString title = QString();
  // The default, an invalid QVariant, expects a card with no detail at all.
  QVariant detail = QVariant();
};

TEST(ResultCardParserTest, ArgumentShapes) {
  const QVariantMap object = map({{"card_type", QStringLiteral("fact_search")}, {"title", QStringLiteral("t")},
                                  {"detail", map({{"task_id", QStringLiteral("9")}})}});
  // A text and a number together, to show that list elements keep their own types in the detail.
  const QVariantList list{QStringLiteral("a"), 2};
  // Rows with both type keys show the fallback: a blank or null "card_type" passes over to
  // "cardType". Outer white space is cut from a title but kept in a text detail, so " a.docx "
  // comes back with both spaces; 42 as a title becomes "42", while 3.5 as a detail stays a number.
  const ArgumentsCase cases[] = {
      {"decoded object", object, true, QStringLiteral("fact_search"), QStringLiteral("t"),
       map({{"task_id", QStringLiteral("9")}})},
      {"JSON text of the object", QStringLiteral(R"(  {"card_type":"fact_search","title":"t","detail":{"task_id":"9"}} )"),
       true, QStringLiteral("fact_search"), QStringLiteral("t"), map({{"task_id", QStringLiteral("9")}})},
      {"JSON text of a list", QStringLiteral(R"([{"card_type":"fact_search"}])"), false},
      {"text that is not JSON", QStringLiteral("card_type=fact_search"), false},
      {"blank text", QStringLiteral("   "), false},
      {"a list", QVariantList{object}, false},
      {"a number", 7, false},
      {"absent", QVariant(), false},
      {"empty object", QVariantMap(), false},
      {"no card type", map({{"title", QStringLiteral("t")}}), false},
      {"blank card type", map({{"card_type", QStringLiteral("  ")}, {"cardType", QStringLiteral("legal_consult")}}),
       true, QStringLiteral("legal_consult")},
      {"null card type falls to cardType", map({{"card_type", QVariant::fromValue(nullptr)},
                                                {"cardType", QStringLiteral("legal_consult")}}),
       true, QStringLiteral("legal_consult")},
      {"only cardType", map({{"cardType", QStringLiteral("contract_review")}}), true,
       QStringLiteral("contract_review")},
      {"unknown type is accepted", map({{"card_type", QStringLiteral("memo")}}), true, QStringLiteral("memo")},
      {"blank title", map({{"card_type", QStringLiteral("memo")}, {"title", QStringLiteral(" \t ")}}), true,
       QStringLiteral("memo"), QString()},
      {"number title", map({{"card_type", QStringLiteral("memo")}, {"title", 42}}), true, QStringLiteral("memo"),
       QStringLiteral("42")},
      {"text detail", map({{"card_type", QStringLiteral("memo")}, {"detail", QStringLiteral(" a.docx ")}}), true,
       QStringLiteral("memo"), QString(), QStringLiteral(" a.docx ")},
      {"list detail", map({{"card_type", QStringLiteral("memo")}, {"detail", list}}), true, QStringLiteral("memo"),
       QString(), list},
      {"number detail", map({{"card_type", QStringLiteral("memo")}, {"detail", 3.5}}), true, QStringLiteral("memo"),
       QString(), 3.5},
  };
  for (const ArgumentsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ResultCardDataPtr card = live(c.arguments);
    // A mismatch ends the whole test here, so past this line the card is null exactly when the row
    // expects none.
    ASSERT_EQ(card != nullptr, c.card);
    if (!card) continue;
    EXPECT_EQ(card->cardType, c.cardType);
    EXPECT_EQ(card->title, c.title);
    EXPECT_EQ(card->detail, c.detail);
  }
}

TEST(ResultCardParserTest, EventIdsAndNames) {
  const QVariantMap arguments = map({{"card_type", QStringLiteral("memo")}});
  const ResultCardDataPtr numbered = live(arguments, 12345);
  ASSERT_NE(numbered, nullptr);
  EXPECT_EQ(numbered->id, QStringLiteral("12345"));

  const ResultCardDataPtr anonymous = live(arguments, QVariant());
  ASSERT_NE(anonymous, nullptr);
  EXPECT_EQ(anonymous->id, kGeneratedId);
  EXPECT_EQ(anonymous->toolCallId, std::nullopt);

  // Blank counts as missing: the spaces do not end up in toolCallId, and the id comes from the
  // time as for the anonymous call.
  const ResultCardDataPtr blank = live(arguments, QStringLiteral("   "));
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->id, kGeneratedId);
  EXPECT_EQ(blank->toolCallId, std::nullopt);

  // Other producers' spellings, and the first non-empty arguments key.
  const ResultCardDataPtr other = ResultCardParser::tryBuildFromToolCallEvent(
      {{QStringLiteral("name"), QStringLiteral(" showcard")},
       {QStringLiteral("call_id"), QStringLiteral("c-7")},
       {QStringLiteral("arguments"), QVariant::fromValue(nullptr)},
       {QStringLiteral("tool_input"), QStringLiteral(R"({"cardType":"case_search"})")}},
      kNow);
  // The null under "arguments" did not stop the search: the JSON text under "tool_input" was
  // decoded, and " showcard" passed as the tool name.
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->id, QStringLiteral("c-7"));
  EXPECT_EQ(other->cardType, QStringLiteral("case_search"));

  EXPECT_EQ(ResultCardParser::tryBuildFromToolCallEvent({}, kNow), nullptr);
  EXPECT_EQ(ResultCardParser::tryBuildFromToolCallEvent(
                {{QStringLiteral("toolName"), QStringLiteral("Read")}, {QStringLiteral("arguments"), arguments}}, kNow),
            nullptr);
}

TEST(ResultCardParserTest, HistoryItems) {
  const QVariantMap arguments = map({{"card_type", QStringLiteral("case_search")}, {"title", QStringLiteral("from args")}});
  const QString ack = QStringLiteral("Card displayed successfully. Do not repeat or rewrite the card content.");

  // The acknowledgement is plain text and not a JSON object, so the card comes from the arguments.
  const ResultCardDataPtr acknowledged = ResultCardParser::tryBuildFromHistoryToolCall(
      arguments, ack, kNow, QStringLiteral("c-1"), QStringLiteral("ShowCard"));
  ASSERT_NE(acknowledged, nullptr);
  EXPECT_EQ(acknowledged->title, QStringLiteral("from args"));
  EXPECT_EQ(acknowledged->id, QStringLiteral("c-1"));

  const ResultCardDataPtr fromResult = ResultCardParser::tryBuildFromHistoryToolCall(
      arguments, QStringLiteral(R"( {"card_type":"fact_search","title":"from result"} )"), kNow, QStringLiteral("c-1"),
      QStringLiteral("showcard"));
  ASSERT_NE(fromResult, nullptr);
  EXPECT_EQ(fromResult->cardType, QStringLiteral("fact_search"));
  EXPECT_EQ(fromResult->title, QStringLiteral("from result"));

  // A result object without a card type is no card of its own: the arguments hold.
  const ResultCardDataPtr typeless = ResultCardParser::tryBuildFromHistoryToolCall(
      arguments, QStringLiteral(R"({"ok":true})"), kNow, QStringLiteral("c-1"), QStringLiteral("ShowCard"));
  ASSERT_NE(typeless, nullptr);
  EXPECT_EQ(typeless->title, QStringLiteral("from args"));

  // Arguments stored as JSON text, a blank id: an id from the call's time, the same for the same time.
  const ResultCardDataPtr first = ResultCardParser::tryBuildFromHistoryToolCall(
      QStringLiteral(R"({"card_type":"memo"})"), std::nullopt, kNow, QStringLiteral("  "), QStringLiteral("ShowCard"));
  // Here the missing result is an empty text rather than std::nullopt, and the id is empty rather
  // than blank; neither changes the outcome.
  const ResultCardDataPtr second = ResultCardParser::tryBuildFromHistoryToolCall(
      QStringLiteral(R"({"card_type":"memo"})"), QString(), kNow, QString(), QStringLiteral("ShowCard"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->id, kGeneratedId);
  // Reading the same stored call again has to give the same id, or a lookup of the card by its
  // earlier id would find nothing.
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(first->toolCallId, std::nullopt);

  EXPECT_EQ(ResultCardParser::tryBuildFromHistoryToolCall(arguments, ack, kNow, QStringLiteral("c"), QStringLiteral("Grep")),
            nullptr);
  // "[]" is valid JSON but a list, which holds no card type, and the acknowledgement cannot supply
  // one either.
  EXPECT_EQ(ResultCardParser::tryBuildFromHistoryToolCall(QStringLiteral("[]"), ack, kNow, QStringLiteral("c"),
                                                          QStringLiteral("ShowCard")),
            nullptr)
      << "no card: the loader shows an ordinary tool call";
}

}  // namespace
}  // namespace dorvane
