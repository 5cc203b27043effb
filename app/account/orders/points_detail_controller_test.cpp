// The points detail against the stand-in backend and a scripted engine: tabs, session names, paging and failures.
#include "account/orders/points_detail_controller.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include "account/orders/order_dialogs.h"
#include "account/orders/orders_test_support.h"
#include "testing/fake_engine_client.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::HeldAnswers;
using testing::OrdersStandin;
using testing::waitUntil;

const QString kPointsFlowPath = QStringLiteral("/points/flow");

BorvikSessionInfo namedSession(const char* id, const char* name) {
  BorvikSessionInfo info;
  info.sessionId = QString::fromUtf8(id);
  info.displayName = QString::fromUtf8(name);
  return info;
}

// Without a total the "totalCount" key is left out altogether, which makes flowTotalCount() fall
// back to the total known before the load.
Json flowAnswer(const Json& records, std::optional<int> total) {
  Json data = {{"flowList", records}};
  if (total) data["totalCount"] = *total;
  return {{"code", "10000"}, {"data", data}};
}

class PointsDetailControllerTest : public ::testing::Test {
 protected:
  OrdersStandin standin;
  testing::FakeEngineClient engine;
  // Built from the two members above, so it must stay declared after them.
  OrderDialogs::Ports ports = OrderDialogs::portsOf(standin.payment(), engine);

  // Returns once the first load has settled, whether it succeeded or failed. Answers and failures
  // must therefore be set up before this is called.
  std::unique_ptr<PointsDetailController> opened() {
    auto controller = std::make_unique<PointsDetailController>(ports.points);
    controller->start();
    waitForPage(*controller);
    return controller;
  }
  static void waitForPage(PointsDetailController& controller) {
    // A load raises its flag before the call that starts it returns, so waiting right after
    // start(), a tab change or a scroll cannot pass too early. When nothing was started, this
    // returns at once.
    EXPECT_TRUE(waitUntil([&] { return !controller.paging().loading && !controller.paging().loadingMore; }));
  }
  static QStringList titles(PointsDetailController& controller) {
    QStringList titles;
    for (int row = 0; row < controller.loadedCount(); ++row) {
      titles.append(controller.records()->at(row).value(QStringLiteral("title")).toString());
    }
    return titles;
  }
  void respondSessions(QList<BorvikSessionInfo> sessions) {
    engine.respond(QStringLiteral("sessionList"), QVariant::fromValue(std::move(sessions)));
  }
};

TEST_F(PointsDetailControllerTest, ChatSpendingsAreNamedAfterTheirSessionsOnEachTab) {
  standin.seedPointsFlow(Json::array({
      {{"changeType", "CONSUME"}, {"changePoints", -3}, {"sessionKey", "s1"}, {"remark", "对话消耗"}},
      {{"changeType", "EARN"}, {"changePoints", 5}, {"sessionKey", "s1"}, {"remark", "邀请奖励"}},
      {{"changeType", "CONSUME"}, {"changePoints", -1}, {"sessionKey", "gone"}},
  }));
  respondSessions({namedSession("s1", "合同审查"), namedSession("s2", "劳动争议")});
  const auto controller = opened();
  // Each title takes another path: "s1" is a known session, the earning shows its remark although
  // it has the same session key, and "gone" has neither a known name nor a remark, so the text of
  // its change type is used.
  EXPECT_EQ(titles(*controller), QStringList({"合同审查", "邀请奖励", "积分消耗"}));
  EXPECT_EQ(controller->records()->at(1).value("points"), QStringLiteral("+5"));
  EXPECT_EQ(controller->footerText(), QStringLiteral("已加载全部 3 条"));

  QSignalSpy tabs(controller.get(), &PointsDetailController::tabIndexChanged);
  controller->selectTab(1);
  // The body goes back to loading as soon as the tab changes, before the new answer has arrived.
  EXPECT_EQ(controller->body(), QStringLiteral("loading"));
  waitForPage(*controller);
  EXPECT_EQ(titles(*controller), QStringList({"合同审查", "积分消耗"}));
  controller->selectTab(2);
  waitForPage(*controller);
  EXPECT_EQ(titles(*controller), QStringList({"邀请奖励"}));
  controller->selectTab(2);
  EXPECT_EQ(tabs.count(), 2) << "the selected tab does nothing";

  // Three requests for four selections counting the opening one: the second tap on the earnings
  // tab sent nothing. Every tab starts again at page 1.
  Json bodies = standin.requestBodies(kPointsFlowPath);
  EXPECT_EQ(bodies.dump(), R"([{"changeType":"","pageNum":1,"pageSize":10},)"
                           R"({"changeType":"CONSUME","pageNum":1,"pageSize":10},)"
                           R"({"changeType":"EARN","pageNum":1,"pageSize":10}])");
  EXPECT_EQ(engine.callsOf(QStringLiteral("sessionList")).size(), 1) << "the names are kept once found";
}

