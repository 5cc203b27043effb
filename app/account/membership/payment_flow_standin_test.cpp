// The payment dialog's order flow against the stand-in backend, on a virtual clock: the order body on the wire,
// the poll's timing and ends, and what the dialog does with creations, switches, closes and paid orders.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "account/membership/payment_dialog_controller.h"
#include "account/membership/payment_order_coordinator.h"
#include "backend/payment_service.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "testing/backend_harness.h"
#include "testing/detail_standin.h"
#include "testing/qt_printers.h"
#include "testing/scripted_backend.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using testing::runTask;
using testing::waitUntil;

const QString kPaymentCreatePath = QStringLiteral("/payment/order/create");
const QString kPaymentDetailPath = QStringLiteral("/payment/order/detail");

// The price is a text with decimals, so the order tests also exercise its conversion to the number
// 99.0.
Json paymentMonthPackage() {
  return Json{{"giftId", "vip-month"}, {"giftName", "月度会员"}, {"giftPrice", "99.00"}, {"memberType", "MONTH"}};
}

// What a polling flow reported: each queried state, and how often it ended paid or failed.
struct PollOutcomes {
  QStringList states;
  int paid = 0;
  int failed = 0;

  // The callbacks hold `this`, so the object must stay in place while the flow polls. They are
  // coroutines, but they never suspend: each finishes within the call and reads its capture before
  // the lambda could go away.
  void follow(PaymentOrderFlowCoordinator& flow, const QString& orderId) {
    flow.startPolling(
        orderId,
        [this](QString state) -> QCoro::Task<void> {
          states << state;
          co_return;
        },
        [this]() -> QCoro::Task<void> {
          ++paid;
          co_return;
        },
        [this]() -> QCoro::Task<void> {
          ++failed;
          co_return;
        });
  }
};

class PaymentFlowTest : public ::testing::Test {
 protected:
  PaymentService& payment() { return standin.backend().services->payment(); }
  testing::VirtualClock& clock() { return standin.clock(); }
  int requestCount(const QString& path) { return static_cast<int>(standin.requests(path).size()); }
  void setState(const QString& orderId, const char* state) {
    // ASSERT_TRUE returns only from this helper; the calling test goes on after a failure here.
    ASSERT_TRUE(standin.state().accounts.SetOrderState(orderId.toStdString(), state, 0).has_value());
  }
  // Moves the clock, waits for the query its tick sent and for the flow to have handled the answer.
  void advanceAndSettle(PaymentOrderFlowCoordinator& flow, std::chrono::milliseconds by, int expectedQueries) {
    clock().advance(by);
    // The request count alone is reached while the answer is still on its way, so the end of the
    // query is awaited too. Tests that need a callback's effect wait for that effect separately.
    EXPECT_TRUE(waitUntil([&] { return requestCount(kPaymentDetailPath) >= expectedQueries && !flow.isQuerying(); }))
        << by.count();
  }

  testing::DetailStandin standin;
};

// Checks one creation twice: the parsed answer on the way back, and the recorded request for the
// order of its keys at the top level and inside "qtParams".
TEST_F(PaymentFlowTest, OrderBodyGoesOutInKeyOrder) {
  PaymentOrderFlowCoordinator flow(payment(), clock());
  const auto created = runTask(flow.createOrder(QStringLiteral("月度会员"), QStringLiteral("WECHAT"),
                                                QStringLiteral("vip-month"),
                                                PaymentDialogController::trackingParams(paymentMonthPackage(), u"WECHAT"_s)));
  ASSERT_FALSE(created.failed()) << created.errorText();
  const PaymentOrderCreateResult& order = created.value();
  EXPECT_FALSE(order.orderId.isEmpty());
  EXPECT_TRUE(order.qrCode.contains(order.orderId));
  EXPECT_EQ(order.orderState, u"PENDING_PAY");

  const Json records = standin.requests(kPaymentCreatePath);
  // Must hold before records[0] is read below.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["bodyKeys"],
            (Json{"orderName", "productId", "orderType", "payWay", "timeStamp", "qtParams"}));
  const Json& body = records[0]["body"];
  EXPECT_EQ(body["orderType"], "VIP_RECHARGE");
  // The virtual clock stands still between the call and this line, so the time stamp can be
  // compared exactly.
  EXPECT_EQ(body["timeStamp"], clock().now().toMSecsSinceEpoch());
  // The nested maps keep their order too (the log keeps the text as received).
  const Json expectedParams = Json::parse(R"({"pageName":"vellomir_vip","customProperty":{
      "vellomir_plan_id":"月度","vellomir_subscribe_product_id":"vip-month",
      "vellomir_subscribe_product_name":"月度会员","vellomir_pay_channel":"微信","vellomir_pay_amount":99.0}})");
  const Json sent = Json::parse(records[0]["bodyText"].get<std::string>());
  // Comparing the dumped texts makes the order of the keys count, and also tells 99.0 from 99.
  EXPECT_EQ(sent["qtParams"].dump(), expectedParams.dump());
}

