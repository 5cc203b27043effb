/*
 * Checks the order parsing and formatting as plain functions, mostly through tables of inputs and
 * expected results. The first tests cover reading the orders and the total out of differently
 * shaped data, the next ones the badge and the price text. The last puts these together in whole
 * cards, one with every field filled and others with fields missing.
 */
#include "account/orders/order_records.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"
#include "testing/scoped_time_zone.h"

namespace dorvane {
namespace {

TEST(OrderRecordsTest, OrdersComeFromTheOrderListOrABareList) {
  const Json a = {{"orderId", "A"}};
  const Json b = {{"orderId", "B"}};
  struct Case {
    const char* name;
    Json data;
    QList<Json> orders;
  };
  // The first two rows mix in elements that are no map, which must vanish without disturbing the
  // order of the rest. A single order given as a bare map is not taken for a list of one.
  const Case cases[] = {
      {"a map with orderList", {{"orderList", {a, 1, "x", nullptr, b}}, {"totalCount", 2}}, {a, b}},
      {"a bare list", Json::array({b, Json::array(), a}), {b, a}},
      {"orderList that is no list", {{"orderList", {{"orderId", "C"}}}}, {}},
      {"a map without orderList", {{"orderId", "A"}}, {}},
      {"null", nullptr, {}},
      {"a text", "orders", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseOrderList(c.data), c.orders) << c.name;
}

TEST(OrderRecordsTest, TheTotalIsAWholeNumberOfAMap) {
  struct Case {
    Json data;
    std::optional<std::int64_t> total;
  };
  // 25.9 is cut to 25, not rounded to 26. The text "25" is not parsed, and a list has no total
  // even when a map inside it carries the key.
  const Case cases[] = {
      {{{"totalCount", 25}}, 25},     {{{"totalCount", 25.9}}, 25},   {{{"totalCount", 0}}, 0},
      {{{"totalCount", "25"}}, {}},   {{{"totalCount", nullptr}}, {}}, {Json::object(), {}},
      {Json::array({{{"totalCount", 3}}}), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(readTotalCount(c.data), c.total) << c.data.dump();
}

TEST(OrderRecordsTest, BadgesNameTheStatesInTheirColours) {
  const QColor lightGrey = QColor::fromRgba(0xFFF0F0F0);
  const QColor grey = QColor::fromRgba(0xFF8C8C8C);
  struct Case {
    const char* state;
    OrderStatusStyle style;
  };
  // The last three rows reach the fallback: an unlisted state, a listed one in the wrong case, and
  // an empty one, which shows a dash.
  const Case cases[] = {
      {"PENDING_PAY", {"待付款", QColor::fromRgba(0xFFFFF3E0), QColor::fromRgba(0xFFE65100)}},
      {"PAY_SUCCESS", {"支付成功", QColor::fromRgba(0xFFE8F5E9), QColor::fromRgba(0xFF2E7D32)}},
      {"PAY_ERROR", {"支付异常", QColor::fromRgba(0xFFFFEBEE), QColor::fromRgba(0xFFC62828)}},
      {"PAY_FAIL", {"支付失败", QColor::fromRgba(0xFFFFEBEE), QColor::fromRgba(0xFFC62828)}},
      {"CLOSED", {"已关闭", lightGrey, grey}},
      {"REFUNDED", {"REFUNDED", lightGrey, grey}},
      {"pay_success", {"pay_success", lightGrey, grey}},
      {"", {"-", lightGrey, grey}},
  };
  // Label and colours are compared one by one, so a failure tells which part of the badge differs.
  for (const Case& c : cases) {
    const OrderStatusStyle style = orderStatusStyle(QString::fromUtf8(c.state));
    EXPECT_EQ(style.label, c.style.label) << c.state;
    EXPECT_EQ(style.background, c.style.background) << c.state;
    EXPECT_EQ(style.text, c.style.text) << c.state;
  }
}

TEST(OrderRecordsTest, OrderValuesAreShownWithTwoDecimalsOrAsTheirText) {
  struct Case {
    Json value;
    const char* shown;
  };
  // 1234.567 is rounded to 1234.57, and -0.5 keeps its sign. The text "99.5" stays as it came,
  // since only JSON numbers are given two decimals.
  const Case cases[] = {
      {99, "99.00"},   {99.5, "99.50"},  {1234.567, "1234.57"}, {"99.5", "99.5"},
      {"免费", "免费"}, {nullptr, "-"},   {true, "true"},        {-0.5, "-0.50"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatOrderValue(c.value), QString::fromUtf8(c.shown)) << c.value.dump();
}

TEST(OrderRecordsTest, ACardShowsEveryFieldAndDashesForTheMissingOnes) {
  // Pins the zone so that the result does not depend on the machine: 02:04:05 UTC is 10:04:05 in
  // Shanghai, eight hours ahead.
  const borvik::testing::ScopedTimeZone zone("Asia/Shanghai");
  const QVariantMap full = orderCard({{"orderName", "年度会员"},
                                      {"orderState", "PENDING_PAY"},
                                      {"orderValue", 298},
                                      {"payWay", "WECHAT"},
                                      {"orderId", 20250301001},
                                      {"createTime", "2025-03-01T02:04:05Z"}});
  EXPECT_EQ(full.value("orderName"), QStringLiteral("年度会员"));
  EXPECT_EQ(full.value("stateLabel"), QStringLiteral("待付款"));
  EXPECT_EQ(full.value("price"), QStringLiteral("298.00"));
  EXPECT_EQ(full.value("priceRed"), true);
  EXPECT_EQ(full.value("payWay"), QStringLiteral("WECHAT"));
  // The id was sent as a number and must come out with all its digits, without grouping or an
  // exponent.
  EXPECT_EQ(full.value("orderId"), QStringLiteral("20250301001"));
  EXPECT_EQ(full.value("createTime"), QStringLiteral("2025-03-01 10:04:05"));

  const QVariantMap bare = orderCard(Json::object());
  for (const char* key : {"orderName", "stateLabel", "price", "payWay", "orderId", "createTime"}) {
    EXPECT_EQ(bare.value(QString::fromLatin1(key)), QStringLiteral("-")) << key;
  }
  // A missing state is not "PENDING_PAY", so the dash in place of the price is not red.
  EXPECT_EQ(bare.value("priceRed"), false);
  EXPECT_EQ(orderCard({{"orderState", "PAY_SUCCESS"}}).value("priceRed"), false);
  // A time that cannot be read as a date is shown as it came.
  EXPECT_EQ(orderCard({{"createTime", "上周"}}).value("createTime"), QStringLiteral("上周"));
}

}  // namespace
}  // namespace dorvane
