/*
 * Runs one payment dialog from the press of the pay button to the close after payment. createOrder
 * asks the order flow for an order, stores its id, state and QR text, and starts a poll whose
 * callbacks update the state or lead to handlePaid. Two guards decide whether a late answer still
 * counts: a QPointer for a destroyed dialog, and the pair shown_ and creation_ for one that was
 * closed or switched. Code that resumes after a co_await must test them before it touches a
 * member.
 */
#include "account/membership/payment_dialog_controller.h"

#include <cmath>

#include <QUrl>

#include "account/membership/member_package.h"
#include "account/membership/member_purchase_controller.h"
#include "backend/env_config.h"
#include "common/qr_code.h"
#include "common/message_bar_service.h"
#include "common/url_opener.h"

namespace dorvane {
namespace {

QString orderFailureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("未知错误");
  }
}

QCoro::Task<void> dialogNoop() { co_return; }

}  // namespace

// Services holds references, so the objects behind them must outlive the dialog.
PaymentDialogController::PaymentDialogController(Services services, Json package,
                                                 std::function<QCoro::Task<void>()> onPaid, QObject* parent)
    : QObject(parent),
      services_(services),
      package_(std::move(package)),
      onPaid_(std::move(onPaid)),
      orderFlow_(services.payment, services.clock) {}

PaymentDialogController::~PaymentDialogController() = default;

QString PaymentDialogController::title() const {
  // The price is shown as sent, so "99.00" keeps its zeros here while payAmount turns it into the
  // number 99.0.
  QString price = packageText(package_, "giftPrice");
  if (price.isEmpty()) price = QStringLiteral("0");
  return QStringLiteral("扫码支付 ") + price + QStringLiteral(" 元");
}

Json PaymentDialogController::payAmount(const Json& package) {
  const Json& price = member(package, "giftPrice");
  if (price.is_number()) return price;
  const QString text = textOf(price).trimmed();
  bool ok = false;
  // Whole numbers are tried first so that "30" is sent as 30 and not as 30.0; "99.00" fails here
  // and goes on to the decimal parse.
  const qlonglong whole = text.toLongLong(&ok);
  if (ok) return Json(whole);
  const double decimal = text.toDouble(&ok);
  if (ok && std::isfinite(decimal)) return Json(decimal);
  return Json(0);
}

QString PaymentDialogController::payChannel(const QString& payWay) {
  return payWay == QStringView(kPayWayWechat) ? QStringLiteral("微信") : QStringLiteral("支付宝");
}

QString PaymentDialogController::statusText(const QString& orderState) {
  if (orderState == QStringView(kOrderPaySuccess)) return QStringLiteral("支付成功");
  if (orderState == QStringView(kOrderPayFail)) return QStringLiteral("支付失败，请重试");
  if (orderState == QStringView(kOrderPendingPay)) return QStringLiteral("请扫码完成支付");
  // Covers the time before an order, when the state is empty, as well as states not named above,
  // such as "CLOSED".
  return QStringLiteral("请先确认支付");
}

Json PaymentDialogController::trackingParams(const Json& package, const QString& payWay) {
  // Keys are sent in the order they are set here, and the wire test compares that order.
  Json properties = Json::object();
  properties["vellomir_plan_id"] = utf8(planIdFromPackage(package));
  properties["vellomir_subscribe_product_id"] = utf8(packageText(package, "giftId"));
  properties["vellomir_subscribe_product_name"] = utf8(packageText(package, "giftName"));
  properties["vellomir_pay_channel"] = utf8(payChannel(payWay));
  properties["vellomir_pay_amount"] = payAmount(package);
  Json params = Json::object();
  params["pageName"] = utf8(QString::fromUtf16(kVipPageName));
  params["customProperty"] = std::move(properties);
  return params;
}