TEST_F(PointsDetailControllerTest, WithoutSessionsTheListIsAskedForOnEveryResetLoad) {
  const auto controller = opened();
  EXPECT_EQ(controller->body(), QStringLiteral("empty"));
  controller->selectTab(1);
  waitForPage(*controller);
  controller->retry();  // not offered without an error; a reload all the same
  waitForPage(*controller);
  // Opening, the tab change and the retry each begin a reset while no names are kept, so each asks
  // for the sessions: three calls.
  EXPECT_EQ(engine.callsOf(QStringLiteral("sessionList")).size(), 3);

  respondSessions({namedSession("s1", "合同审查")});
  controller->selectTab(0);
  waitForPage(*controller);
  // The load of tab 0 made the fourth call and kept the name of "s1". This reset finds names and
  // asks for none, so the count stays at 4.
  controller->selectTab(2);
  waitForPage(*controller);
  EXPECT_EQ(engine.callsOf(QStringLiteral("sessionList")).size(), 4);
}

TEST_F(PointsDetailControllerTest, AFailedSessionListFailsTheLoad) {
  standin.seedPointsFlow(Json::array({{{"changeType", "EARN"}, {"changePoints", 5}}}));
  // The flow answer itself is fine here. The session failure is thrown in fetchPage() before any
  // record is turned into a row, so it fails the whole page.
  engine.fail(QStringLiteral("sessionList"), QStringLiteral("Borvik not initialized. Call BorvikClient.initialize() first"));
  const auto controller = opened();
  EXPECT_EQ(controller->body(), QStringLiteral("error"));
  EXPECT_EQ(controller->error(), QStringLiteral("Borvik not initialized. Call BorvikClient.initialize() first"));
  // No names were kept by the failed load, so the retry asks for the sessions again and this time
  // gets through.
  controller->retry();
  waitForPage(*controller);
  EXPECT_EQ(controller->body(), QStringLiteral("listed"));
}

TEST_F(PointsDetailControllerTest, APassedThroughEnvelopeIsAFailure) {
  // The request itself succeeds and only the envelope's code reports the problem.
  // Request::successData() turns that into a failure whose text is the envelope's "msg".
  standin.overrideAnswer(kPointsFlowPath, {{"code", "50006"}, {"msg", "积分服务暂不可用"}}, 200, 1);
  const auto controller = opened();
  EXPECT_EQ(controller->body(), QStringLiteral("error"));
  EXPECT_EQ(controller->error(), QStringLiteral("积分服务暂不可用"));
}

