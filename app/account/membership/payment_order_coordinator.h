#pragma once

// The two backend operations of a QR-code payment (create an order, query its state) and the poll that follows an
// order until it is paid or has failed. It knows nothing of the dialog that shows the order: the dialog hands
// actions to startPolling() and the coordinator awaits them.
//
//   PaymentOrderFlowCoordinator flow(payment, clock);
//   PaymentOrderCreateResult order = co_await flow.createOrder(name, "ALIPAY", productId, trackingParams);
//   flow.startPolling(order.orderId, onStateChanged, onPaid, onFailed);   // first query one interval later
#include <chrono>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "backend/json_text.h"

namespace dorvane {

class AppTimer;
class Clock;
class PaymentService;

// The order states the flow tells apart; any other text counts as not yet confirmed.
inline constexpr char16_t kOrderPendingPay[] = u"PENDING_PAY";
inline constexpr char16_t kOrderPaySuccess[] = u"PAY_SUCCESS";
inline constexpr char16_t kOrderPayFail[] = u"PAY_FAIL";

struct PaymentOrderCreateResult {
  QString orderId;     // empty when the answer lacks it
  QString qrCode;      // the text to encode as the QR code
  QString orderState;
};

class PaymentOrderFlowCoordinator : public QObject {
  Q_OBJECT

 public:
  using StateAction = std::function<QCoro::Task<void>(QString state)>;
  using Action = std::function<QCoro::Task<void>()>;

  static constexpr std::chrono::milliseconds kPollInterval{1000};

  PaymentOrderFlowCoordinator(PaymentService& payment, Clock& clock, QObject* parent = nullptr);
  ~PaymentOrderFlowCoordinator() override;

  // Posts the order ("orderName", "productId", "orderType" "VIP_RECHARGE", "payWay", "timeStamp" now in ms,
  // "qtParams") and reads the answer's "data". Throws the request's failure; an envelope the request client hands
  // back unchanged ("403", "50005"–"50007") throws RequestException with its message.
  QCoro::Task<PaymentOrderCreateResult> createOrder(QString orderName, QString payWay, QString productId,
                                                    Json trackingParams);
  // Stops any poll and queries `orderId` every pollInterval (the first one interval from now), never two queries
  // at once. Each answered state goes to `onStateChanged`; "PAY_SUCCESS" stops the poll and runs `onPaid`,
  // "PAY_FAIL" stops it and runs `onFailed`. A failed query (or action) is skipped; the next tick tries again.
  void startPolling(QString orderId, StateAction onStateChanged, Action onPaid, Action onFailed);
  void stopPolling();
  bool isPolling() const { return timer_ != nullptr; }
  // A state query (with the actions its answer runs) is in flight.
  bool isQuerying() const { return querying_; }
  // The answer's "data"."orderState" as text (empty when absent). Throws like createOrder().
  QCoro::Task<QString> queryOrderState(QString orderId);

  std::chrono::milliseconds pollInterval = kPollInterval;

 private:
  struct Poll;
  void onTick();
  QCoro::Task<void> runTick(std::shared_ptr<Poll> poll);

  PaymentService& payment_;
  Clock& clock_;
  std::unique_ptr<AppTimer> timer_;
  std::shared_ptr<Poll> poll_;
  bool querying_ = false;
};

}  // namespace dorvane
