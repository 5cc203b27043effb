#pragma once

// The payment orders as the order list answers them, and how one order is shown.
#include <cstdint>
#include <optional>

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "backend/json_text.h"

namespace dorvane {

// The orders of a list answer's "data": its "orderList" when it is a map holding that key, else the data itself;
// of a list every element that is a map, in order; anything else gives none.
QList<Json> parseOrderList(const Json& data);
// The "totalCount" of a map, cut to an integer; none when data is no map or the value is no number.
std::optional<std::int64_t> readTotalCount(const Json& data);

// The state badge: its label and colours.
struct OrderStatusStyle {
  QString label;
  QColor background;
  QColor text;
  bool operator==(const OrderStatusStyle&) const = default;
};
OrderStatusStyle orderStatusStyle(const QString& orderState);
// The price is red while the order waits for its payment.
bool priceRedForState(const QString& orderState);
// "orderValue": "-" when absent, a number with two decimals, any other value as its text.
QString formatOrderValue(const Json& value);

// What one order card shows: "orderName", "stateLabel", "badgeColor", "badgeTextColor", "price", "priceRed",
// "payWay", "createTime", "orderId" (texts already formatted).
QVariantMap orderCard(const Json& order);

}  // namespace dorvane
