// The order list against the stand-in backend: paging, the states of its body and footer, and its failures.
#include "account/orders/order_list_controller.h"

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

using testing::OrdersStandin;
using testing::waitUntil;

const QString kOrderListPath = QStringLiteral("/payment/order/list");

class OrderListControllerTest : public ::testing::Test {
 protected:
  OrdersStandin standin;
  testing::FakeEngineClient engine;
  // Built from the two members above, so it must stay declared after them: members are initialised
  // in declaration order.
  OrderDialogs::Ports ports = OrderDialogs::portsOf(standin.payment(), engine);

  // Returns once the first load has ended, whether listed, empty or failed, since fail() clears
  // `loading` just as succeed() does.
  std::unique_ptr<OrderListController> opened() {
    auto controller = std::make_unique<OrderListController>(ports.fetchOrders);
    controller->start();
    EXPECT_TRUE(waitUntil([&] { return !controller->paging().loading; }));
    return controller;
  }
  // Waits on both flags, so it serves a retry, which sets `loading`, as well as a further page,
  // which sets `loadingMore`.
  static void waitForPage(OrderListController& controller) {
    EXPECT_TRUE(waitUntil([&] { return !controller.paging().loading && !controller.paging().loadingMore; }));
  }
  static QString nameAt(OrderListController& controller, int row) {
    return controller.orders()->at(row).value(QStringLiteral("orderName")).toString();
  }
};

TEST_F(OrderListControllerTest, ScrollingNearTheEndLoadsThePagesOneByOne) {
  standin.seedOrders(OrdersStandin::orders(25));
  const auto controller = opened();
  EXPECT_EQ(controller->body(), QStringLiteral("listed"));
  EXPECT_EQ(controller->loadedCount(), 10);
  EXPECT_EQ(controller->totalText(), QStringLiteral("共 25 条"));
  EXPECT_EQ(controller->footerText(), QString()) << "more to come: a gap";
  EXPECT_EQ(standin.requestBodies(kOrderListPath).dump(), R"([{"pageNum":1,"pageSize":10}])");

  // The load distance is 120 and inclusive: 121 must ask for nothing, 120 must start page 2.
  controller->onScrolled(121);
  EXPECT_EQ(standin.pagesAsked(kOrderListPath), std::vector<int>({1})) << "not near the end yet";
  controller->onScrolled(120);
  EXPECT_TRUE(controller->footerLoading());
  // Page 2 is still running here, so pageToLoad() answers none even at distance 0; a second
  // request would show up in the pages asked below.
  controller->onScrolled(0);
  waitForPage(*controller);
  EXPECT_EQ(controller->loadedCount(), 20);
  // Rows count from 0, so row 10 is the first of page 2 and proves that it was appended after the
  // ten rows of page 1.
  EXPECT_EQ(nameAt(*controller, 10), QStringLiteral("订单 11"));
  EXPECT_EQ(standin.pagesAsked(kOrderListPath), std::vector<int>({1, 2})) << "one further page at a time";

  // Page 3 brings the last 5 orders. With 25 loaded of 25, hasMore turns false, the footer
  // announces the end and the scroll after it asks for nothing.
  controller->onScrolled(40);
  waitForPage(*controller);
  EXPECT_EQ(controller->loadedCount(), 25);
  EXPECT_EQ(nameAt(*controller, 24), QStringLiteral("订单 25"));
  EXPECT_EQ(controller->footerText(), QStringLiteral("已加载全部 25 条"));
  controller->onScrolled(0);
  testing::processEvents();
  EXPECT_EQ(standin.pagesAsked(kOrderListPath), std::vector<int>({1, 2, 3}));
}

// Whether more exists is decided by the total, not by how full the page is: 10 loaded of 10 ends
// the list without a request for an empty page 2.
TEST_F(OrderListControllerTest, AFullFirstPageWithItsTotalAsksForNothingMore) {
  standin.seedOrders(OrdersStandin::orders(10));
  const auto controller = opened();
  EXPECT_EQ(controller->footerText(), QStringLiteral("已加载全部 10 条"));
  controller->onScrolled(0);
  testing::processEvents();
  EXPECT_EQ(standin.pagesAsked(kOrderListPath), std::vector<int>({1}));
}

// When "data" is itself the list there is nowhere to read a total from. An unknown total means
// hasMore is false, so the three rows count as the whole list.
TEST_F(OrderListControllerTest, ABareListHasNoTotalAndIsWhole) {
  standin.overrideAnswer(kOrderListPath, {{"code", "10000"}, {"data", OrdersStandin::orders(3)}});
  const auto controller = opened();
  EXPECT_EQ(controller->loadedCount(), 3);
  EXPECT_EQ(controller->totalText(), QString());
  EXPECT_EQ(controller->footerText(), QStringLiteral("已加载全部 3 条"));
  controller->onScrolled(0);
  testing::processEvents();
  EXPECT_EQ(standin.pagesAsked(kOrderListPath).size(), 1u);
}