// Follows one order across three ticks: pending, pending, paid. The poll must report every state,
// end by itself on the paid one and run the paid callback once.
TEST_F(PaymentFlowTest, PollsEverySecondUntilPaid) {
  PaymentOrderFlowCoordinator flow(payment(), clock());
  const QString orderId =
      runTask(flow.createOrder(u"月度会员"_s, u"ALIPAY"_s, u"vip-month"_s, Json::object())).value().orderId;
  PollOutcomes polled;
  polled.follow(flow, orderId);
  const QStringList& states = polled.states;
  const int& paid = polled.paid;

  // One millisecond short of the interval. The step of 1 ms below completes the second, which
  // places the first query at exactly 1000 ms.
  clock().advance(999ms);
  testing::processEvents();
  EXPECT_EQ(requestCount(kPaymentDetailPath), 0) << "the first query waits one interval";
  advanceAndSettle(flow, 1ms, 1);
  EXPECT_TRUE(waitUntil([&] { return states.size() == 1; }));
  EXPECT_EQ(states, QStringList{u"PENDING_PAY"_s});
  // The query's body holds the order id and nothing else.
  EXPECT_EQ(standin.requestBodies(kPaymentDetailPath)[0], (Json{{"orderId", orderId.toStdString()}}));

  advanceAndSettle(flow, 1s, 2);
  EXPECT_TRUE(waitUntil([&] { return states.size() == 2; }));
  // Changed between two ticks, so it is the third query that finds the order paid.
  setState(orderId, "PAY_SUCCESS");
  advanceAndSettle(flow, 1s, 3);
  EXPECT_TRUE(waitUntil([&] { return paid == 1; }));
  EXPECT_EQ(states.last(), u"PAY_SUCCESS");
  EXPECT_FALSE(flow.isPolling());
  // Five intervals pass; a poll that was still alive would raise the count above 3.
  clock().advance(5s);
  testing::processEvents();
  EXPECT_EQ(requestCount(kPaymentDetailPath), 3);
  EXPECT_EQ(paid, 1);
}

// Separates a query that failed from a payment that failed. The first is skipped and polling goes
// on, the second ends the poll through the failed callback.
TEST_F(PaymentFlowTest, FailedPaymentStopsAndFailedQueriesAreSkipped) {
  PaymentOrderFlowCoordinator flow(payment(), clock());
  const QString orderId =
      runTask(flow.createOrder(u"月度会员"_s, u"ALIPAY"_s, u"vip-month"_s, Json::object())).value().orderId;
  PollOutcomes polled;
  polled.follow(flow, orderId);
  const QStringList& states = polled.states;
  const int& failed = polled.failed;
  // A server error, then an envelope the client hands back instead of raising: both ticks are skipped.
  standin.overrideAnswer(kPaymentDetailPath, Json{{"code", "500"}}, 500, 1);
  advanceAndSettle(flow, 1s, 1);
  standin.overrideAnswer(kPaymentDetailPath, Json{{"code", "50005"}, {"msg", "稍后再试"}, {"data", {{"orderState", "PAY_FAIL"}}}},
                         200, 1);
  advanceAndSettle(flow, 1s, 2);
  testing::processEvents();
  // The second answer carried "PAY_FAIL" in its data. That no state was reported shows the
  // envelope's code was judged before its data was used.
  EXPECT_TRUE(states.isEmpty());
  EXPECT_TRUE(flow.isPolling());

  setState(orderId, "CLOSED");  // any other state: not yet confirmed, polling goes on
  advanceAndSettle(flow, 1s, 3);
  EXPECT_TRUE(waitUntil([&] { return states.size() == 1; }));
  setState(orderId, "PAY_FAIL");
  advanceAndSettle(flow, 1s, 4);
  EXPECT_TRUE(waitUntil([&] { return failed == 1; }));
  // Both readable states were reported in order, the last one included, while the two skipped
  // ticks left no trace.
  EXPECT_EQ(states, (QStringList{u"CLOSED"_s, u"PAY_FAIL"_s}));
  EXPECT_FALSE(flow.isPolling());
  // Three more intervals without a fifth query confirm that the poll has ended.
  clock().advance(3s);
  testing::processEvents();
  EXPECT_EQ(requestCount(kPaymentDetailPath), 4);
}

