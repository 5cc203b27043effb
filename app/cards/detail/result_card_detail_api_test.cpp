// The six detail requests against the stand-in backend over HTTP, with plain and with encrypted bodies.
#include "cards/detail/result_card_detail_api.h"

#include <gtest/gtest.h>

#include "backend/encrypted_paths.h"
#include "backend/http_call_error.h"
#include "backend/request_exception.h"
#include "testing/detail_standin.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::DetailStandin;
using testing::runTask;

// Runs every TEST_P below against a backend of its own, once for each wire form, so no script or
// recorded request carries over from one test to the next.
class ResultCardDetailApiTest : public ::testing::TestWithParam<DetailStandin::Wire> {
 protected:
  DetailStandin standin{GetParam()};
  // Bound to an object obtained from standin, so it must stay declared after it: members are
  // initialised in declaration order.
  Request& request = standin.request();
};

INSTANTIATE_TEST_SUITE_P(Wire, ResultCardDetailApiTest,
                         ::testing::Values(DetailStandin::Wire::plain, DetailStandin::Wire::encrypted),
                         [](const auto& info) {
                           // The returned text becomes the suffix of the test name, which
                           // googletest limits to letters, digits and underscores.
                           return std::string(info.param == DetailStandin::Wire::plain ? "Plain" : "Encrypted");
                         });

// Guards the link between the path constants and the encrypted path list: renaming a path in one
// place alone makes this fail.
TEST(ResultCardDetailPathsTest, AllSixTravelEncryptedInProduction) {
  for (const char* path : {ResultCardDetailApi::kCaseSearchPath, ResultCardDetailApi::kCaseDetailPath,
                           ResultCardDetailApi::kSimilarCasesPath, ResultCardDetailApi::kProvisionSearchPath,
                           ResultCardDetailApi::kLegalContentPath, ResultCardDetailApi::kFactHoverPath}) {
    // The string_view makes the search compare characters; two plain char pointers would be
    // compared by address.
    EXPECT_NE(std::find(kEncryptedApiPaths.begin(), kEncryptedApiPaths.end(), std::string_view(path)),
              kEncryptedApiPaths.end())
        << path;
  }
}

TEST_P(ResultCardDetailApiTest, CasePagesSendTheirBodyInOrderAndReadTheSamples) {
  // Three choices in two categories. The two 案由 values are not adjacent, yet they must end up in
  // one condition, placed where the category first appeared.
  const FilterConditions conditions = buildFilterConditions({"案由__劳动争议", "审理程序__一审", "案由__民间借贷纠纷"});
  const auto page = runTask(ResultCardDetailApi::fetchCases(request, conditions, QStringLiteral("task-1"), 1));
  ASSERT_FALSE(page.failed()) << page.errorText();
  EXPECT_EQ(page.value().status, LargeModelTaskStatus::succeeded);
  // Two values of one category widen, a second category narrows: fewer than the 17 cases of both causes.
  EXPECT_GT(page.value().total, 0);
  EXPECT_LT(page.value().total, 17);
  // With a page size of 10, page 1 is the last page exactly when the total is 10 or less.
  EXPECT_EQ(page.value().isEnd, page.value().total <= 10);
  EXPECT_EQ(page.value().items.size(), std::min<qint64>(10, page.value().total));
  // One filter category for each of the two categories in the samples' answer, read from the
  // "filter" object.
  EXPECT_EQ(page.value().filter.size(), 2);

  const Json sent = standin.requests(QString::fromLatin1(ResultCardDetailApi::kCaseSearchPath));
  ASSERT_EQ(sent.size(), 1u);
  // The timeStamp is not set by fetchCases, so it is added on the way out; the exact body compared
  // below does not show it.
  EXPECT_TRUE(sent[0]["body"].contains("timeStamp"));
  EXPECT_EQ(sent[0]["encrypted"], GetParam() == DetailStandin::Wire::encrypted);
  // Compares the serialised text, so key order counts as well as content: the order of the
  // assignments in fetchCases is part of what is checked.
  EXPECT_EQ(standin.requestBodies(QString::fromLatin1(ResultCardDetailApi::kCaseSearchPath))[0].dump(),
            R"({"fetch_id":"task-1","page_num":1,"page_size":10,"conditions":[{"案由":["劳动争议","民间借贷纠纷"]},{"审理程序":["一审"]}]})");
}

