#pragma once

// The member centre page: who is logged in, the plan, its expiry and the remaining points (first from the copy in
// the preferences, then from the backend), and the membership packages for sale. A package's card opens the
// payment dialog (paymentDialogRequested); after a paid order the page fetches the user information again, stores
// it, reloads itself and, when the user is now a member, runs the opener's `onMemberActivated`.
// The order and points dialogs are opened through ports the application fills.
#include <functional>

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "account/membership/member_summary.h"
#include "account/membership/payment_dialog_controller.h"
#include "backend/json_text.h"

namespace dorvane {

class Clock;
class EnvConfig;
class EventTracker;
class MessageBarService;
class PaymentService;
class Preferences;
class UrlOpener;
class UserService;

inline constexpr char16_t kVipPageName[] = u"vellomir_vip";

// What the member page and its payment dialog use; the application makes one and the page host hands it on.
struct MemberPageServices {
  PaymentService& payment;
  UserService& user;
  Preferences& preferences;
  EventTracker& tracker;
  Clock& clock;
  MessageBarService& messages;
  UrlOpener& opener;
  const EnvConfig& env;
  // The order management and points detail dialogs (empty: the buttons only track).
  std::function<void()> showOrderDialog = nullptr;
  std::function<void()> showPointsDialog = nullptr;
};

class MemberPurchaseController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the member page host")
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  // "昵称: …" and "手机号: …".
  Q_PROPERTY(QString userNameLine READ userNameLine NOTIFY changed)
  Q_PROPERTY(QString accountLine READ accountLine NOTIFY changed)
  Q_PROPERTY(QString planText READ planText NOTIFY changed)
  Q_PROPERTY(bool member READ member NOTIFY changed)
  Q_PROPERTY(QString expireText READ expireText NOTIFY changed)
  Q_PROPERTY(int availablePoints READ availablePoints NOTIFY changed)
  Q_PROPERTY(QString heading READ heading NOTIFY changed)
  // One map a package, in the backend's order (see MemberPackageCard::toVariant).
  Q_PROPERTY(QVariantList packageCards READ packageCards NOTIFY changed)

 public:
  // `onMemberActivated`: run after a payment refresh that leaves the user a member (may be empty).
  MemberPurchaseController(MemberPageServices services, std::function<QCoro::Task<void>()> onMemberActivated,
                           QObject* parent = nullptr);
  ~MemberPurchaseController() override;

  // Tracks the page and runs loadData(); the page calls it once when it is created.
  Q_INVOKABLE void start();
  QCoro::Task<void> loadData();
  QCoro::Task<void> loadPackages();
  QCoro::Task<void> loadUserInfo();
  // The payment dialog's success action. Throws when the user information cannot be fetched and stored.
  QCoro::Task<void> refreshMemberInfoAfterPayment();

  bool loading() const { return loading_; }
  QString userNameLine() const;
  QString accountLine() const;
  QString planText() const { return summary_.planText(); }
  bool member() const { return summary_.isMember; }
  QString expireText() const { return summary_.displayExpireTime(); }
  int availablePoints() const { return static_cast<int>(summary_.availablePoints); }
  QString heading() const;
  QVariantList packageCards() const;
  const MemberSummary& summary() const { return summary_; }
  const QList<Json>& packages() const { return packages_; }

  // The card's tap (a free-plan card ignores it): tracks the subscription click and opens the payment dialog.
  Q_INVOKABLE void openPaymentDialog(int packageIndex);
  Q_INVOKABLE void openOrderDialog();
  Q_INVOKABLE void openPointsDialog();
  Q_INVOKABLE void openPaymentAgreement();
  // The back button: the page goes; loads that answer later change nothing.
  Q_INVOKABLE void close();

 signals:
  void changed();
  // The screen shows the dialog (modal, not closed by a tap outside); it belongs to this controller.
  void paymentDialogRequested(dorvane::PaymentDialogController* dialog);
  void closed();

 private:
  QCoro::Task<Json> fetchUserData();

  MemberPageServices services_;
  std::function<QCoro::Task<void>()> onMemberActivated_;
  bool loading_ = true;
  bool shown_ = true;
  QList<Json> packages_;
  MemberSummary summary_;
};

}  // namespace dorvane
