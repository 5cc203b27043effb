/*
 * Creates a new controller for each opened dialog and feeds it through ports that wrap the payment
 * and engine calls.
 */
#include "account/orders/order_dialogs.h"

#include "backend/payment_service.h"
#include "engine_client/engine_client.h"

namespace dorvane {

OrderDialogs::Ports OrderDialogs::portsOf(PaymentService& payment, EngineClient& engine) {
  return {
      .fetchOrders = [&payment](qint64 page) { return payment.getPaymentOrderList(page); },
      .points = {.fetchFlow = [&payment](QString changeType,
                                         qint64 page) { return payment.getPointsFlow(Json(utf8(changeType)), page); },
                 .listSessions = [&engine] { return engine.sessionList(); }},
  };
}

void OrderDialogs::showOrderDialog() {
  // Parented to this object, so it is destroyed with it at the latest.
  auto* controller = new OrderListController(ports_.fetchOrders, this);
  // Emitted before start(), so a directly connected host already has the controller when loading
  // begins.
  emit orderDialogRequested(controller);
  controller->start();
}

void OrderDialogs::showPointsDialog() {
  auto* controller = new PointsDetailController(ports_.points, this);
  emit pointsDialogRequested(controller);
  controller->start();
}

}  // namespace dorvane
