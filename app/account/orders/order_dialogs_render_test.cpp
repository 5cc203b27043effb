// The order management and points detail dialogs over a window, in each state of their bodies.
#include <QByteArray>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "account/orders/order_list_controller.h"
#include "account/orders/orders_test_support.h"
#include "account/orders/points_detail_controller.h"
#include "testing/fake_engine_client.h"
#include "testing/rendered_screen.h"
#include "testing/scoped_time_zone.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::HeldAnswers;
using testing::RenderedScreen;

// A page that opens the named dialog on its controller, as the window's dialog host does: the view goes once
// closed.
QByteArray dialogPage(const char* dialog) {
  // The dialog's name is pasted in as a QML type, so it must be one the Dorvane module provides.
  // The controller is a required property and has to be given when the page is loaded.
  return QByteArray(R"(
import QtQuick
import Dorvane
Rectangle {
    id: page
    color: "#F5F6F8"
    required property QtObject controller
    Component { id: dialogComponent; )") + dialog + R"( {} }
    function openDialog() {
        const dialog = dialogComponent.createObject(page, { "controller": page.controller })
        dialog.closed.connect(() => dialog.destroy())
        dialog.open()
    }
}
)";
}

// Records are numbered on from `first`, so a second page starting at 11 continues the cycles of
// the first. `total` is independent of `count`, which lets a test announce more records than it
// delivers.
Json orderRecordsPage(int first, int count, int total) {
  const char* const states[] = {"PENDING_PAY", "PAY_SUCCESS", "CLOSED", "PAY_FAIL", "REFUNDED", ""};
  // Whole, fractional, text, missing and to-be-rounded amounts, each paired with the state at the
  // same index: record 1 is PENDING_PAY with 298.
  const Json values[] = {298, 29.9, "免费", nullptr, 1234.567, 99.5};
  Json orders = Json::array();
  for (int i = first; i < first + count; ++i) {
    Json order = {{"orderName", i == 1 ? "年度会员（含 12 个月全部权益与每月赠送积分，自动续费可随时取消）"
                                       : "月度会员 第 " + std::to_string(i) + " 期"},
                  {"orderState", states[(i - 1) % 6]},
                  {"orderValue", values[(i - 1) % 6]},
                  {"payWay", i % 3 ? "微信支付" : "支付宝"},
                  {"orderId", "SO2025030100" + std::to_string(i)},
                  {"createTime", "2025-03-01T02:04:05Z"}};
    // Record 4 also gets the null amount, so one row lacks both its pay way and its price.
    if (i == 4) order.erase("payWay");
    orders.push_back(order);
  }
  return {{"code", "10000"}, {"data", {{"orderList", orders}, {"totalCount", total}}}};
}

Json flowRecordsPage(int first, int count, int total) {
  const int changes[] = {-3, 5, 0, -12, 100};
  Json records = Json::array();
  for (int i = first; i < first + count; ++i) {
    // Record 1 gets -3, record 5 gets 100 and record 6 starts over with -3. A change of 0 is
    // labelled CONSUME, as only positive ones are EARN.
    const int change = changes[(i - 1) % 5];
    // The day is 1 + i % 9, which keeps it to one digit after the "0": record 8 falls on the 9th
    // and record 9 on the 1st.
    Json record = {{"changeType", change > 0 ? "EARN" : "CONSUME"},
                   {"changePoints", change},
                   {"createTime", "2025-03-0" + std::to_string(1 + i % 9) + "T02:04:05Z"}};
    // Records 1, 6 and 11 belong to a session, others carry a short or a long remark, and those
    // with remainder 0 or 3 have neither, so the rows cover each source of a title.
    if (i % 5 == 1) record["sessionKey"] = "s1";
    if (i % 5 == 2) record["remark"] = "每日签到";
    if (i % 5 == 4) record["remark"] = "合同审查报告生成（长文档，按页数计费）";
    records.push_back(record);
  }
  return {{"code", "10000"}, {"data", {{"flowList", records}, {"totalCount", total}}}};
}

class OrderDialogsRenderTest : public ::testing::Test {
 protected:
  // Held for the length of each test, so that 02:04:05 UTC is drawn as 10:04:05 wherever the test
  // runs.
  const borvik::testing::ScopedTimeZone zone{"Asia/Shanghai"};

