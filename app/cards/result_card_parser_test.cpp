#include "cards/result_card_parser.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'767'600'000'123);

TEST(ResultCardParserTest, ToolNames) {
  for (const char* name : {"ShowCard", " showcard ", "SHOWCARD"}) EXPECT_TRUE(isResultCardToolName(QString::fromLatin1(name))) << name;
  for (const char* name : {"Show Card", "show_card", "Read", ""}) EXPECT_FALSE(isResultCardToolName(QString::fromLatin1(name))) << name;
}

TEST(ResultCardParserTest, ALiveShowCardCallIsACardOfItsIdAndArguments) {
  const QVariantMap arguments{{QStringLiteral("card_type"), QStringLiteral("case_search")}};
  const ResultCardDataPtr card = ResultCardParser::tryBuildFromToolCallEvent(
      {{QStringLiteral("toolName"), QStringLiteral("ShowCard")}, {QStringLiteral("arguments"), arguments},
       {QStringLiteral("id"), QStringLiteral(" call-1 ")}},
      kNow);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->id, QStringLiteral("call-1"));
  EXPECT_EQ(card->toolCallId, QStringLiteral("call-1"));
  EXPECT_EQ(card->detail, QVariant(arguments));
  EXPECT_EQ(ResultCardParser::tryBuildFromToolCallEvent({}, kNow), nullptr);
  EXPECT_EQ(ResultCardParser::tryBuildFromToolCallEvent({{QStringLiteral("toolName"), QStringLiteral("Read")}}, kNow), nullptr);
  const ResultCardDataPtr anonymous =
      ResultCardParser::tryBuildFromToolCallEvent({{QStringLiteral("tool_name"), QStringLiteral("showcard")}}, kNow);
  ASSERT_NE(anonymous, nullptr);
  EXPECT_EQ(anonymous->id, QStringLiteral("result_card_1767600000123000"));
  EXPECT_EQ(anonymous->toolCallId, std::nullopt);
}

TEST(ResultCardParserTest, AHistoryShowCardCall) {
  const ResultCardDataPtr card = ResultCardParser::tryBuildFromHistoryToolCall(
      QStringLiteral("{}"), QStringLiteral("Card shown."), kNow, QStringLiteral("  "), QStringLiteral("ShowCard"));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->toolCallId, std::nullopt);
  EXPECT_EQ(card->id, QStringLiteral("result_card_1767600000123000"));
  EXPECT_EQ(ResultCardParser::tryBuildFromHistoryToolCall({}, std::nullopt, kNow, QStringLiteral("c"), QStringLiteral("Grep")),
            nullptr);
}

}  // namespace
}  // namespace dorvane
