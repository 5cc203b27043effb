/*
 * Tables of inputs and expected results pin how article orders are parsed and looked up. Each row
 * goes through one function, and the input streamed after the check tells which row failed. The
 * lookup test builds on the behaviour the other three cover separately.
 */
#include "cards/provisions/law_article_order.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// 第条, the full-width ３ and 第3条之一 come back unchanged, because what remains beside the 第 or 条 is
// not purely ASCII digits.
TEST(LawArticleOrderTest, NormalisesTheDigitForms) {
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {u"3"_s, u"第3条"_s},       {u" 第3 "_s, u"第3条"_s},   {u"3条"_s, u"第3条"_s},
      {u"第3条"_s, u"第3条"_s},   {u"三"_s, u"三"_s},         {u"第三条第二款"_s, u"第三条第二款"_s},
      {u"第条"_s, u"第条"_s},     {u"３"_s, u"３"_s},         {u""_s, u""_s},
      {u"第3条之一"_s, u"第3条之一"_s},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeArticleOrder(c.in), c.out) << c.in.toStdString();
}

// 三条 and the ASCII 3 give none here: stripping 条 and reading ASCII digits are the work of
// extractArticleNumber.
TEST(LawArticleOrderTest, ChineseNumerals) {
  const struct {
    QString in;
    std::optional<qint64> out;
  } cases[] = {
      {u"十"_s, 10},          {u"十二"_s, 12},          {u"二十"_s, 20},
      {u"一百零五"_s, 105},   {u"一千二百三十四"_s, 1234}, {u"三万"_s, 30000},
      {u"两百"_s, 200},       {u"〇"_s, 0},             {u"一二"_s, 2},  // a second digit replaces the first
      {u"十万零一"_s, 100001}, {u""_s, std::nullopt},    {u"三条"_s, std::nullopt},
      {u"3"_s, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(chineseNumeralToInt(c.in), c.out) << c.in.toStdString();
}

// 第三条第二款 loses only its leading 第, and the 条 left inside is no numeral, so it has no number.
TEST(LawArticleOrderTest, ArticleNumbers) {
  const struct {
    QString in;
    std::optional<qint64> out;
  } cases[] = {
      {u"第3条"_s, 3},           {u" 第 12 条 "_s, 12},          {u"第十二条"_s, 12},
      {u"三"_s, 3},              {u"第条"_s, std::nullopt},       {u"  "_s, std::nullopt},
      {u"第三条第二款"_s, std::nullopt}, {u"第3条之一"_s, std::nullopt},
      {u"99999999999999999999"_s, std::nullopt},  // more digits than a number holds
  };
  for (const auto& c : cases) EXPECT_EQ(extractArticleNumber(c.in), c.out) << c.in.toStdString();
}

// 第十二条 reaches 第12条 only through the number 12, whereas 第三条第二款 has no number and is found only
// where the list holds that very text.
TEST(LawArticleOrderTest, FindsTheArticleAProvisionNames) {
  const QStringList digits{u"第1条"_s, u"第2条"_s, u"第3条"_s, u"第12条"_s};
  const QStringList written{u"第一条"_s, u"第二条"_s, u"第三条"_s, u"第三条第二款"_s};
  const struct {
    const QStringList* articles;
    QString order;
    int index;
  } cases[] = {
      {&digits, u"3"_s, 2},          {&digits, u"第3"_s, 2},         {&digits, u"3条"_s, 2},
      {&digits, u"第3条"_s, 2},      {&digits, u"第十二条"_s, 3},     {&written, u"三"_s, 2},
      {&written, u"第三条"_s, 2},    {&written, u"第三条第二款"_s, 3}, {&digits, u"第三条第二款"_s, -1},
      {&digits, u"第99条"_s, -1},    {&digits, u"附则"_s, -1},       {&digits, u""_s, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(findArticleIndex(*c.articles, c.order), c.index) << c.order.toStdString();
  // The exact name wins over an earlier article of the same number.
  EXPECT_EQ(findArticleIndex({u"第三条"_s, u"第3条"_s}, u"3"_s), 1);
}

}  // namespace
}  // namespace dorvane
