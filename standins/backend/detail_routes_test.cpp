/*
 * Checks the detail paths as a logged-in caller sees them: the built-in samples with their paging
 * and filters, answers scripted through the test endpoint, the encrypted form and the refusal
 * without a login. The fixture logs in once per test and Ask sends that token. Scripted statuses
 * and answers are used up one per request, so the order and number of calls within a test matter.
 * The last test checks the Chinese numerals directly, without the fixture.
 */
#include <gtest/gtest.h>

#include "detail_scripts.h"
#include "json_text.h"
#include "standin_fixture.h"

namespace dorvane::standin::testing {
namespace {

constexpr char kDetailPhone[] = "13700137000";
constexpr char kCaseSearch[] = "/lawCaseSearch/caseContentSearch";
constexpr char kProvisionSearch[] = "/legalSearch/queryLegalSearchResult";

class DetailRoutesTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    // The token makes each Ask a logged-in request; without one the same paths answer 403.
    token_ = LogIn(kDetailPhone);
  }
  Answer Ask(const std::string& path, nlohmann::json body, bool production = false) const {
    return Call(path, std::move(body), production, token_);
  }
  Answer CasePage(const std::string& id, int page, nlohmann::json conditions = nlohmann::json::array()) const {
    return Ask(kCaseSearch, {{"fetch_id", id}, {"page_num", page}, {"page_size", 10}, {"conditions", conditions}});
  }
  // A failed ASSERT here leaves only this helper, not the test that called it, which goes on and
  // fails at its own checks.
  void Script(const nlohmann::json& description) {
    auto result = TestPost("detail", description);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
  }

  std::string token_;
};

// The 25 samples at 10 per page give 10, 10 and 5 items. A page past the end is an empty list with
// the end flag set, not an error.
TEST_F(DetailRoutesTest, TheSampleCaseTaskAnswersThreePagesWithFilters) {
  struct Case {
    int page;
    size_t items;
    bool is_end;
  };
  for (const Case& c : {Case{1, 10, false}, Case{2, 10, false}, Case{3, 5, true}, Case{4, 0, true}}) {
    const Answer answer = CasePage("any-task", c.page);
    ASSERT_EQ(answer.status, 200) << answer.raw;
    const nlohmann::json& data = answer.json["data"];
    EXPECT_EQ(data["status"], "SUCCEEDED");
    EXPECT_EQ(data["total_num"], 25);
    EXPECT_EQ(data["is_end"], c.is_end) << c.page;
    ASSERT_EQ(data["data"].size(), c.items) << c.page;
    // The "_facets" entry only serves the filtering and must not reach the caller.
    for (const nlohmann::json& item : data["data"]) EXPECT_FALSE(item.contains("_facets")) << item.dump();
    EXPECT_TRUE(data["filter"]["案由"].is_object());
    EXPECT_TRUE(data["filter"]["审理程序"].is_object());
  }
  // Page 2 starts at index 10, and the ids count from 1.
  EXPECT_EQ(CasePage("any-task", 2).json["data"]["data"][0]["case_id"], "case-11");
}

TEST_F(DetailRoutesTest, ConditionsNarrowTheSampleCases) {
  const Answer one = CasePage("t", 1, nlohmann::json::parse(R"([{"案由": ["劳动争议"]}])"));
  // The causes repeat every three samples, and 劳动争议 falls on indexes 2, 5 and so on up to 23,
  // which makes 8.
  EXPECT_EQ(one.json["data"]["total_num"], 8);
  for (const nlohmann::json& item : one.json["data"]["data"]) {
    EXPECT_NE(item["case_name"].get<std::string>().find("劳动争议"), std::string::npos);
  }
  // Values of one category widen, categories narrow.
  const Answer two = CasePage("t", 1, nlohmann::json::parse(R"([{"案由": ["劳动争议", "民间借贷纠纷"]}])"));
  // 民间借贷纠纷 falls on indexes 0 to 24 in steps of three, which is 9, so both causes together give
  // 17.
  EXPECT_EQ(two.json["data"]["total_num"], 17);
  // Of the 8 cases only indexes 5, 11, 17 and 23 are also 二审, so 4 should remain.
  const Answer both = CasePage("t", 1, nlohmann::json::parse(R"([{"案由": ["劳动争议"]}, {"审理程序": ["二审"]}])"));
  EXPECT_LT(both.json["data"]["total_num"].get<int>(), 8);
  EXPECT_GT(both.json["data"]["total_num"].get<int>(), 0);
}