// A detail answer that takes three seconds is never overlapped by another query.
TEST(PaymentFlowSlowTest, SlowQueryIsNeverOverlapped) {
  testing::ScriptedBackend server;
  testing::BackendHarness backend({.apiBaseUrl = server.baseUrl("localhost")});
  backend.start();
  backend.storeLogin(u"Bearer"_s, u"t"_s);
  // The gate holds the reply back until the test opens it, so the length of the slow query is set
  // by the test and not by real time.
  auto gate = std::make_shared<testing::Gate>();
  server.setReply("/lawyer/payment/order/detail",
                  {.body = R"({"code":"10000","data":{"orderState":"PENDING_PAY"}})", .gate = gate});
  PaymentOrderFlowCoordinator flow(backend.services->payment(), backend.clock);
  int answered = 0;
  flow.startPolling(
      u"SO1"_s,
      [&](QString) -> QCoro::Task<void> {
        ++answered;
        co_return;
      },
      []() -> QCoro::Task<void> { co_return; }, []() -> QCoro::Task<void> { co_return; });
  // Starts the first query. The test waits for it to reach the server, so that the ticks below
  // really meet an open query.
  backend.clock.advance(1s);
  ASSERT_TRUE(waitUntil([&] { return server.received("/lawyer/payment/order/detail").size() == 1; }));
  // Three ticks fall due while the query is open, and each has to pass without sending.
  for (int i = 0; i < 3; ++i) {
    backend.clock.advance(1s);
    testing::processEvents();
  }
  EXPECT_EQ(server.received("/lawyer/payment/order/detail").size(), 1u);
  server.open(gate);
  ASSERT_TRUE(waitUntil([&] { return answered == 1; }));
  // After the answer the next tick queries again: an overlong query delays the poll but does not
  // end it.
  backend.clock.advance(1s);
  EXPECT_TRUE(waitUntil([&] { return server.received("/lawyer/payment/order/detail").size() == 2; }));
}

// ---- the dialog ----------------------------------------------------------------------------------------------

class PaymentDialogTest : public PaymentFlowTest {
 protected:
  void SetUp() override {
    // Texts are recorded when they come on show, not when they are requested. A notice waiting
    // behind an earlier one would be missing, which is why nextNotice exists.
    QObject::connect(&messages, &MessageBarService::messageShown, [this](const QString& text) { notices << text; });
  }
  std::unique_ptr<PaymentDialogController> makeDialog(Json package = paymentMonthPackage()) {
    // The dialog gets references to the fixture's members and a callback that holds `this`, so it
    // must not outlive the fixture.
    return std::make_unique<PaymentDialogController>(
        PaymentDialogController::Services{payment(), clock(), messages, opener, standin.request().env()},
        std::move(package), [this]() -> QCoro::Task<void> {
          ++paidRuns;
          co_return;
        });
  }
  // Lets the notice on show run out, so that the next one shows at once.
  void nextNotice() {
    clock().advance(30s);
    testing::processEvents();
    // Cleared last, so that notices which came on show while the clock moved are dropped too.
    notices.clear();
  }
  // Fits a creation that is still the current one. One dropped by switchPayWay clears creating()
  // at once, so the end of its request has to be awaited in another way.
  bool settled(PaymentDialogController& dialog) { return waitUntil([&] { return !dialog.creating(); }); }