TEST_P(ResultCardDetailApiTest, ProvisionPagesSendCamelCaseBodies) {
  // Page 2 of 12 provisions holds the remaining 12 - 10 = 2 items. The empty conditions must be
  // sent as an empty array, not left out or sent as null.
  const auto page = runTask(ResultCardDetailApi::fetchProvisions(request, {}, 2, QStringLiteral("law-task")));
  ASSERT_FALSE(page.failed()) << page.errorText();
  EXPECT_EQ(page.value().status, LargeModelTaskStatus::succeeded);
  EXPECT_EQ(page.value().total, 12);
  EXPECT_EQ(page.value().items.size(), 2);
  EXPECT_EQ(standin.requestBodies(QString::fromLatin1(ResultCardDetailApi::kProvisionSearchPath))[0].dump(),
            R"({"taskId":"law-task","pageNum":2,"pageSize":10,"conditions":[]})");
}

TEST_P(ResultCardDetailApiTest, StatusesTotalsAndEndFlagsAsTheTaskSendsThem) {
  // Feeds loosely typed values on purpose: a status with a leading blank in lower case, a total
  // sent as text, an end flag sent as text, and key words mixing padded, empty, null and numeric
  // entries.
  standin.script({{"kind", "caseSearch"},
                  {"id", "t"},
                  {"statuses", {" running", "SUCCEEDED"}},
                  {"total", "25"},
                  {"isEnd", "true"},
                  {"items", {{{"case_id", "a"}, {"key_words", {" 借款 ", "", nullptr, 7}}}}}});
  // The two scripted statuses are used up in order, one for each request, so the same call first
  // sees a running task and then a finished one.
  const auto running = runTask(ResultCardDetailApi::fetchCases(request, {}, QStringLiteral("t"), 1));
  EXPECT_EQ(running.value().status, LargeModelTaskStatus::running);
  EXPECT_TRUE(running.value().items.isEmpty());
  const auto done = runTask(ResultCardDetailApi::fetchCases(request, {}, QStringLiteral("t"), 1));
  EXPECT_EQ(done.value().status, LargeModelTaskStatus::succeeded);
  // The text "25" is parsed as a number, but the text "true" is not a JSON boolean, so isEnd stays
  // false.
  EXPECT_EQ(done.value().total, 25);
  EXPECT_FALSE(done.value().isEnd);
  ASSERT_EQ(done.value().items.size(), 1);
  // Of the four scripted key words, two remain: the padded one is trimmed, the empty and null ones
  // are dropped, and the number 7 becomes the text "7".
  EXPECT_EQ(done.value().items[0].keyWords, (QStringList{QStringLiteral("借款"), "7"}));
}