TEST_F(PointsDetailControllerTest, PagesFollowTheScrollAndATabWithoutATotalKeepsThePreviousOne) {
  Json records = Json::array();
  for (int i = 1; i <= 25; ++i) records.push_back({{"changeType", "CONSUME"}, {"changePoints", -i}, {"remark", "第" + std::to_string(i) + "次"}});
  standin.seedPointsFlow(records);
  const auto controller = opened();
  EXPECT_EQ(controller->loadedCount(), 10);
  // 100 pixels is within the limit of 120, so each of the two scrolls loads a page: 10, then 20,
  // then all 25 records.
  controller->onScrolled(100);
  waitForPage(*controller);
  controller->onScrolled(100);
  waitForPage(*controller);
  EXPECT_EQ(controller->loadedCount(), 25);
  EXPECT_EQ(controller->footerText(), QStringLiteral("已加载全部 25 条"));
  EXPECT_EQ(standin.pagesAsked(kPointsFlowPath), std::vector<int>({1, 2, 3}));

  // The earnings tab's answer has no total: 25 is kept, so the end asks for a page that brings nothing new.
  standin.overrideAnswer(kPointsFlowPath, flowAnswer(Json::array({{{"changeType", "EARN"}, {"changePoints", 1}}}), {}), 200, 2);
  controller->selectTab(2);
  waitForPage(*controller);
  EXPECT_EQ(controller->loadedCount(), 1);
  // The load read 25 from the paging state before it asked, and the answer without a total gave
  // that number back. With 1 row of 25 the list still expects more, so the scroll below asks for
  // page 2.
  EXPECT_EQ(controller->paging().totalCount, 25);
  controller->onScrolled(0);
  waitForPage(*controller);
  // The first three pages belong to the tab of all records, the last two to the earnings tab.
  EXPECT_EQ(standin.pagesAsked(kPointsFlowPath), std::vector<int>({1, 2, 3, 1, 2}));
}

TEST_F(PointsDetailControllerTest, AnAnswerForATabNoLongerSelectedIsDropped) {
  HeldAnswers<Json> answers;
  QStringList asked;
  PointsDetailController controller(
      {.fetchFlow = [&](QString changeType, qint64) {
         asked.append(changeType);
         return answers.next();
       },
       .listSessions = [this] { return engine.sessionList(); }});
  controller.start();
  controller.selectTab(1);
  // Changing the tab does not cancel the first request. Both wait now, the one for all records at
  // index 0 and the one for consumption at index 1.
  ASSERT_EQ(answers.waiting(), 2u);
  EXPECT_EQ(asked, QStringList({"", "CONSUME"}));

  // The later request is answered first and fills the list. The older answer then arrives with two
  // rows and a total of 2, so letting it through would change both the titles and the total.
  answers.giveAt(1, flowAnswer(Json::array({{{"remark", "消耗的"}}}), 1));
  EXPECT_TRUE(waitUntil([&] { return !controller.paging().loading; }));
  answers.give(flowAnswer(Json::array({{{"remark", "全部的"}}, {{"remark", "全部的"}}}), 2));
  // A dropped answer changes nothing that could be waited for, so pending events are run to let it
  // arrive before the checks.
  testing::processEvents();
  EXPECT_EQ(titles(controller), QStringList({"消耗的"}));
  EXPECT_EQ(controller.tabIndex(), 1);
  EXPECT_EQ(controller.paging().totalCount, 1);

  // A failure of a replaced load is dropped as well.
  controller.selectTab(2);
  controller.selectTab(0);
  // Goes to the oldest waiting request, that of tab 2, which the change to tab 0 has replaced. The
  // next answer is the one for tab 0.
  answers.give(Json{{"code", "50005"}, {"msg", "迟到的失败"}});
  answers.give(flowAnswer(Json::array({{{"remark", "又一次全部"}}}), 1));
  EXPECT_TRUE(waitUntil([&] { return !controller.paging().loading; }));
  EXPECT_EQ(controller.body(), QStringLiteral("listed"));
  EXPECT_EQ(titles(controller), QStringList({"又一次全部"}));
}

TEST_F(PointsDetailControllerTest, AnAnswerAfterClosingIsDropped) {
  HeldAnswers<Json> answers;
  // Held by a QPointer and not by a smart pointer that owns it, because a closed controller
  // deletes itself and must not be deleted a second time.
  QPointer<PointsDetailController> controller = new PointsDetailController(
      {.fetchFlow = [&](QString, qint64) { return answers.next(); },
       .listSessions = [this] { return engine.sessionList(); }});
  controller->start();
  controller->close();
  answers.give(flowAnswer(Json::array({{{"remark", "a"}}}), 1));
  // The deletion waits for the event loop, so the controller still exists when the answer comes.
  // The empty list thus shows that closing drops the answer, not that its receiver was gone.
  ASSERT_FALSE(controller.isNull());
  EXPECT_EQ(controller->loadedCount(), 0);
  EXPECT_TRUE(waitUntil([&] { return controller.isNull(); }));
}

}  // namespace
}  // namespace dorvane
