#pragma once

// Orders, points history and membership gift packages.
#include <qcoro/qcorotask.h>

#include "backend/json_text.h"

namespace dorvane {

class Request;

class PaymentService {
 public:
  static constexpr int kPageSize = 10;

  explicit PaymentService(Request& request) : request_(request) {}

  QCoro::Task<Json> getPaymentOrderList(qint64 pageNum);
  QCoro::Task<Json> getPaymentOrderDetail(Json orderId);
  // The purchase flow's order: "orderName", "productId", "orderType", "payWay", "timeStamp", "qtParams".
  QCoro::Task<Json> createPaymentOrder(Json order);
  QCoro::Task<Json> getPointsFlow(Json changeType, qint64 pageNum);
  QCoro::Task<Json> getMemberGiftPackageList();

 private:
  Request& request_;
};

}  // namespace dorvane
