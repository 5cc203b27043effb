/*
 * Creates a payment order with the backend, then asks for its state on a repeating timer until the
 * answer is final. startPolling() stores a Poll and starts the timer; a timeout goes through
 * onTick() to runTick(), which awaits queryOrderState() and then the run's actions. querying_ is
 * shared by successive runs and lets one polled query through at a time. The coordinator may be
 * destroyed or the run replaced while a query is awaited, so runTick() holds its own reference to
 * the Poll and compares it with poll_.
 */
#include "account/membership/payment_order_coordinator.h"

#include <QPointer>

#include "backend/request.h"
#include "backend/payment_service.h"
#include "common/clock.h"

namespace dorvane {
namespace {

// The answer's "data" map, after refusing an envelope the request client hands back instead of raising.
Json orderDataOf(const Json& envelope) {
  const Json& data = Request::successData(envelope, QStringLiteral("请求失败"));
  return data.is_object() ? data : Json::object();
}

}  // namespace

// One run of startPolling(): its order and actions, and whether it has seen "PAY_SUCCESS". A tick still running
// for an earlier run finds its run replaced and hands nothing on.
struct PaymentOrderFlowCoordinator::Poll {
  QString orderId;
  StateAction onStateChanged;
  Action onPaid;
  Action onFailed;
  bool completed = false;
};

PaymentOrderFlowCoordinator::PaymentOrderFlowCoordinator(PaymentService& payment, Clock& clock, QObject* parent)
    : QObject(parent), payment_(payment), clock_(clock) {}

// Defined here because the header only forward-declares AppTimer, and unique_ptr needs the
// complete type to delete it.
PaymentOrderFlowCoordinator::~PaymentOrderFlowCoordinator() = default;

QCoro::Task<PaymentOrderCreateResult> PaymentOrderFlowCoordinator::createOrder(QString orderName, QString payWay,
                                                                               QString productId,
                                                                               Json trackingParams) {
  Json order = Json::object();
  order["orderName"] = utf8(orderName);
  order["productId"] = utf8(productId);
  order["orderType"] = "VIP_RECHARGE";
  order["payWay"] = utf8(payWay);
  order["timeStamp"] = clock_.now().toMSecsSinceEpoch();
  order["qtParams"] = std::move(trackingParams);
  auto call = payment_.createPaymentOrder(std::move(order));
  const Json envelope = co_await std::move(call);
  const Json data = orderDataOf(envelope);
  co_return PaymentOrderCreateResult{textOf(member(data, "orderId")), textOf(member(data, "qrCode")),
                                     textOf(member(data, "orderState"))};
}

QCoro::Task<QString> PaymentOrderFlowCoordinator::queryOrderState(QString orderId) {
  auto call = payment_.getPaymentOrderDetail(Json(utf8(orderId)));
  const Json envelope = co_await std::move(call);
  co_return textOf(member(orderDataOf(envelope), "orderState"));
}

void PaymentOrderFlowCoordinator::startPolling(QString orderId, StateAction onStateChanged, Action onPaid,
                                               Action onFailed) {
  stopPolling();
  // A fresh object for each run, even for the same order id, so comparing pointers tells an old
  // run from the current one.
  poll_ = std::make_shared<Poll>(
      Poll{std::move(orderId), std::move(onStateChanged), std::move(onPaid), std::move(onFailed), false});
  timer_ = clock_.createTimer();
  timer_->setSingleShot(false);
  connect(timer_.get(), &AppTimer::timeout, this, &PaymentOrderFlowCoordinator::onTick);
  timer_->start(pollInterval);
}

void PaymentOrderFlowCoordinator::stopPolling() {
  if (timer_) {
    timer_->stop();
    // The timer may be the sender of the tick that stops it.
    timer_.release()->deleteLater();
  }
}

void PaymentOrderFlowCoordinator::onTick() {
  // Ticks that fall within a running query or its actions are dropped, not queued: with ticks
  // every 1000 ms and a query sent at 1000 that takes 2500, those at 2000 and 3000 do nothing and
  // the one at 4000 asks again.
  if (querying_ || !poll_ || poll_->completed || poll_->orderId.isEmpty()) return;
  runTick(poll_);
}

QCoro::Task<void> PaymentOrderFlowCoordinator::runTick(std::shared_ptr<Poll> poll) {
  QPointer<PaymentOrderFlowCoordinator> self(this);
  querying_ = true;
  try {
    auto query = queryOrderState(poll->orderId);
    const QString state = co_await std::move(query);
    if (!self || self->poll_ != poll) {
      // This early return bypasses the reset at the end; without one here the new run's ticks
      // would all be dropped.
      if (self) self->querying_ = false;
      co_return;
    }
    if (poll->onStateChanged) {
      auto changed = poll->onStateChanged(state);
      co_await std::move(changed);
    }
    if (state == QStringView(kOrderPaySuccess)) {
      poll->completed = true;
      if (self && self->poll_ == poll) self->stopPolling();
      if (poll->onPaid) {
        auto paid = poll->onPaid();
        co_await std::move(paid);
      }
    } else if (state == QStringView(kOrderPayFail)) {
      if (self && self->poll_ == poll) self->stopPolling();
      if (poll->onFailed) {
        auto failed = poll->onFailed();
        co_await std::move(failed);
      }
    }
  } catch (...) {
    // A failed query or action skips this tick; the next one asks again.
  }
  // Reached after an exception too, so a failed query does not block later ticks.
  if (self) self->querying_ = false;
}

}  // namespace dorvane