  // The base fixture, and with it the clock, is constructed before this member, so clock() can be
  // used in its initializer.
  MessageBarService messages{clock()};
  FakeUrlOpener opener;
  QStringList notices;
  int paidRuns = 0;
};

// Takes the dialog through its whole life, from a double press on the pay button to the close that
// follows payment.
TEST_F(PaymentDialogTest, DoublePressMakesOneOrderThenPaidClosesTheDialog) {
  auto dialog = makeDialog();
  QSignalSpy closed(dialog.get(), &PaymentDialogController::closed);
  dialog->requestCreateOrder();
  // Already true when the call returns, because the coroutine runs up to its first wait inside the
  // call. The second press below therefore meets a running creation.
  EXPECT_TRUE(dialog->creating());
  dialog->requestCreateOrder();
  ASSERT_TRUE(settled(*dialog));
  EXPECT_EQ(requestCount(kPaymentCreatePath), 1);
  EXPECT_FALSE(dialog->qrCode().isEmpty());
  EXPECT_EQ(dialog->statusText(), u"请扫码完成支付");
  // The poll is started before creating() turns false, so no further wait is needed here.
  EXPECT_TRUE(dialog->orderFlow().isPolling());

  // The clock has not moved since the poll began, so one second brings its first query, which
  // finds the order paid.
  setState(dialog->orderId(), "PAY_SUCCESS");
  advanceAndSettle(dialog->orderFlow(), 1s, 1);
  ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
  // The signal comes after the awaited callback, so the count is final once `closed` was seen.
  EXPECT_EQ(paidRuns, 1);
  // Closing does not clear the order state, so the last status can still be read.
  EXPECT_EQ(dialog->statusText(), u"支付成功");
  EXPECT_EQ(notices, QStringList{u"支付成功"_s});
  EXPECT_FALSE(dialog->orderFlow().isPolling());
}

TEST_F(PaymentDialogTest, SwitchingPayWayForgetsTheOrderWithoutACall) {
  auto dialog = makeDialog();
  dialog->switchPayWay(u"ALIPAY"_s);  // the selected way: nothing
  dialog->switchPayWay(u"WECHAT"_s);  // before an order: only the selection
  EXPECT_EQ(dialog->payWay(), u"WECHAT");
  dialog->requestCreateOrder();
  ASSERT_TRUE(settled(*dialog));
  ASSERT_FALSE(dialog->orderId().isEmpty());
  // The way chosen before the press must be the one that is sent.
  EXPECT_EQ(standin.requestBodies(kPaymentCreatePath)[0]["payWay"], "WECHAT");

  // Emptied so that the final count covers only what happens after the switch.
  standin.clearRequests();
  dialog->switchPayWay(u"ALIPAY"_s);
  EXPECT_TRUE(dialog->qrCode().isEmpty());
  EXPECT_TRUE(dialog->orderId().isEmpty());
  EXPECT_TRUE(dialog->orderState().isEmpty());
  EXPECT_FALSE(dialog->orderFlow().isPolling());
  // Three intervals pass, enough for a poll that was not stopped to reveal itself.
  clock().advance(3s);
  testing::processEvents();
  EXPECT_EQ(standin.state().requests.Query(0, "")["requests"].size(), 0u) << "no cancel, no new order, no query";
}

