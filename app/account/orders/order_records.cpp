/*
 * Turns the order list's JSON into what the view shows. parseOrderList() and readTotalCount() read
 * the same "data" value, one for the orders and the other for the backend's total. Each order then
 * goes through orderCard(), which takes the badge and the price's colour from a single reading of
 * its state and replaces missing fields with dashes.
 */
#include "account/orders/order_records.h"

#include "account/orders/account_display_text.h"
#include "account/orders/record_numbers.h"

namespace dorvane {

namespace {

// A record value through its text form; "-" when the key is absent or null.
QString orderFieldOrDash(const Json& record, const char* key) {
  const Json& value = member(record, key);
  return value.is_null() ? QStringLiteral("-") : textOf(value);
}

}  // namespace

QList<Json> parseOrderList(const Json& data) {
  // The key is checked first because operator[] on a const Json requires it to exist. A null or a
  // text falls through as itself and is turned away by the array check.
  const Json& source = data.is_object() && data.contains("orderList") ? data["orderList"] : data;
  QList<Json> orders;
  if (!source.is_array()) return orders;
  for (const Json& element : source) {
    // Elements that are no map are skipped, not fatal: [a, 1, "x", null, b] gives a and b.
    if (element.is_object()) orders.append(element);
  }
  return orders;
}

std::optional<std::int64_t> readTotalCount(const Json& data) {
  return truncatedInteger(member(data, "totalCount"));
}

OrderStatusStyle orderStatusStyle(const QString& orderState) {
  const QColor lightGrey = QColor::fromRgba(0xFFF0F0F0);
  const QColor grey = QColor::fromRgba(0xFF8C8C8C);
  if (orderState == QLatin1String("PENDING_PAY")) {
    return {QStringLiteral("待付款"), QColor::fromRgba(0xFFFFF3E0), QColor::fromRgba(0xFFE65100)};
  }
  if (orderState == QLatin1String("PAY_SUCCESS")) {
    return {QStringLiteral("支付成功"), QColor::fromRgba(0xFFE8F5E9), QColor::fromRgba(0xFF2E7D32)};
  }
  if (orderState == QLatin1String("PAY_ERROR")) {
    return {QStringLiteral("支付异常"), QColor::fromRgba(0xFFFFEBEE), QColor::fromRgba(0xFFC62828)};
  }
  if (orderState == QLatin1String("PAY_FAIL")) {
    return {QStringLiteral("支付失败"), QColor::fromRgba(0xFFFFEBEE), QColor::fromRgba(0xFFC62828)};
  }
  if (orderState == QLatin1String("CLOSED")) return {QStringLiteral("已关闭"), lightGrey, grey};
  // A state not matched above keeps its raw text in grey, so "REFUNDED" still shows as such. The
  // comparisons are case-sensitive, which sends "pay_success" here too.
  return {orderState.isEmpty() ? QStringLiteral("-") : orderState, lightGrey, grey};
}

bool priceRedForState(const QString& orderState) { return orderState == QLatin1String("PENDING_PAY"); }

QString formatOrderValue(const Json& value) {
  if (value.is_null()) return QStringLiteral("-");
  // Whole numbers take this path as well: 298 becomes "298.00", while the text "99.5" is passed on
  // below without a second decimal.
  if (value.is_number()) return formatAmount(value.get<double>());
  return textOf(value);
}

QVariantMap orderCard(const Json& order) {
  const QString state = textOf(member(order, "orderState"));
  const OrderStatusStyle style = orderStatusStyle(state);
  return {
      {QStringLiteral("orderName"), orderFieldOrDash(order, "orderName")},
      {QStringLiteral("stateLabel"), style.label},
      {QStringLiteral("badgeColor"), style.background},
      {QStringLiteral("badgeTextColor"), style.text},
      {QStringLiteral("price"), formatOrderValue(member(order, "orderValue"))},
      {QStringLiteral("priceRed"), priceRedForState(state)},
      {QStringLiteral("payWay"), orderFieldOrDash(order, "payWay")},
      {QStringLiteral("createTime"), formatBackendDateTime(textOf(member(order, "createTime")))},
      {QStringLiteral("orderId"), orderFieldOrDash(order, "orderId")},
  };
}

}  // namespace dorvane
