#pragma once

// The payment dialog of one membership package: the chosen pay way, the order created on the backend with its QR
// code text and last known state, and the poll that follows it (PaymentOrderFlowCoordinator). A paid order shows
// the notice "支付成功", runs the opener's `onPaid` (the member page's refresh) and then closes the dialog.
// close() ends everything still running: a creation that answers later is dropped and no poll starts.
#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "account/membership/payment_order_coordinator.h"
#include "backend/json_text.h"

namespace dorvane {

class Clock;
class EnvConfig;
class MessageBarService;
class PaymentService;
class UrlOpener;

inline constexpr char16_t kPayWayAlipay[] = u"ALIPAY";
inline constexpr char16_t kPayWayWechat[] = u"WECHAT";

class PaymentDialogController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the member page")
  // "扫码支付 <price> 元".
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString payWay READ payWay NOTIFY changed)
  Q_PROPERTY(QString qrCode READ qrCode NOTIFY changed)
  Q_PROPERTY(QString orderId READ orderId NOTIFY changed)
  Q_PROPERTY(QString orderState READ orderState NOTIFY changed)
  Q_PROPERTY(bool creating READ creating NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  // The status line is drawn in red.
  Q_PROPERTY(bool statusIsFailure READ statusIsFailure NOTIFY changed)
  Q_PROPERTY(bool shown READ shown NOTIFY closed)

 public:
  struct Services {
    PaymentService& payment;
    Clock& clock;
    MessageBarService& messages;
    UrlOpener& opener;
    const EnvConfig& env;
  };

  // `package`: the package record as the backend sent it. `onPaid`: awaited after a paid order (may be empty).
  PaymentDialogController(Services services, Json package, std::function<QCoro::Task<void>()> onPaid,
                          QObject* parent = nullptr);
  ~PaymentDialogController() override;

  QString title() const;
  QString payWay() const { return payWay_; }
  QString qrCode() const { return qrCode_; }
  QString orderId() const { return orderId_; }
  QString orderState() const { return orderState_; }
  bool creating() const { return creating_; }
  QString statusText() const { return statusText(orderState_); }
  bool statusIsFailure() const { return orderState_ == QStringView(kOrderPayFail); }
  bool shown() const { return shown_; }
  PaymentOrderFlowCoordinator& orderFlow() { return orderFlow_; }

  // The same pay way does nothing; another one is selected, and an order already shown is forgotten (its poll
  // stopped, no backend call) so that the placeholder returns. A creation still running is dropped: its answer
  // belongs to the old way.
  Q_INVOKABLE void switchPayWay(const QString& way);
  // "同意并支付": ignored while a creation runs.
  Q_INVOKABLE void requestCreateOrder() { createOrder(); }
  QCoro::Task<void> createOrder();
  // The payment agreement page, with the system's URL opener.
  Q_INVOKABLE void openAgreement();
  // The close button (and the close after payment): stops the poll and drops what is still running.
  Q_INVOKABLE void close();

  // The rules of the dialog, on a package record.
  // "giftPrice" as a number: itself when it is one, else its text parsed (integer or decimal), else 0.
  static Json payAmount(const Json& package);
  static QString payChannel(const QString& payWay);
  static QString statusText(const QString& orderState);
  // "qtParams" of the order: "pageName" "vellomir_vip" and the plan, product and payment properties.
  static Json trackingParams(const Json& package, const QString& payWay);

 signals:
  void changed();
  void closed();

 private:
  void resetPaymentState();
  // The dialog is shown and the creation numbered `creation` is the one it waits for.
  bool showsCreation(int creation) const { return shown_ && creation_ == creation; }
  void startPolling();
  QCoro::Task<void> handlePaid();

  Services services_;
  Json package_;
  std::function<QCoro::Task<void>()> onPaid_;
  PaymentOrderFlowCoordinator orderFlow_;
  QString payWay_ = QString::fromUtf16(kPayWayAlipay);
  QString qrCode_;
  QString orderId_;
  QString orderState_;
  bool creating_ = false;
  // Counts the creations started and dropped; a creation whose number is no longer current is not shown.
  int creation_ = 0;
  bool shown_ = true;
};

}  // namespace dorvane