// The order being created when the user picks the other way was made for the old way: its QR code must not show
// under the new tab, and its failure is no news either; the new way's button works at once.
TEST_F(PaymentDialogTest, SwitchingPayWayWhileCreatingDropsTheOldWaysAnswer) {
  // Both ways the old request can end are run through the same steps, because success and failure
  // leave createOrder by different paths and each needs its own check for a dropped creation.
  const struct {
    const char* name;
    bool oldCreationFails;
  } cases[] = {{"the old order arrives", false}, {"the old creation fails", true}};
  for (const auto& c : cases) {
    // The rows share one fixture, so notices and recorded requests are reset to keep the expected
    // counts the same in both.
    nextNotice();
    standin.clearRequests();
    if (c.oldCreationFails) standin.overrideAnswer(kPaymentCreatePath, Json::object(), 502, 1);
    auto dialog = makeDialog();
    // The task is held so that its end can be awaited later; after the switch creating() says
    // nothing about the old request.
    testing::RunningTask<void> oldCreation(dialog->createOrder());
    EXPECT_TRUE(dialog->creating()) << c.name;
    dialog->switchPayWay(u"WECHAT"_s);
    EXPECT_FALSE(dialog->creating()) << c.name;
    // Without this wait the checks for an empty code and no notice would pass simply because the
    // answer had not come yet.
    oldCreation.wait();
    ASSERT_TRUE(oldCreation.finished()) << c.name;
    EXPECT_EQ(dialog->payWay(), u"WECHAT") << c.name;
    EXPECT_TRUE(dialog->qrCode().isEmpty()) << c.name;
    EXPECT_TRUE(dialog->orderId().isEmpty()) << c.name;
    EXPECT_FALSE(dialog->orderFlow().isPolling()) << c.name;
    EXPECT_TRUE(notices.isEmpty()) << c.name;

    // The new press must work although the old creation was given up halfway, and its order must
    // show a code.
    dialog->requestCreateOrder();
    ASSERT_TRUE(settled(*dialog)) << c.name;
    EXPECT_FALSE(dialog->qrCode().isEmpty()) << c.name;
    const Json bodies = standin.requestBodies(kPaymentCreatePath);
    // The dropped creation did reach the backend: it is the first body, and the new one follows
    // it.
    ASSERT_EQ(bodies.size(), 2u) << c.name;
    EXPECT_EQ(bodies[1]["payWay"], "WECHAT") << c.name;
  }
}

// Closing does not recall the request, which still arrives; only its answer is ignored.
TEST_F(PaymentDialogTest, ClosingDropsAPendingCreation) {
  auto dialog = makeDialog();
  dialog->requestCreateOrder();
  dialog->close();
  ASSERT_TRUE(waitUntil([&] { return requestCount(kPaymentCreatePath) == 1; }));
  // A dropped creation changes nothing the test could wait for, so the event loop is turned a
  // fixed number of times to give the answer a chance to arrive.
  for (int i = 0; i < 20; ++i) testing::processEvents();
  EXPECT_TRUE(dialog->orderId().isEmpty());
  EXPECT_FALSE(dialog->orderFlow().isPolling());
  // Had the late answer started a poll, three queries would be due by now.
  clock().advance(3s);
  testing::processEvents();
  EXPECT_EQ(requestCount(kPaymentDetailPath), 0);
}

// The rows answer with HTTP status 200 and a failing business code. Whether the code is one the
// client hands back, such as "50006" and "403", or one it raises itself, such as "40001", the user
// must see the same prefix followed by the backend's message.
TEST_F(PaymentDialogTest, CreationFailuresAreNoticed) {
  const struct {
    const char* name;
    Json body;
    int status;
    const char* notice;
  } cases[] = {
      {"a passed-through envelope", {{"code", "50006"}, {"msg", "账号已冻结"}}, 200, "创建订单失败: 账号已冻结"},
      {"a business failure", {{"code", "40001"}, {"msg", "商品已下架"}}, 200, "创建订单失败: 商品已下架"},
      {"an expired login envelope", {{"code", "403"}, {"msg", "登录已过期"}}, 200, "创建订单失败: 登录已过期"},
  };
  for (const auto& c : cases) {
    // Each row expects exactly one notice, so the previous row's must have left the display.
    nextNotice();
    standin.overrideAnswer(kPaymentCreatePath, c.body, c.status, 1);
    auto dialog = makeDialog();
    dialog->requestCreateOrder();
    ASSERT_TRUE(settled(*dialog)) << c.name;
    EXPECT_TRUE(dialog->orderId().isEmpty()) << c.name;
    // A failure leaves createOrder before the point where a poll would start.
    EXPECT_FALSE(dialog->orderFlow().isPolling()) << c.name;
    EXPECT_EQ(notices, QStringList{QString::fromUtf8(c.notice)}) << c.name;
  }
  // A server error names the transport failure.
  nextNotice();
  standin.overrideAnswer(kPaymentCreatePath, Json::object(), 502, 1);
  auto dialog = makeDialog();
  dialog->requestCreateOrder();
  ASSERT_TRUE(settled(*dialog));
  // Stops the test here when there is no notice, since notices[0] is read next.
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices[0].startsWith(u"创建订单失败: ")) << notices[0].toStdString();
  // The prefix is eight characters long, so a larger size means that some reason follows it.
  EXPECT_GT(notices[0].size(), 8);
}

