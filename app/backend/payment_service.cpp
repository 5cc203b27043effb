/*
 * Sends each order, points or gift request as one POST with its arguments under "data" and returns
 * the client's task directly. Paged lists share kPageSize, so callers choose only the page.
 */
#include "backend/payment_service.h"

#include "backend/request.h"

namespace dorvane {

QCoro::Task<Json> PaymentService::getPaymentOrderList(qint64 pageNum) {
  // Page 2 is sent as {"data": {"pageNum": 2, "pageSize": 10}}.
  return request_.post(QStringLiteral("/payment/order/list"),
                       Json{{"data", {{"pageNum", pageNum}, {"pageSize", kPageSize}}}});
}

QCoro::Task<Json> PaymentService::getPaymentOrderDetail(Json orderId) {
  // The id stays a Json value, so a number goes out as a number and a text as a text.
  return request_.post(QStringLiteral("/payment/order/detail"), Json{{"data", {{"orderId", std::move(orderId)}}}});
}

QCoro::Task<Json> PaymentService::createPaymentOrder(Json order) {
  return request_.post(QStringLiteral("/payment/order/create"), Json{{"data", std::move(order)}});
}

QCoro::Task<Json> PaymentService::getPointsFlow(Json changeType, qint64 pageNum) {
  return request_.post(QStringLiteral("/points/flow"),
                       Json{{"data", {{"changeType", std::move(changeType)}, {"pageNum", pageNum}, {"pageSize", kPageSize}}}});
}

QCoro::Task<Json> PaymentService::getMemberGiftPackageList() {
  // Unlike the other calls here, this one passes RequestConfig{false}.
  return request_.post(QStringLiteral("/giftPackage/getMemberGiftPackageList"), Json{{"data", Json::object()}},
                       RequestConfig{false});
}

}  // namespace dorvane