// An empty list, a list under another key, a text and a missing "data" all parse to no rows. They
// count as successful loads, hence "empty" and not "error".
TEST_F(OrderListControllerTest, AnswersWithoutOrdersAreEmpty) {
  const Json answers[] = {
      {{"code", "10000"}, {"data", {{"orderList", Json::array()}, {"totalCount", 0}}}},
      {{"code", "10000"}, {"data", {{"orders", OrdersStandin::orders(2)}}}},
      {{"code", "10000"}, {"data", "none"}},
      {{"code", "10000"}},
  };
  for (const Json& answer : answers) {
    // The override serves a single request, so each round's controller receives the answer of its
    // own round.
    standin.overrideAnswer(kOrderListPath, answer, 200, 1);
    const auto controller = opened();
    EXPECT_EQ(controller->body(), QStringLiteral("empty")) << answer.dump();
  }
}

TEST_F(OrderListControllerTest, AFailedFirstPageShowsTheFailureAndRetryLoadsItAgain) {
  struct Case {
    const char* name;
    Json body;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"a user-visible code", {{"code", "50005"}, {"msg", "订单服务维护中"}}, 200, "订单服务维护中"},
      {"a user-visible code without a message", {{"code", "50007"}}, 200, "请求失败"},
      {"a passed-through 403 envelope", {{"code", "403"}, {"msg", "无权查看"}}, 200, "无权查看"},
      {"a business failure", {{"code", "40009"}, {"msg", "参数错误"}}, 200, "参数错误"},
  };
  standin.seedOrders(OrdersStandin::orders(12));
  for (const Case& c : cases) {
    // Only the first request gets the failure; the retry below falls through to the twelve seeded
    // orders.
    standin.overrideAnswer(kOrderListPath, c.body, c.status, 1);
    const auto controller = opened();
    EXPECT_EQ(controller->body(), QStringLiteral("error")) << c.name;
    EXPECT_EQ(controller->error(), QString::fromUtf8(c.error)) << c.name;
    EXPECT_EQ(controller->totalText(), QString()) << c.name;

    controller->retry();
    // Checked without waiting: loadPage() sets `loading` and clears the error before it first
    // suspends, so the view changes within the call to retry().
    EXPECT_EQ(controller->body(), QStringLiteral("loading")) << c.name;
    waitForPage(*controller);
    EXPECT_EQ(controller->body(), QStringLiteral("listed")) << c.name;
    EXPECT_EQ(controller->totalText(), QStringLiteral("共 12 条")) << c.name;
  }
}

TEST_F(OrderListControllerTest, AServerErrorShowsTheClientsFailureText) {
  standin.overrideAnswer(kOrderListPath, {{"msg", "down"}}, 500, 1);
  const auto controller = opened();
  EXPECT_EQ(controller->body(), QStringLiteral("error"));
  // Only the presence of a text is checked, as its wording belongs to the request client.
  EXPECT_FALSE(controller->error().isEmpty());
}

// The failed load's ticket is not that of the last reset, so fail() records no error and leaves
// page at 1 and hasMore true. The next scroll therefore asks for page 2 again, giving 1, 2, 2.
TEST_F(OrderListControllerTest, AFailedFurtherPageLeavesTheListAndIsAskedForAgain) {
  standin.seedOrders(OrdersStandin::orders(25));
  const auto controller = opened();
  standin.overrideAnswer(kOrderListPath, {{"code", "50006"}, {"msg", "稍后再试"}}, 200, 1);
  controller->onScrolled(0);
  waitForPage(*controller);
  EXPECT_EQ(controller->body(), QStringLiteral("listed"));
  EXPECT_EQ(controller->error(), QString());
  EXPECT_EQ(controller->loadedCount(), 10);
  EXPECT_EQ(controller->totalText(), QStringLiteral("共 25 条"));

  controller->onScrolled(0);
  waitForPage(*controller);
  EXPECT_EQ(controller->loadedCount(), 20);
  EXPECT_EQ(standin.pagesAsked(kOrderListPath), std::vector<int>({1, 2, 2}));
}

TEST_F(OrderListControllerTest, AnAnswerAfterClosingIsDropped) {
  testing::HeldAnswers<Json> answers;
  // Held by a QPointer and not a unique_ptr, because close() has the controller delete itself
  // through deleteLater(); a second owner would delete it twice.
  QPointer<OrderListController> controller = new OrderListController([&answers](qint64) { return answers.next(); });
  controller->start();
  ASSERT_EQ(answers.waiting(), 1u);
  QSignalSpy closed(controller.data(), &OrderListController::closed);
  controller->close();
  EXPECT_EQ(closed.count(), 1);
  // The answer arrives between close() and the deletion. loadPage() must stop at its closed_
  // check, so no rows are added and `loading` stays set.
  answers.give({{"code", "10000"}, {"data", {{"orderList", OrdersStandin::orders(2)}, {"totalCount", 2}}}});
  ASSERT_FALSE(controller.isNull()) << "it goes after the events already queued";
  EXPECT_EQ(controller->loadedCount(), 0);
  EXPECT_TRUE(controller->paging().loading);
  EXPECT_TRUE(waitUntil([&] { return controller.isNull(); })) << "the controller goes once closed";
}

}  // namespace
}  // namespace dorvane