// What a creation answer holds decides between the QR code, the placeholder and the poll.
TEST_F(PaymentDialogTest, CreationAnswers) {
  // The id alone decides about the poll, and the QR text alone about the picture. The third row
  // therefore shows a code without polling, while the last one polls without a code: 4000
  // characters are more than the largest QR symbol holds.
  const struct {
    const char* name;
    Json data;
    bool qrShown;
    bool polling;
    const char* status;
    const char* notice;
  } cases[] = {
      {"id and QR code", {{"orderId", "SO1"}, {"qrCode", "https://pay.example/q/1"}, {"orderState", "PENDING_PAY"}},
       true, true, "请扫码完成支付", nullptr},
      {"id without QR code", {{"orderId", "SO1"}}, false, true, "请先确认支付", nullptr},
      {"QR code without id", {{"qrCode", "https://pay.example/q/1"}, {"orderState", "PAY_ERROR"}}, true, false,
       "请先确认支付", nullptr},
      {"a QR text no symbol holds", {{"orderId", "SO1"}, {"qrCode", std::string(4000, 'x')}}, false, true,
       "请先确认支付", "创建订单失败: 二维码内容过长"},
  };
  for (const auto& c : cases) {
    nextNotice();
    standin.overrideAnswer(kPaymentCreatePath, Json{{"code", "10000"}, {"data", c.data}}, 200, 1);
    auto dialog = makeDialog();
    dialog->requestCreateOrder();
    ASSERT_TRUE(settled(*dialog)) << c.name;
    EXPECT_EQ(!dialog->qrCode().isEmpty(), c.qrShown) << c.name;
    EXPECT_EQ(dialog->orderFlow().isPolling(), c.polling) << c.name;
    // No tick has passed since the creation, so the status still reflects the state in its answer;
    // a missing state and "PAY_ERROR" both give the default line.
    EXPECT_EQ(dialog->statusText(), QString::fromUtf8(c.status)) << c.name;
    // A null notice in the row means that none may appear.
    EXPECT_EQ(notices, c.notice ? QStringList{QString::fromUtf8(c.notice)} : QStringList()) << c.name;
  }
}

TEST(PaymentDialogRulesTest, AmountsStatusesAndChannels) {
  const struct {
    Json price;
    Json amount;
    const char* title;
  } prices[] = {{"99.00", 99.0, "扫码支付 99.00 元"}, {"30", 30, "扫码支付 30 元"}, {12.5, 12.5, "扫码支付 12.5 元"},
                {nullptr, 0, "扫码支付 0 元"},       {"abc", 0, "扫码支付 abc 元"}};
  for (const auto& c : prices) {
    Json package = Json::object();
    // The null row leaves the key out altogether, which is how a package without a price reaches
    // payAmount.
    if (!c.price.is_null()) package["giftPrice"] = c.price;
    const Json amount = PaymentDialogController::payAmount(package);
    // The texts are compared because JSON numbers compare by value: 99 and 99.0 would be equal,
    // though they are sent differently. "30" has to stay a whole number and "99.00" to become a
    // decimal one.
    EXPECT_EQ(amount.dump(), c.amount.dump()) << c.price.dump();
  }
  EXPECT_EQ(PaymentDialogController::statusText(u"PAY_SUCCESS"_s), u"支付成功");
  EXPECT_EQ(PaymentDialogController::statusText(u"PAY_FAIL"_s), u"支付失败，请重试");
  EXPECT_EQ(PaymentDialogController::statusText(u"PENDING_PAY"_s), u"请扫码完成支付");
  EXPECT_EQ(PaymentDialogController::statusText(QString()), u"请先确认支付");
  // An order state the dialog has no text for reads like no order at all.
  EXPECT_EQ(PaymentDialogController::statusText(u"CLOSED"_s), u"请先确认支付");
  EXPECT_EQ(PaymentDialogController::payChannel(u"WECHAT"_s), u"微信");
  EXPECT_EQ(PaymentDialogController::payChannel(u"ALIPAY"_s), u"支付宝");
}

}  // namespace
}  // namespace dorvane