void PaymentDialogController::switchPayWay(const QString& way) {
  if (way == payWay_ || !shown_) return;
  payWay_ = way;
  if (creating_) {
    // The order being made is for the old way: its answer (or failure) is dropped, and the new way's button
    // works at once.
    ++creation_;
    creating_ = false;
  }
  // Either field alone marks an order: an answer may bring a QR text without an id, or an id
  // without a drawable text.
  if (!qrCode_.isEmpty() || !orderId_.isEmpty()) resetPaymentState();
  emit changed();
}

void PaymentDialogController::resetPaymentState() {
  orderFlow_.stopPolling();
  qrCode_.clear();
  orderId_.clear();
  orderState_.clear();
}

QCoro::Task<void> PaymentDialogController::createOrder() {
  // creating_ is set before the first suspension, so a second press on the same thread already
  // finds it true and makes no second order.
  if (creating_ || !shown_) co_return;
  QPointer<PaymentDialogController> self(this);
  // The number stays in this coroutine while creation_ moves on. If creation 1 is waiting and the
  // pay way is switched, creation_ becomes 2 and the answer to 1 is dropped; the next press is
  // number 3.
  const int creation = ++creation_;
  creating_ = true;
  emit changed();
  std::exception_ptr failure;
  try {
    auto create = orderFlow_.createOrder(packageText(package_, "giftName"), payWay_,
                                         packageText(package_, "giftId"), trackingParams(package_, payWay_));
    const PaymentOrderCreateResult result = co_await std::move(create);
    // The dialog may have been destroyed, closed or switched during the wait, so nothing of the
    // result is stored before this test.
    if (!self || !self->showsCreation(creation)) co_return;
    orderId_ = result.orderId;
    orderState_ = result.orderState;
    // A text no QR symbol holds keeps the placeholder; the order is still followed.
    const bool drawable = result.qrCode.isEmpty() || !encodeQrCode(result.qrCode).isNull();
    qrCode_ = drawable ? result.qrCode : QString();
    emit changed();
    if (!drawable) services_.messages.show(QStringLiteral("创建订单失败: 二维码内容过长"));
    if (!orderId_.isEmpty()) startPolling();
  } catch (...) {
    failure = std::current_exception();
  }
  // Tested again because a failed creation jumps past the check above. It also protects creating_:
  // a dropped creation must not clear the flag of the one that followed it.
  if (!self || !self->showsCreation(creation)) co_return;
  if (failure) services_.messages.show(QStringLiteral("创建订单失败: ") + orderFailureText(failure));
  creating_ = false;
  emit changed();
}

void PaymentDialogController::startPolling() {
  // Stopping first leaves at most one poll per dialog, even when there is no id to follow.
  orderFlow_.stopPolling();
  if (orderId_.isEmpty()) return;
  QPointer<PaymentDialogController> self(this);
  // Plain lambdas handing back tasks: a lambda that is itself a coroutine would read its captures from a
  // function object the poll may have dropped by the time it resumes.
  orderFlow_.startPolling(
      orderId_,
      [self](QString state) {
        // A query already under way when the dialog closes may still answer; its state is then
        // ignored.
        if (self && self->shown_) {
          self->orderState_ = state;
          emit self->changed();
        }
        return dialogNoop();
      },
      [self]() { return self ? self->handlePaid() : dialogNoop(); },
      [] { return dialogNoop(); });
}

QCoro::Task<void> PaymentDialogController::handlePaid() {
  if (!shown_) co_return;
  QPointer<PaymentDialogController> self(this);
  services_.messages.show(QStringLiteral("支付成功"));
  if (onPaid_) {
    auto paid = onPaid_();
    co_await std::move(paid);
  }
  // The refresh is awaited first, and the dialog may be gone by the time it ends, hence the test
  // through `self`.
  if (self && self->shown_) self->close();
}

void PaymentDialogController::openAgreement() {
  services_.opener.openUrl(QUrl(services_.env.paymentAgreementUrl()));
}

void PaymentDialogController::close() {
  if (!shown_) return;
  // Cleared before the signal, so listeners read shown() as false and a second close() emits
  // nothing.
  shown_ = false;
  orderFlow_.stopPolling();
  emit closed();
}

}  // namespace dorvane
