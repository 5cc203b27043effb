/*
 * Checks how JSON answers become detail records. A test parses a literal, passes it through one
 * reader or record builder and compares the outcome with values written out by hand. The scalar
 * and list readers come first and the record builders after them, so a failure in both groups
 * usually starts in a reader. The literals deliberately mix good fields with missing and mistyped
 * ones, because a builder has to turn those into empty values. The exception is
 * throwIfBusinessError(), which is expected to throw for some replies. The tests share no state
 * and can run in any order.
 */
#include "cards/detail/result_card_detail_readers.h"

#include <gtest/gtest.h>

#include "cards/detail/result_card_detail_api.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using namespace detail_readers;

// A malformed literal makes parse() throw and so fails the test; a JSON null has to be written as
// the text "null".
Json readerJson(const char* text) { return Json::parse(text); }

// Trimming and upper-casing come before the match, so "  running " is compared as "RUNNING".
// Values that are not texts are matched by their JSON text: 3 becomes "3", and the array keeps its
// brackets and quotes, so it does not match although it holds a known word. Of the two spellings
// of canceled, the one with a single L is known.
TEST(ResultCardDetailReadersTest, TaskStatusWords) {
  struct Case {
    const char* json;
    LargeModelTaskStatus status;
  };
  const Case cases[] = {
      {R"("SUCCEEDED")", LargeModelTaskStatus::succeeded}, {R"("  running ")", LargeModelTaskStatus::running},
      {R"("Pending")", LargeModelTaskStatus::pending},     {R"("failed")", LargeModelTaskStatus::failed},
      {R"("CANCELED")", LargeModelTaskStatus::canceled},   {R"("CANCELLED")", LargeModelTaskStatus::unknown},
      {R"("DONE")", LargeModelTaskStatus::unknown},        {R"("")", LargeModelTaskStatus::unknown},
      {"3", LargeModelTaskStatus::unknown},                {"null", LargeModelTaskStatus::unknown},
      {"true", LargeModelTaskStatus::unknown},             {R"(["RUNNING"])", LargeModelTaskStatus::unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(parseLargeModelTaskStatus(readerJson(c.json)), c.status) << c.json;
}

// Sends the same value through both readers, since a field may be wanted as text or as a number
// whatever kind the backend sent.
TEST(ResultCardDetailReadersTest, TextsAndIntegers) {
  struct Case {
    const char* json;
    QString text;
    qint64 integer;
  };
  // The number 25.9 is cut to 25 and -25.9 to -25, not down to -26, while the text "25.9" is not
  // an integer text and gives 0. The last row is 2^53 + 1, which a double cannot hold: a detour
  // through floating point would change its last digit.
  const Case cases[] = {
      {"null", "", 0},
      {R"(" padded ")", " padded ", 0},
      {"12", "12", 12},
      {"-7", "-7", -7},
      {"25.9", "25.9", 25},
      {"-25.9", "-25.9", -25},
      {R"("25")", "25", 25},
      {R"("25.9")", "25.9", 0},
      {R"("twenty")", "twenty", 0},
      {"true", "true", 0},
      {"9007199254740993", "9007199254740993", 9007199254740993},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readString(readerJson(c.json)), c.text) << c.json;
    EXPECT_EQ(readInt(readerJson(c.json)), c.integer) << c.json;
  }
}

TEST(ResultCardDetailReadersTest, StringListsTrimAndDropEmptyTexts) {
  // Dropping happens after trimming, so "  " goes as well as "" and null; the number 7 stays as
  // the text "7".
  EXPECT_EQ(readStringList(readerJson(R"([" 借款 ", "", null, 7, "  "])")), (QStringList{"借款", "7"}));
  // A lone text is not wrapped into a list of one.
  EXPECT_EQ(readStringList(readerJson(R"("借款")")), QStringList());
  EXPECT_EQ(readStringList(readerJson("null")), QStringList());
}

TEST(ResultCardDetailReadersTest, FilterKeepsObjectCategoriesInAnswerOrder) {
  // Counts follow the integer rules: "3" gives 3, 2.0 gives 2, and "x" gives 0 while its option
  // stays. The "total" entry is skipped because its value is a number and not an object of
  // options.
  const FilterCategories categories =
      readFilter(readerJson(R"({"审理程序": {"一审": "3", "二审": 2.0, "再审": "x"}, "total": 5, "案由": {}})"));
  // Stops the test here if the size is wrong, since the lines below index into the list.
  ASSERT_EQ(categories.size(), 2);
  EXPECT_EQ(categories[0].name, QStringLiteral("审理程序"));
  EXPECT_EQ(categories[0].options,
            (QList<FilterOption>{{QStringLiteral("一审"), 3}, {QStringLiteral("二审"), 2}, {QStringLiteral("再审"), 0}}));
  // An empty category is kept: the filter section decides what to show.
  EXPECT_EQ(categories[1], (FilterCategory{QStringLiteral("案由"), {}}));
  EXPECT_TRUE(readFilter(readerJson("[]")).isEmpty());
}

TEST(ResultCardDetailReadersTest, CaseSearchPageFields) {
  // One answer that mixes the usual deviations: a padded status, a total sent as text, a numeric
  // case id, list elements that are not cases and a filter category without options.
  const CaseSearchPage page = caseSearchPageFrom(readerJson(R"({
      "status": " running ", "total_num": "25", "is_end": "true",
      "data": [{"case_id": 12, "case_name": "张某诉李某民间借贷纠纷案", "key_words": [" 借款 ", "", null, 7],
                "program": "一审", "hit_paragraph": "**借款**合同"}, "not a case", 3],
      "filter": {"审理程序": {"一审": "3", "二审": 2.0}, "法院": 4}})"));
  EXPECT_EQ(page.status, LargeModelTaskStatus::running);
  EXPECT_EQ(page.total, 25);
  // The text "true" does not count as the end; a page wrongly taken for the last would stop the
  // paging early.
  EXPECT_FALSE(page.isEnd);
  ASSERT_EQ(page.items.size(), 1);
  // The values follow the declaration order of CaseSearchItem; the two empty ones are the court
  // name and the judge date, which the answer leaves out.
  EXPECT_EQ(page.items[0], (CaseSearchItem{"12", QStringLiteral("张某诉李某民间借贷纠纷案"), "", "", QStringLiteral("一审"),
                                           QStringLiteral("**借款**合同"), {QStringLiteral("借款"), "7"}}));
  ASSERT_EQ(page.filter.size(), 1);
  EXPECT_EQ(page.filter[0].options.size(), 2);
}

TEST(ResultCardDetailReadersTest, EndFlagAndTotalForms) {
  struct Case {
    const char* data;
    bool isEnd;
    qint64 total;
  };
  // The two fields differ in strictness: the end flag accepts the literal true alone, so "true"
  // and 1 both give false, while the total takes what it can, 25.9 as 25, and falls back to 0 for
  // "many" or a missing key.
  const Case cases[] = {
      {R"({"is_end": true, "total_num": 25})", true, 25},
      {R"({"is_end": "true", "total_num": 25.9})", false, 25},
      {R"({"is_end": 1, "total_num": "many"})", false, 0},
      {R"({"is_end": false})", false, 0},
      {R"({})", false, 0},
  };
  for (const Case& c : cases) {
    const CaseSearchPage page = caseSearchPageFrom(readerJson(c.data));
    EXPECT_EQ(page.isEnd, c.isEnd) << c.data;
    EXPECT_EQ(page.total, c.total) << c.data;
  }
}

TEST(ResultCardDetailReadersTest, DataOfTheWrongKindGivesEmptyRecords) {
  // An empty array is among them because it is still not an object. The two page types have no
  // equality operator, so they are checked field by field, while the other records are compared
  // with a default-built one.
  for (const char* data : {"null", "[]", R"("text")", "7"}) {
    const CaseSearchPage cases = caseSearchPageFrom(readerJson(data));
    EXPECT_EQ(cases.status, LargeModelTaskStatus::unknown) << data;
    EXPECT_TRUE(cases.items.isEmpty()) << data;
    EXPECT_EQ(cases.total, 0) << data;
    const LegalProvisionPage provisions = legalProvisionPageFrom(readerJson(data));
    EXPECT_EQ(provisions.status, LargeModelTaskStatus::unknown) << data;
    EXPECT_TRUE(provisions.items.isEmpty()) << data;
    EXPECT_EQ(caseDetailFrom(readerJson(data)), CaseDetailInfo()) << data;
    EXPECT_EQ(legalContentFrom(readerJson(data)), LegalProvisionContent()) << data;
    // The hover summary reports no value at all here, so a caller can tell a useless answer from a
    // summary whose fields are empty.
    EXPECT_FALSE(factHoverFrom(readerJson(data)).has_value()) << data;
  }
  // Similar cases are read from an array directly; an object gives no items, even when it looks
  // like a case.
  EXPECT_TRUE(similarCasesFrom(readerJson(R"({"case_id": "1"})")).isEmpty());
}

TEST(ResultCardDetailReadersTest, ProvisionPageReadsCamelCaseKeys) {
  // Both spellings of the total are present with different values, so the 12 below shows that
  // "totalNum" is the key being read.
  const LegalProvisionPage page = legalProvisionPageFrom(readerJson(R"({
      "status": "SUCCEEDED", "totalNum": 12, "total_num": 99, "is_end": true,
      "data": [{"factId": "f1", "factName": "中华人民共和国民法典", "factOrder": "第五百七十七条", "content": "当事人一方……",
                "state": "现行有效", "factLevel": "法律", "publishDepartment": "全国人民代表大会",
                "publishDate": "2020-05-28", "implementDate": "2021-01-01"}]})"));
  EXPECT_EQ(page.status, LargeModelTaskStatus::succeeded);
  EXPECT_EQ(page.total, 12);
  ASSERT_EQ(page.items.size(), 1);
  EXPECT_EQ(page.items[0].factOrder, QStringLiteral("第五百七十七条"));
  EXPECT_EQ(page.items[0].implementDate, QStringLiteral("2021-01-01"));
}

TEST(ResultCardDetailReadersTest, CaseDetailSectionsFromTheDetailArray) {
  // Each key of an object in "detail" becomes one section, so the first element yields two. A
  // section whose value is a plain text keeps its title with empty content and summary, the number
  // 42 is skipped, and the content 5 is read as the text "5".
  const CaseDetailInfo info = caseDetailFrom(readerJson(R"({
      "case_id": "c1", "case_name": "案例", "key_words": ["借款"],
      "detail": [{"基本案情": {"content": "原告诉称……", "summary": "借款未还"}, "裁判结果": "驳回"}, 42,
                 {"裁判要旨": {"content": 5}}]})"));
  EXPECT_EQ(info.caseId, QStringLiteral("c1"));
  EXPECT_EQ(info.sections,
            (QList<CaseDetailSection>{{QStringLiteral("基本案情"), QStringLiteral("原告诉称……"), QStringLiteral("借款未还")},
                                      {QStringLiteral("裁判结果"), "", ""},
                                      {QStringLiteral("裁判要旨"), "5", ""}}));
  // The sections need an array around them; the same object placed directly under "detail" gives
  // none.
  EXPECT_TRUE(caseDetailFrom(readerJson(R"({"detail": {"基本案情": {}}})")).sections.isEmpty());
}

TEST(ResultCardDetailReadersTest, SimilarCasesSkipElementsThatAreNotObjects) {
  // Skipped elements leave no gap: of the four, the first and the last remain, so "c" is found at
  // index 1.
  const QList<SimilarCaseItem> items =
      similarCasesFrom(readerJson(R"([{"case_id": "a", "case_name": "甲"}, "b", null, {"case_id": "c"}])"));
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].caseName, QStringLiteral("甲"));
  EXPECT_EQ(items[1].caseId, QStringLiteral("c"));
}