  std::unique_ptr<RenderedScreen> show(const char* dialog, QObject* controller) {
    auto screen = RenderedScreen::loadQml(
        dialogPage(dialog), {.size = {800, 680}, .properties = {{u"controller"_s, QVariant::fromValue(controller)}}});
    // A page that failed to load has no dialog to open. It is returned as it is, so callers must
    // assert isReady() before using the items.
    if (!screen->isReady()) return screen;
    QMetaObject::invokeMethod(screen->root(), "openDialog");
    screen->waitForFrame();
    return screen;
  }
  // Scrolls the list to its end, as the user would.
  static void scrollToEnd(RenderedScreen& screen, const QString& list) {
    QQuickItem* view = screen.item(list);
    // A failed assertion leaves only this helper, not the calling test.
    ASSERT_NE(view, nullptr);
    QMetaObject::invokeMethod(view, "positionViewAtEnd");
    // The frame lets the list react to its new position, which is what triggers the request for
    // the next page.
    screen.waitForFrame();
  }
};

TEST_F(OrderDialogsRenderTest, OrderDialogStates) {
  // Answers stay pending until give() is called, which holds the dialog in its loading state for
  // as long as the test looks at it. Declared first because the controller's callback refers to
  // it.
  HeldAnswers<Json> answers;
  // The controller has no parent here; the closing view is what destroys it, and the QPointer
  // turning null shows that it did.
  QPointer<OrderListController> controller =
      new OrderListController([&answers](qint64) { return answers.next(); });
  controller->start();
  auto screen = show("OrderDialog", controller);
  ASSERT_TRUE(screen->isReady());
  EXPECT_TRUE(screen->item(u"listLoading"_s)->isVisible());
  EXPECT_EQ(screen->text(u"dialogTitle"_s), u"订单管理"_s);
  // The note tells the total, which is unknown until the first answer.
  EXPECT_FALSE(screen->item(u"dialogNote"_s)->isVisible());
  screen->save(u"account"_s, u"order_dialog_loading"_s);

  answers.give(orderRecordsPage(1, 10, 25));
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"dialogNote"_s), u"共 25 条"_s);
  ASSERT_TRUE(screen->item(u"orderList"_s)->isVisible());
  EXPECT_EQ(screen->text(u"orderStateLabel"_s), u"待付款"_s);
  EXPECT_TRUE(screen->text(u"orderPrice"_s).contains(u"¥ 298.00"_s));
  EXPECT_TRUE(screen->text(u"orderTime"_s).contains(u"2025-03-01 10:04:05"_s));
  screen->save(u"account"_s, u"order_dialog_list"_s);

  scrollToEnd(*screen, u"orderList"_s);
  // Ten of 25 records are loaded, so reaching the end has to ask for more.
  ASSERT_EQ(answers.waiting(), 1u) << "the end of the list asks for page 2";
  EXPECT_TRUE(screen->item(u"listFooterLoading"_s)->isVisible());
  scrollToEnd(*screen, u"orderList"_s);  // the footer has grown: bring its indicator into view
  screen->save(u"account"_s, u"order_dialog_loading_more"_s);

  // The second page lowers the total from 25 to 15. With 10 + 5 rows loaded the list is complete,
  // so the later total must win and scrolling to the end must ask for nothing.
  answers.give(orderRecordsPage(11, 5, 15));
  screen->waitForFrame();
  scrollToEnd(*screen, u"orderList"_s);
  EXPECT_EQ(answers.waiting(), 0u);
  EXPECT_EQ(screen->text(u"listFooterText"_s), u"已加载全部 15 条"_s);
  screen->save(u"account"_s, u"order_dialog_all_loaded"_s);

  // The spy keeps its own record, so the count can still be read after the controller is gone.
  QSignalSpy closed(controller.data(), &OrderListController::closed);
  screen->click(u"dialogClose"_s);
  // The view is destroyed through the event loop, so the controller's end is awaited rather than
  // checked at once.
  EXPECT_TRUE(testing::waitUntil([&] { return controller.isNull(); })) << "the view's closing takes its controller";
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(OrderDialogsRenderTest, OrderDialogEmptyAndError) {
  HeldAnswers<Json> answers;
  QPointer<OrderListController> controller = new OrderListController([&answers](qint64) { return answers.next(); });
  controller->start();
  auto screen = show("OrderDialog", controller);
  ASSERT_TRUE(screen->isReady());
  // The envelope arrives as an ordinary answer, not as an exception; the list itself has to
  // recognise the code and show the backend's message.
  answers.give({{"code", "50005"}, {"msg", "订单服务维护中，请稍后再试"}});
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"listError"_s), u"订单服务维护中，请稍后再试"_s);
  EXPECT_TRUE(screen->item(u"listRetry"_s)->isVisible());
  screen->save(u"account"_s, u"order_dialog_error"_s);

  screen->click(u"listRetry"_s);
  ASSERT_EQ(answers.waiting(), 1u);
  // A successful answer without records must replace the error with the empty text, and the note
  // shows a total of 0 instead of hiding.
  answers.give({{"code", "10000"}, {"data", {{"orderList", Json::array()}, {"totalCount", 0}}}});
  screen->waitForFrame();
  EXPECT_TRUE(screen->item(u"listEmpty"_s)->isVisible());
  EXPECT_EQ(screen->text(u"listEmpty"_s), u"暂无订单"_s);
  EXPECT_EQ(screen->text(u"dialogNote"_s), u"共 0 条"_s);
  screen->save(u"account"_s, u"order_dialog_empty"_s);
  screen->click(u"dialogClose"_s);
  EXPECT_TRUE(testing::waitUntil([&] { return controller.isNull(); })) << "the view's closing takes its controller";
}

