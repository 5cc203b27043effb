#pragma once

// Opens the member centre's order management and points detail dialogs: each show call makes the dialog's
// controller, asks the window's dialog host (which listens to the request signals) to show it, and starts its
// first load. The host destroys the view once it has closed, and the view closes its controller as it goes; the
// controller then goes too.
//
//   orderDialogs.showOrderDialog();   // from the member page's "订单管理"
//   orderDialogs.showPointsDialog();  // from its "积分详情"
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "account/orders/order_list_controller.h"
#include "account/orders/points_detail_controller.h"

namespace dorvane {

class EngineClient;
class PaymentService;

class OrderDialogs : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application's assembly")

 public:
  struct Ports {
    OrderListController::FetchPage fetchOrders;
    PointsDetailController::Ports points;
  };
  // The ports over the payment calls and the engine's session list (both outlive this object).
  static Ports portsOf(PaymentService& payment, EngineClient& engine);

  explicit OrderDialogs(Ports ports, QObject* parent = nullptr) : QObject(parent), ports_(std::move(ports)) {}

  Q_INVOKABLE void showOrderDialog();
  Q_INVOKABLE void showPointsDialog();

 signals:
  // The host shows the dialog of `controller` and destroys the view once it has closed.
  void orderDialogRequested(dorvane::OrderListController* controller);
  void pointsDialogRequested(dorvane::PointsDetailController* controller);

 private:
  Ports ports_;
};

}  // namespace dorvane