TEST(ResultCardDetailReadersTest, LegalContentArticlesInOrder) {
  // The empty array between the articles is skipped without disturbing their order, and the
  // article without content is kept with an empty text.
  const LegalProvisionContent content = legalContentFrom(readerJson(R"({
      "factName": "民法典", "state": "现行有效",
      "data": [{"factOrder": "第一条", "content": "为了保护……"}, [], {"factOrder": "第二条"}]})"));
  EXPECT_EQ(content.factName, QStringLiteral("民法典"));
  EXPECT_EQ(content.articles, (QList<LegalArticle>{{QStringLiteral("第一条"), QStringLiteral("为了保护……")},
                                                   {QStringLiteral("第二条"), ""}}));
}

// Covers which replies count as failures and which text the error then carries.
TEST(ResultCardDetailReadersTest, BusinessFailureMessages) {
  struct Case {
    const char* reply;
    const char* failure;  // null: passes
  };
  // "msg" is preferred to "message", and a null "msg" counts as missing, but an empty "msg" is
  // taken as it is and gives an empty message. With neither key the default text is used, and 403
  // becomes "403". The text "false" and the number 0 pass, because the literal false alone marks a
  // failure.
  const Case cases[] = {
      {R"({"success": false, "msg": "任务不存在", "message": "other"})", "任务不存在"},
      {R"({"success": false, "message": "无权限"})", "无权限"},
      {R"({"success": false})", "检索失败"},
      {R"({"success": false, "msg": ""})", ""},
      {R"({"success": false, "msg": null, "message": "备用"})", "备用"},
      {R"({"success": false, "msg": 403})", "403"},
      {R"({"success": "false", "msg": "x"})", nullptr},
      {R"({"success": 0})", nullptr},
      {R"({"success": true})", nullptr},
      {R"({})", nullptr},
  };
  for (const Case& c : cases) {
    if (c.failure == nullptr) {
      EXPECT_NO_THROW(throwIfBusinessError(readerJson(c.reply))) << c.reply;
      continue;
    }
    try {
      throwIfBusinessError(readerJson(c.reply));
      // Reached when nothing was thrown; it records the failure and lets the remaining rows run.
      ADD_FAILURE() << "no failure for " << c.reply;
    } catch (const ResultCardDetailError& error) {
      EXPECT_EQ(error.message(), QString::fromUtf8(c.failure)) << c.reply;
    }
  }
}

}  // namespace
}  // namespace dorvane