// Covers the three ways a refusal can word itself, then shows that the provision search and the
// hover lookup make the same check and that the case detail does not.
TEST_P(ResultCardDetailApiTest, BusinessFailuresOfTheCheckedRequests) {
  const Json noMessage = {{"code", "10000"}, {"success", false}};
  // An empty "msg" still counts as present, so the error carries an empty text and not the default
  // one.
  const Json emptyMessage = {{"code", "10000"}, {"success", false}, {"msg", ""}};
  const Json withMessage = {{"code", "10000"}, {"success", false}, {"message", "任务已过期"}};
  standin.script({{"kind", "caseSearch"}, {"id", "t"},
                  {"answers", {{{"envelope", noMessage}}, {{"envelope", emptyMessage}}, {{"envelope", withMessage}}}}});
  // The expected texts follow the order of the scripted answers, since each call consumes one
  // answer.
  for (const char* expected : {"检索失败", "", "任务已过期"}) {
    const auto page = runTask(ResultCardDetailApi::fetchCases(request, {}, QStringLiteral("t"), 1));
    ASSERT_TRUE(page.failed()) << expected;
    try {
      // The task runner stores the failure as an exception pointer; rethrowing is the way to check
      // its type as well as its text.
      std::rethrow_exception(page.error);
    } catch (const ResultCardDetailError& error) {
      EXPECT_EQ(error.message(), QString::fromUtf8(expected));
    } catch (...) {
      ADD_FAILURE() << "another error than the business failure: " << page.errorText();
    }
  }
  standin.script({{"kind", "provisionSearch"}, {"id", "p"}, {"answers", {{{"envelope", noMessage}}}}});
  EXPECT_EQ(runTask(ResultCardDetailApi::fetchProvisions(request, {}, 1, QStringLiteral("p"))).errorText(),
            "检索失败");
  standin.script({{"kind", "factHover"}, {"factName", "某法"}, {"factCnOrder", "第一条"},
                  {"answers", {{{"envelope", withMessage}}}}});
  EXPECT_EQ(runTask(ResultCardDetailApi::fetchFactContentHover(request, QStringLiteral("某法"), QStringLiteral("第一条")))
                .errorText(),
            "任务已过期");
  // The unchecked requests read what data there is.
  standin.script({{"kind", "caseDetail"}, {"id", "c"}, {"answers", {{{"envelope", withMessage}}}}});
  const auto detail = runTask(ResultCardDetailApi::fetchCaseDetail(request, QStringLiteral("c")));
  ASSERT_FALSE(detail.failed()) << detail.errorText();
  // The refused answer carries no "data", so each field keeps its empty value and the record
  // equals a default one.
  EXPECT_EQ(detail.value(), CaseDetailInfo());
}

// The post itself completes for an expired login, so the outcome depends on the request: those
// that call throwIfBusinessError fail with the backend's text, the other three read missing data
// as empty.
TEST_P(ResultCardDetailApiTest, AnExpiredLoginFailsTheCheckedRequestsAndEmptiesTheOthers) {
  standin.expireLogins();
  EXPECT_EQ(runTask(ResultCardDetailApi::fetchCases(request, {}, QStringLiteral("t"), 1)).errorText(), "登录已过期");
  EXPECT_EQ(runTask(ResultCardDetailApi::fetchProvisions(request, {}, 1, QStringLiteral("t"))).errorText(),
            "登录已过期");
  EXPECT_EQ(runTask(ResultCardDetailApi::fetchFactContentHover(request, QStringLiteral("a"), QStringLiteral("b")))
                .errorText(),
            "登录已过期");
  EXPECT_EQ(runTask(ResultCardDetailApi::fetchCaseDetail(request, QStringLiteral("c"))).value(), CaseDetailInfo());
  EXPECT_TRUE(runTask(ResultCardDetailApi::fetchSimilarCases(request, QStringLiteral("c"))).value().isEmpty());
  EXPECT_EQ(runTask(ResultCardDetailApi::fetchLegalContent(request, QStringLiteral("f"))).value(),
            LegalProvisionContent());
}

TEST_P(ResultCardDetailApiTest, DataOfTheWrongKind) {
  // Marked as successful, so the business check lets it through and the reader has to cope with
  // text where an object belongs.
  const Json notAnObject = {{"code", "10000"}, {"success", true}, {"data", "oops"}};
  standin.script({{"kind", "caseSearch"}, {"id", "t"}, {"answers", {{{"envelope", notAnObject}}}}});
  const auto page = runTask(ResultCardDetailApi::fetchCases(request, {}, QStringLiteral("t"), 1));
  // Text in place of the object is read as an empty map, so the status is empty and maps to
  // unknown, and the total falls back to 0.
  EXPECT_EQ(page.value().status, LargeModelTaskStatus::unknown);
  EXPECT_EQ(page.value().total, 0);
  // A single object where a list is expected gives no items; it is not taken as a list of one.
  standin.script({{"kind", "similarCases"}, {"id", "c"}, {"data", {{"case_id", "x"}}}});
  EXPECT_TRUE(runTask(ResultCardDetailApi::fetchSimilarCases(request, QStringLiteral("c"))).value().isEmpty());
  standin.script({{"kind", "factHover"}, {"factName", "某法"}, {"factCnOrder", "第一条"}, {"data", nullptr}});
  const auto hover =
      runTask(ResultCardDetailApi::fetchFactContentHover(request, QStringLiteral("某法"), QStringLiteral("第一条")));
  ASSERT_FALSE(hover.failed()) << hover.errorText();
  // Null data means there is no summary, which is a completed task without a value and not an
  // error.
  EXPECT_FALSE(hover.value().has_value());
}