TEST_F(DetailRoutesTest, StatusSequencesRunPerTaskAndTheLastStays) {
  Script({{"kind", "caseSearch"},
          {"id", "slow"},
          {"statuses", {"RUNNING", "running ", "SUCCEEDED"}},
          {"items", {{{"case_id", "a"}}}}});
  std::vector<std::string> seen;
  // One request more than there are statuses, to show that the last one repeats. The blank in
  // "running " must come back untrimmed.
  for (int i = 0; i < 4; ++i) {
    const nlohmann::json data = CasePage("slow", 1).json["data"];
    seen.push_back(data["status"]);
    // A running task has no results yet.
    if (seen.back() != "SUCCEEDED") {
      EXPECT_TRUE(data["data"].empty());
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"RUNNING", "running ", "SUCCEEDED", "SUCCEEDED"}));
  // Another task is not moved on by these requests.
  EXPECT_EQ(CasePage("other", 1).json["data"]["status"], "SUCCEEDED");
}

// The scripted strings "25" and "true" must stay strings and replace the computed values, even
// though the item list is empty.
TEST_F(DetailRoutesTest, TotalAndEndFlagGoOutAsScripted) {
  Script({{"kind", "caseSearch"}, {"id", "forms"}, {"total", "25"}, {"isEnd", "true"}, {"items", nlohmann::json::array()}});
  const nlohmann::json data = CasePage("forms", 1).json["data"];
  EXPECT_EQ(data["total_num"], "25");
  EXPECT_EQ(data["is_end"], "true");
}

// Each request uses up one of the four scripted answers; the fifth finds none left and gets the
// task's normal result.
TEST_F(DetailRoutesTest, ScriptedAnswersComeFirstThenTheTaskAgain) {
  Script({{"kind", "caseSearch"},
          {"id", "failing"},
          {"answers",
           {{{"envelope", {{"code", "10000"}, {"success", false}}}},
            {{"envelope", {{"code", "10000"}, {"success", false}, {"msg", "任务不存在"}}}},
            {{"envelope", {{"code", "10000"}, {"success", true}, {"data", "not an object"}}}},
            {{"httpStatus", 403}}}}});
  // The missing message must stay missing and not be filled with a default text.
  EXPECT_FALSE(CasePage("failing", 1).json.contains("msg"));
  EXPECT_EQ(CasePage("failing", 1).json["msg"], "任务不存在");
  EXPECT_EQ(CasePage("failing", 1).json["data"], "not an object");
  // The script gives only the status 403, yet the body still carries the message for an expired
  // login.
  const Answer expired = CasePage("failing", 1);
  EXPECT_EQ(expired.status, 403);
  EXPECT_EQ(expired.json["msg"], "登录已过期");
  EXPECT_EQ(CasePage("failing", 1).json["data"]["status"], "SUCCEEDED");
}

// Of 12 provisions, page 2 at 10 per page holds the last 2. This path uses "totalNum" and must not
// carry the case search's field names.
TEST_F(DetailRoutesTest, ProvisionPagesUseCamelCaseAndHaveNoEndFlag) {
  const nlohmann::json data =
      Ask(kProvisionSearch, {{"taskId", "law-task"}, {"pageNum", 2}, {"pageSize", 10}, {"conditions", nlohmann::json::array()}})
          .json["data"];
  EXPECT_EQ(data["totalNum"], 12);
  EXPECT_FALSE(data.contains("total_num"));
  EXPECT_FALSE(data.contains("is_end"));
  EXPECT_EQ(data["data"].size(), 2u);
  EXPECT_TRUE(data["filter"]["效力级别"].is_object());
}

