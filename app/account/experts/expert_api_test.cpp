// The expert list and the summon against the stand-in backend: the records the client keeps, the failure
// envelopes the request client lets through, and a summon that never fails its caller.
#include "account/experts/expert_api.h"

#include <gtest/gtest.h>

#include "account/experts/expert_test_world.h"
#include "backend/request_exception.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::ExpertWorld;
using testing::runTask;

// Cuts the experts down to their ids, so one comparison checks both which records were kept and
// their order.
QStringList idsOf(const QList<Expert>& experts) {
  QStringList ids;
  for (const Expert& expert : experts) ids << expert.id;
  return ids;
}

TEST(ExpertApiTest, TheListKeepsTheBackendsOrderAndDropsRecordsWithoutAnId) {
  ExpertWorld w;
  // Of the five entries two go: the record with only a name and the bare string. The numeric id 42
  // stays and is read as the text "42", so three experts remain.
  w.seed({{"experts",
           {{{"expertId", "b"}, {"expertName", "乙"}, {"roleFileUrl", "{base}/experts/files/b.md"}},
            {{"expertName", "无编号"}},
            "not a record",
            {{"expertId", 42}, {"tags", "甲，乙"}},
            {{"expertId", "a"}, {"usedCount", 3.7}}}}});
  const QList<Expert> experts = runTask(w.api.fetchExpertList()).value();
  EXPECT_EQ(idsOf(experts), (QStringList{"b", "42", "a"}));
  EXPECT_EQ(experts[0].roleFileUrl, w.base() + QStringLiteral("/experts/files/b.md"));
  EXPECT_EQ(experts[1].tags, (QStringList{"甲", "乙"}));
  // A fractional count is cut, not rounded: 3.7 gives 3.
  EXPECT_EQ(experts[2].usedCount, 3);
  // One request was made, and its body is an empty object.
  EXPECT_EQ(w.standin.requestBodies(QString::fromLatin1(ExpertApi::kListPath)), Json::array({Json::object()}));
}

TEST(ExpertApiTest, AListAnswerWithoutAListIsEmpty) {
  ExpertWorld w;
  // This answer passes as a success although `data` holds no list, so the result is an empty list
  // and not an error.
  w.standin.overrideAnswer(QString::fromLatin1(ExpertApi::kListPath), Json{{"code", "10000"}, {"data", {{"x", 1}}}});
  EXPECT_TRUE(runTask(w.api.fetchExpertList()).value().isEmpty());
}

TEST(ExpertApiTest, FailureEnvelopesFailTheListWithTheBackendsMessage) {
  struct Case {
    Json envelope;
    int status;
    const char* expected;
  };
  // All four answers carry HTTP status 200, so the failure can only be told from the envelope. The
  // second has no message and gets the fallback text; the third has its text under "message"
  // instead of "msg".
  const Case cases[] = {
      {{{"code", "50005"}, {"msg", "专家列表暂不可用"}}, 200, "专家列表暂不可用"},
      {{{"code", "50007"}}, 200, "请求失败"},
      {{{"code", "403"}, {"message", "登录已过期"}}, 200, "登录已过期"},
      {{{"code", "40004"}, {"msg", "没有权限"}}, 200, "没有权限"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.envelope.dump());
    ExpertWorld w;
    w.standin.overrideAnswer(QString::fromLatin1(ExpertApi::kListPath), c.envelope, c.status);
    const auto listed = runTask(w.api.fetchExpertList());
    ASSERT_TRUE(listed.failed());
    try {
      // The result holds the error as an exception pointer. Rethrowing it lets the type be
      // checked, so an error of another kind fails the test even if its text matches.
      std::rethrow_exception(listed.error);
    } catch (const RequestException& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8(c.expected));
    } catch (...) {
      ADD_FAILURE() << "not a business failure: " << listed.errorText();
    }
  }
}

TEST(ExpertApiTest, ATransportFailureOfTheListPassesOn) {
  ExpertWorld w;
  w.standin.overrideAnswer(QString::fromLatin1(ExpertApi::kListPath), Json{{"error", "down"}}, 503);
  const auto listed = runTask(w.api.fetchExpertList());
  ASSERT_TRUE(listed.failed());
  EXPECT_NE(listed.errorText().find("503"), std::string::npos) << listed.errorText();
}

TEST(ExpertApiTest, SummonCountsAUseAndNeverFails) {
  ExpertWorld w;
  w.seed({{"experts", {{{"expertId", "e1"}, {"usedCount", 5}}}}});
  ASSERT_FALSE(runTask(w.api.summon(QStringLiteral("  e1 "))).failed());
  EXPECT_EQ(w.standin.requestBodies(QString::fromLatin1(ExpertApi::kSummonPath)), Json::array({Json{{"expertId", "e1"}}}));
  EXPECT_EQ(w.standin.state().experts.List()["summons"]["e1"], 1);
  // The list is fetched again to see the count: the seeded 5 plus this one summon is 6.
  EXPECT_EQ(runTask(w.api.fetchExpertList()).value()[0].usedCount, 6);

  // Without clearing, the summon of "e1" above would still be recorded and the check for the blank
  // id would fail.
  w.standin.clearRequests();
  EXPECT_FALSE(runTask(w.api.summon(QStringLiteral("   "))).failed());
  EXPECT_TRUE(w.standin.requests(QString::fromLatin1(ExpertApi::kSummonPath)).empty()) << "a blank id sends nothing";
  EXPECT_FALSE(runTask(w.api.summon(QStringLiteral("unknown"))).failed()) << "a failure envelope is swallowed";
  w.standin.overrideAnswer(QString::fromLatin1(ExpertApi::kSummonPath), Json{{"error", "down"}}, 500);
  EXPECT_FALSE(runTask(w.api.summon(QStringLiteral("e1"))).failed()) << "a server error is swallowed";
  w.standin.expireLogins();
  EXPECT_FALSE(runTask(w.api.summon(QStringLiteral("e1"))).failed()) << "an expired login is swallowed";
}

TEST(ExpertApiTest, ABlankRoleAddressIsRefusedWithoutARequest) {
  ExpertWorld w;
  const auto downloaded = runTask(w.api.downloadRoleMarkdown(QStringLiteral("  ")));
  ASSERT_TRUE(downloaded.failed());
  EXPECT_EQ(downloaded.errorText(), "角色文件地址为空");
  // A blank address is not taken for a storage key either: the proxy gets no request.
  EXPECT_TRUE(w.received(ExpertWorld::kProxyPath).empty());
}

}  // namespace
}  // namespace dorvane