TEST_P(ResultCardDetailApiTest, CaseDetailSimilarCasesLawAndHover) {
  const auto detail = runTask(ResultCardDetailApi::fetchCaseDetail(request, QStringLiteral("case-2")));
  EXPECT_EQ(detail.value().caseId, QStringLiteral("case-2"));
  EXPECT_EQ(detail.value().sections.size(), 3);
  EXPECT_EQ(detail.value().sections[0].title, QStringLiteral("基本案情"));
  const auto similar = runTask(ResultCardDetailApi::fetchSimilarCases(request, QStringLiteral("case-2")));
  EXPECT_EQ(similar.value().size(), 3);
  const auto law = runTask(ResultCardDetailApi::fetchLegalContent(request, QStringLiteral("law-civil-code-contracts")));
  ASSERT_FALSE(law.failed()) << law.errorText();
  EXPECT_EQ(law.value().factName, QStringLiteral("中华人民共和国民法典"));
  ASSERT_EQ(law.value().articles.size(), 36);
  // Index 1 is the second article, which shows that the articles keep the order of the answer.
  EXPECT_EQ(law.value().articles[1].factOrder, QStringLiteral("第二条"));
  const auto hover = runTask(ResultCardDetailApi::fetchFactContentHover(request, QStringLiteral("中华人民共和国民法典"),
                                                                        QStringLiteral("第五百七十七条")));
  ASSERT_TRUE(hover.value().has_value());
  EXPECT_EQ(hover.value()->factCnOrder, QStringLiteral("第五百七十七条"));
  EXPECT_EQ(standin.requestBodies(QString::fromLatin1(ResultCardDetailApi::kFactHoverPath))[0].dump(),
            R"({"factName":"中华人民共和国民法典","factCnOrder":"第五百七十七条"})");
}

// Neither request calls throwIfBusinessError and neither scripted answer has a "success" member,
// so both errors can only come from Request::post.
TEST_P(ResultCardDetailApiTest, TransportFailuresReachTheCallerUnchanged) {
  standin.overrideAnswer(QString::fromLatin1(ResultCardDetailApi::kCaseDetailPath),
                         {{"code", "10000"}, {"msg", "服务内部错误"}}, 500, 1);
  const auto detail = runTask(ResultCardDetailApi::fetchCaseDetail(request, QStringLiteral("c")));
  ASSERT_TRUE(detail.failed());
  EXPECT_THROW(std::rethrow_exception(detail.error), HttpCallError);
  // The status is 200 this time, so the code in the body is what makes the post fail; the
  // exception type differs from the one for status 500.
  standin.overrideAnswer(QString::fromLatin1(ResultCardDetailApi::kLegalContentPath),
                         {{"code", "50001"}, {"msg", "法条服务维护中"}}, 200, 1);
  const auto law = runTask(ResultCardDetailApi::fetchLegalContent(request, QStringLiteral("f")));
  ASSERT_TRUE(law.failed());
  EXPECT_THROW(std::rethrow_exception(law.error), RequestException);
  EXPECT_EQ(law.errorText(), "法条服务维护中");
}

TEST(ResultCardDetailArrivalTest, RequestsAreStampedWithTheVirtualTime) {
  DetailStandin standin;
  runTask(ResultCardDetailApi::fetchCaseDetail(standin.request(), QStringLiteral("a")));
  standin.clock().advance(std::chrono::milliseconds(1500));
  runTask(ResultCardDetailApi::fetchCaseDetail(standin.request(), QStringLiteral("b")));
  const Json sent = standin.requests(QString::fromLatin1(ResultCardDetailApi::kCaseDetailPath));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["receivedAtMs"].get<int64_t>() - sent[0]["receivedAtMs"].get<int64_t>(), 1500);
}

}  // namespace
}  // namespace dorvane