TEST_F(OrderDialogsRenderTest, PointsDialogStates) {
  HeldAnswers<Json> answers;
  testing::FakeEngineClient engine;
  BorvikSessionInfo named;
  named.sessionId = u"s1"_s;
  named.displayName = u"劳动合同纠纷咨询"_s;
  // Only "s1" has a name, which the rows with that session key take as their title.
  engine.respond(u"sessionList"_s, QVariant::fromValue(QList<BorvikSessionInfo>{named}));
  QPointer<PointsDetailController> controller = new PointsDetailController(
      {.fetchFlow = [&answers](QString, qint64) { return answers.next(); },
       .listSessions = [&engine] { return engine.sessionList(); }});
  controller->start();
  auto screen = show("PointsDialog", controller);
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->text(u"dialogTitle"_s), u"积分详情"_s);
  EXPECT_TRUE(screen->item(u"listLoading"_s)->isVisible());
  screen->save(u"account"_s, u"points_dialog_loading"_s);

  answers.give(flowRecordsPage(1, 10, 23));
  // This list depends on the engine's session names as well as on the held answer, so the test
  // waits for loading to end and does not count on a single frame.
  EXPECT_TRUE(testing::waitUntil([&] { return !controller->paging().loading; }));
  screen->waitForFrame();
  // The first row is record 1: session "s1" and a change of -3.
  EXPECT_EQ(screen->text(u"pointsRowTitle"_s), u"劳动合同纠纷咨询"_s);
  EXPECT_EQ(screen->text(u"pointsRowPoints"_s), u"-3"_s);
  screen->save(u"account"_s, u"points_dialog_list"_s);

  scrollToEnd(*screen, u"pointsList"_s);
  ASSERT_EQ(answers.waiting(), 1u);
  EXPECT_TRUE(screen->item(u"listFooterLoading"_s)->isVisible());
  scrollToEnd(*screen, u"pointsList"_s);  // the footer has grown: bring its indicator into view
  screen->save(u"account"_s, u"points_dialog_loading_more"_s);
  // 10 + 3 rows meet the new total of 13, which ends the paging although the first page announced
  // 23.
  answers.give(flowRecordsPage(11, 3, 13));
  screen->waitForFrame();
  scrollToEnd(*screen, u"pointsList"_s);
  EXPECT_EQ(screen->text(u"listFooterText"_s), u"已加载全部 13 条"_s);
  screen->save(u"account"_s, u"points_dialog_all_loaded"_s);

  screen->click(u"pointsTab1"_s);
  EXPECT_EQ(controller->tabIndex(), 1);
  // Changing the tab has to start a fresh load, even though the previous tab had loaded all its
  // records.
  ASSERT_EQ(answers.waiting(), 1u);
  answers.give({{"code", "10000"}, {"data", {{"flowList", Json::array()}, {"totalCount", 0}}}});
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"listEmpty"_s), u"暂无记录"_s);
  screen->save(u"account"_s, u"points_dialog_empty"_s);

  screen->click(u"pointsTab2"_s);
  // Answers the load started by the third tab; its error must take the place of the empty text
  // left by the second.
  answers.give({{"code", "50006"}, {"msg", "积分服务暂不可用"}});
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"listError"_s), u"积分服务暂不可用"_s);
  screen->save(u"account"_s, u"points_dialog_error"_s);
  screen->click(u"dialogClose"_s);
  EXPECT_TRUE(testing::waitUntil([&] { return controller.isNull(); })) << "the view's closing takes its controller";
}

}  // namespace
}  // namespace dorvane
