/*
 * Checks how draft keys, interruption markers and stored user ids are recognised, then how the
 * input of an ask-user-question call is parsed. The parsing cases form a table: each input is
 * parsed, flattened to one line of text and compared with the expected line. Malformed input is
 * expected to come back as question items that carry the error text, so good and bad input go
 * through the same comparison.
 */
#include "conversation/chat_texts.h"

#include <gtest/gtest.h>

#include "conversation/ask_user_question_data.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

TEST(ChatTextsTest, DraftKeys) {
  // Blank keys count as drafts, and the number may be negative. Among the refused keys below,
  // "__draft__:" lacks the number and "__draft__1" lacks the colon.
  for (const char* key : {"__draft__", "", "   ", "__draft__:12", "__draft__:-1", " __draft__ "}) {
    EXPECT_TRUE(isDraftChatSessionKey(QString::fromLatin1(key))) << key;
  }
  for (const char* key : {"__draft__:", "__draft__:x", "draft", "s-1", "__draft__1"}) {
    EXPECT_FALSE(isDraftChatSessionKey(QString::fromLatin1(key))) << key;
  }
}

TEST(ChatTextsTest, InterruptionMarkers) {
  EXPECT_EQ(normalizeInterruptDisplayText(QStringLiteral("  [Request interrupted by user]  ")), QStringLiteral("用户已取消"));
  EXPECT_TRUE(isInterruptMessageSentinel(QStringLiteral("[Request interrupted by user for tool use]")));
  // The marker has to be the whole text, so a reply that merely quotes it is not taken for an
  // interruption.
  EXPECT_FALSE(isInterruptMessageSentinel(QStringLiteral("[Request interrupted by user] and more")));
  // Trimming serves the comparison only: a text that is no marker keeps its outer spaces.
  EXPECT_EQ(normalizeInterruptDisplayText(QStringLiteral(" other ")), QStringLiteral(" other "));
  EXPECT_TRUE(isCancellationDisplayText(QStringLiteral("用户已取消 ")));
  EXPECT_TRUE(isCancellationDisplayText(QStringLiteral("\n[Request interrupted by user for tool use]\n")));
  EXPECT_FALSE(isCancellationDisplayText(QStringLiteral("用户已取消了")));
}

TEST(ChatTextsTest, UserIdOfStoredUserInformation) {
  EXPECT_EQ(chatUserIdOf(QStringLiteral(R"({"data":{"uid":42}})")), QStringLiteral("42"));
  EXPECT_EQ(chatUserIdOf(QStringLiteral(R"({"data":{"userId":"  ","id":"u-7"}})")), QStringLiteral("u-7"));
  EXPECT_EQ(chatUserIdOf(QStringLiteral(R"({"data":"x"})")), std::nullopt);
  // An id beside "data" instead of inside it is not looked at.
  EXPECT_EQ(chatUserIdOf(QStringLiteral(R"({"userId":"top"})")), std::nullopt);
  EXPECT_EQ(chatUserIdOf(QStringLiteral("{oops")), std::nullopt);
  EXPECT_EQ(chatUserIdOf(QString()), std::nullopt);
}

// ---- ask-user-question input ----------------------------------------------------------------------------------

QString describe(const AskUserQuestionData& data) {
  // Parts an item does not have are left out of its line, so an expected text without " header="
  // also asserts that no header was set.
  QStringList items;
  for (const AskUserQuestionItem& item : data.questions) {
    QString line = item.question;
    if (item.header) line += QStringLiteral(" header=") + *item.header;
    if (!item.options.isEmpty()) line += QStringLiteral(" options=") + item.options.join(u'|');
    if (item.multiSelect) line += QStringLiteral(" multi");
    if (item.placeholder) line += QStringLiteral(" placeholder=") + *item.placeholder;
    items << line;
  }
  return items.join(QStringLiteral(" ; "));
}

// Hands the JSON over as text, so the parser has to decode it itself; other cases pass a ready
// QVariantMap.
QVariant jsonText(const char* text) { return QString::fromUtf8(text); }

TEST(AskUserQuestionDataTest, Parses) {
  struct Case {
    QVariant input;
    const char* expected;
  };
  // The wrappers "arguments", "input" and "tool_input" are seen through, nested or holding JSON
  // text. Options without a usable text drop out: {"value":3}, {"title":null}, {"name":"N"} leave
  // 3|N. Each bad item becomes an error item of its own, so [1,{"question":"  "}] gives two.
  const Case cases[] = {
      {jsonText(R"( {"questions":[{"prompt":"Which?","options":["A",{"label":"B"},""],"multi_select":"Yes"}]} )"),
       "Which? options=A|B multi"},
      {QVariantMap{{"arguments", jsonText(R"({"questions":[{"question":"Q1","header":" H ","placeholder":" p "}]})")}},
       "Q1 header=H placeholder=p"},
      {QVariantMap{{"input", QVariantMap{{"tool_input", jsonText(R"({"questions":[{"question":"deep"}]})")}}}}, "deep"},
      {jsonText(R"({"questions":[]})"), "用户提问数据格式错误：questions 字段缺失或为空 header=解析错误"},
      {jsonText(R"({"questions":[1,{"question":"  "}]})"),
       "用户提问项格式错误：不是对象类型 header=解析错误 ; 用户提问项缺少 question 字段 header=解析错误"},
      {jsonText(R"({"questions": [})"), "用户提问数据格式错误：不是对象类型 header=解析错误"},
      {jsonText(R"({"questions":"x"})"), "用户提问数据格式错误：questions 字段缺失或为空 header=解析错误"},
      {QVariant(), "用户提问数据格式错误：不是对象类型 header=解析错误"},
      {jsonText(R"({"questions":[{"question":"n","options":[{"value":3},{"title":null},{"name":"N"}],"allowMultiple":1}]})"),
       "n options=3|N multi"},
      // A present key counts even when null: "question" null wins over "prompt".
      {jsonText(R"({"questions":[{"question":null,"prompt":"P"}]})"), "用户提问项缺少 question 字段 header=解析错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const AskUserQuestionData data = AskUserQuestionData::fromToolInput(c.input);
    // Holds for the malformed inputs too, since an error is itself a question item.
    EXPECT_FALSE(data.isEmpty());
    EXPECT_EQ(describe(data), QString::fromUtf8(c.expected));
  }
  // The table compares texts only; this checks that such an item is also flagged as a parse error.
  const AskUserQuestionData empty = AskUserQuestionData::fromToolInput(jsonText(R"({"questions":[]})"));
  EXPECT_TRUE(empty.questions[0].isParseError());
}

}  // namespace
}  // namespace dorvane