TEST_F(DetailRoutesTest, TheFourRecordPathsAnswerSamplesAndScripts) {
  const nlohmann::json detail = Ask("/lawCaseSearch/caseDetailSearch", {{"case_id", "case-3"}}).json["data"];
  EXPECT_EQ(detail["case_id"], "case-3");
  EXPECT_EQ(detail["detail"].size(), 3u);
  const nlohmann::json similar = Ask("/lawCaseSearch/caseSimilarRecommendation", {{"case_id", "case-1"}}).json["data"];
  ASSERT_EQ(similar.size(), 3u);
  // A case is not listed as similar to itself, so the first entry for case-1 is another one.
  EXPECT_NE(similar[0]["case_id"], "case-1");
  const nlohmann::json law = Ask("/legalSearch/getAllLegalContent", {{"factId", "law-civil-code-contracts"}}).json["data"];
  EXPECT_EQ(law["data"].size(), 36u);
  // The articles count from 1, so index 35 holds number 36.
  EXPECT_EQ(law["data"][35]["factOrder"], "第三十六条");
  const nlohmann::json hover =
      Ask("/legalSearch/factContentHoverSearch", {{"factName", "中华人民共和国民法典"}, {"factCnOrder", "第五百七十七条"}})
          .json["data"];
  EXPECT_EQ(hover["factCnOrder"], "第五百七十七条");

  // Scripted data replaces the sample and goes out in whatever form it has: here an object where
  // the sample is a list, and below a null.
  Script({{"kind", "similarCases"}, {"id", "case-1"}, {"data", {{"case_id", "x"}}}});
  EXPECT_TRUE(Ask("/lawCaseSearch/caseSimilarRecommendation", {{"case_id", "case-1"}}).json["data"].is_object());
  // A hover script is matched by law name and article number together, not by an id.
  Script({{"kind", "factHover"}, {"factName", "某法"}, {"factCnOrder", "第一条"}, {"data", nullptr}});
  EXPECT_TRUE(Ask("/legalSearch/factContentHoverSearch", {{"factName", "某法"}, {"factCnOrder", "第一条"}})
                  .json["data"]
                  .is_null());
}

TEST_F(DetailRoutesTest, EncryptedOnAProductionHostAndRecordedWithArrivalTimes) {
  const Answer answer = Ask(kCaseSearch, {{"fetch_id", "enc"}, {"page_num", 1}, {"page_size", 10}}, true);
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.content_type.rfind("text/plain", 0), 0u) << answer.content_type;
  EXPECT_EQ(answer.json["data"]["total_num"], 25);
  // The hand-set clock moves only here, so the two arrival times differ by exactly 1000 ms.
  clock_->Advance(1000);
  Ask(kCaseSearch, {{"fetch_id", "enc"}, {"page_num", 2}, {"page_size", 10}}, true);
  // Requests are recorded under the path with its "/lawyer" prefix, and their bodies can be read
  // field by field although they were sent in the production form.
  const nlohmann::json records = TestGet("requests?path=/lawyer" + std::string(kCaseSearch))["requests"];
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["body"]["fetch_id"], "enc");
  EXPECT_EQ(records[1]["body"]["page_num"], 2);
  EXPECT_EQ(records[1]["receivedAtMs"].get<int64_t>() - records[0]["receivedAtMs"].get<int64_t>(), 1000);
}

TEST_F(DetailRoutesTest, WithoutALoginTheDetailPathsAnswer403) {
  // Uses Call directly, since Ask would add the token.
  const Answer answer = Call(kCaseSearch, {{"fetch_id", "t"}, {"page_num", 1}});
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.json["msg"], "登录已过期");
}

TEST_F(DetailRoutesTest, ResetReturnsToTheSamplesAndBadScriptsAreRefused) {
  Script({{"kind", "caseSearch"}, {"id", "t"}, {"statuses", {"FAILED"}}});
  EXPECT_EQ(CasePage("t", 1).json["data"]["status"], "FAILED");
  ASSERT_TRUE(TestPost("reset", nlohmann::json::object()));
  EXPECT_EQ(CasePage("t", 1).json["data"]["status"], "SUCCEEDED");
  // Three kinds of bad script: an unknown kind, items that are not a list, and an answer with
  // status 200 but no envelope.
  for (const nlohmann::json& bad : {nlohmann::json{{"kind", "nothing"}},
                                    nlohmann::json{{"kind", "caseSearch"}, {"items", "x"}},
                                    nlohmann::json{{"kind", "caseDetail"}, {"answers", {{{"httpStatus", 200}}}}}}) {
    auto result = TestPost("detail", bad);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400) << bad.dump();
  }
}

TEST(DetailSamplesTest, ChineseNumbers) {
  struct Case {
    int number;
    const char* text;
  };
  // Covers the irregular forms: 15 drops the leading 一 while 110 keeps it, and 1005 has a single 零
  // for two empty places.
  for (const Case& c : {Case{1, "一"}, Case{10, "十"}, Case{15, "十五"}, Case{20, "二十"}, Case{36, "三十六"},
                        Case{101, "一百零一"}, Case{110, "一百一十"}, Case{577, "五百七十七"}, Case{1260, "一千二百六十"},
                        Case{1005, "一千零五"}}) {
    EXPECT_EQ(detail_samples::ChineseNumber(c.number), c.text) << c.number;
  }
}

}  // namespace
}  // namespace dorvane::standin::testing
