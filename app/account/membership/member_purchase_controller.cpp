/*
 * Runs the member page's two independent loads, one for the user and one for the packages, and
 * turns their results into display lines and card maps. The user load shows the cached copy first,
 * then stores the backend's answer in the preferences before the page takes it over. Requests may
 * outlive the page, so the coroutines hold a QPointer to the controller and test it, together with
 * shown_, before they change its state. A card's payment dialog gets
 * refreshMemberInfoAfterPayment() as its success action, which closes the circle from a paid order
 * back to the user load.
 */
#include "account/membership/member_purchase_controller.h"

#include <QPointer>
#include <QUrl>

#include "account/membership/member_package.h"
#include "account/membership/payment_dialog_controller.h"
#include "account/membership/view_lifetime.h"
#include "account/orders/record_numbers.h"
#include "backend/request.h"
#include "backend/env_config.h"
#include "backend/event_tracker.h"
#include "backend/payment_service.h"
#include "backend/preferences.h"
#include "backend/request_exception.h"
#include "backend/user_service.h"
#include "common/url_opener.h"

namespace dorvane {
namespace {

// A task that is already finished, so that the payment dialog has something to await when the page
// is gone.
QCoro::Task<void> pageNoop() { co_return; }

// Lets lookups go on over an empty map when a nested value is null, a list or a text. The result
// refers either to the argument or to the static map, so the argument must outlive it.
const Json& pageMapOr(const Json& value) {
  static const Json kEmpty = Json::object();
  return value.is_object() ? value : kEmpty;
}

// The "data" map of a user-information answer; an envelope the request client hands back instead of raising, or
// one without a "data" map, is a failure (so that nothing is stored from it).
const Json& userDataOf(const Json& envelope) {
  const Json& data = Request::successData(envelope, QStringLiteral("请求失败"));
  if (!data.is_object()) throw RequestException(QStringLiteral("用户信息格式错误"));
  return data;
}

// The member summary keys, each write awaited before the next: level, points, end time, member flag.
QCoro::Task<void> persistUserSummary(Preferences& preferences, Json data) {
  // `data` is a by-value parameter and so lives in the coroutine frame; a reference parameter
  // could dangle after the first await, and these two maps with it.
  const Json& userMember = pageMapOr(member(data, "userMember"));
  const Json& pointsAccount = pageMapOr(member(data, "userPointsAccount"));
  const QString level = textOf(member(userMember, "memberLevel"));
  co_await preferences.setString(QStringLiteral("user_member_level"), level);
  // A points value that gives no integer is stored as 0.
  const qint64 available = truncatedInteger(member(pointsAccount, "availablePoints")).value_or(0);
  co_await preferences.setInt(QStringLiteral("user_points"), available);
  const Json& endTime = member(userMember, "endTime");
  // A null end time is stored as "-", the same text the backend sends for a free user in the
  // tests.
  const QString end = endTime.is_null() ? QStringLiteral("-") : textOf(endTime);
  co_await preferences.setString(QStringLiteral("user_end_time"), end);
  const Json& flag = member(data, "member");
  // Just a JSON true makes a member; 1 or "true" does not. The type is tested first because
  // get<bool>() throws on another type.
  const bool isMember = flag.is_boolean() && flag.get<bool>();
  co_await preferences.setBool(QStringLiteral("user_member"), isMember);
}

// Fetches the user information and stores it: the whole answer under "user_info", then the summary. Throws when
// the call fails or the answer holds no user information; the "data" map otherwise.
QCoro::Task<Json> fetchAndStoreUserInfo(UserService& user, Preferences& preferences) {
  auto fetch = user.getUserInfo();
  const Json envelope = co_await std::move(fetch);
  // Checked before the first write, so a failed answer leaves the earlier stored values untouched.
  Json data = userDataOf(envelope);
  const QString text = dumpJsonText(envelope);
  co_await preferences.setString(QStringLiteral("user_info"), text);
  // `data` is passed as a copy, which leaves this one whole for the return below.
  auto persist = persistUserSummary(preferences, data);
  co_await std::move(persist);
  co_return data;
}

}  // namespace

MemberPurchaseController::MemberPurchaseController(MemberPageServices services,
                                                   std::function<QCoro::Task<void>()> onMemberActivated,
                                                   QObject* parent)
    : QObject(parent), services_(std::move(services)), onMemberActivated_(std::move(onMemberActivated)) {}

MemberPurchaseController::~MemberPurchaseController() = default;

void MemberPurchaseController::start() {
  services_.tracker.trackPage(QString::fromUtf16(kVipPageName));
  // The task is not awaited: a QCoro task starts at once and runs on after its handle is dropped.
  // The end of the load shows through loading() and changed().
  loadData();
}

QCoro::Task<void> MemberPurchaseController::loadData() {
  QPointer<MemberPurchaseController> self(this);
  // The flag starts out true, so the first load emits nothing here; a later call raises it again.
  if (!loading_) {
    loading_ = true;
    emit changed();
  }
  // Both start at once; each catches its own failures.
  auto user = loadUserInfo();
  auto packages = loadPackages();
  // Both requests are already running, so awaiting them in turn takes as long as the slower one,
  // not the sum.
  co_await std::move(user);
  co_await std::move(packages);
  if (self && self->shown_) {
    self->loading_ = false;
    emit self->changed();
  }
}

QCoro::Task<void> MemberPurchaseController::loadPackages() {
  QPointer<MemberPurchaseController> self(this);
  QList<Json> packages;
  try {
    auto fetch = services_.payment.getMemberGiftPackageList();
    const Json envelope = co_await std::move(fetch);
    // A failure code throws here even when the answer carries a list, which ends in an empty
    // package list.
    const Json& data = Request::successData(envelope, QStringLiteral("请求失败"));
    if (data.is_array()) {
      for (const Json& element : data) {
        // Elements that are not maps are dropped, so a card's index counts the kept packages, not
        // the backend's elements.
        if (element.is_object()) packages.append(element);
      }
    }
  } catch (...) {
    // No packages.
  }
  // Shown when the first load ends.
  if (self && self->shown_) self->packages_ = std::move(packages);
}

QCoro::Task<void> MemberPurchaseController::loadUserInfo() {
  QPointer<MemberPurchaseController> self(this);
  UserService& user = services_.user;
  Preferences& preferences = services_.preferences;
  try {
    // Read before the fetch, which overwrites the stored copy; the old values are needed again
    // when the fresh answer is applied.
    const CachedUserInfo cached = readCachedUserInfo(preferences);
    if (shown_) {
      applyCachedUserInfo(summary_, cached);
      emit changed();
    }
    auto fetch = fetchAndStoreUserInfo(user, preferences);
    const Json fresh = co_await std::move(fetch);
    // The preferences are already written at this point, so a page closed meanwhile loses just the
    // display update.
    if (!self || !self->shown_) co_return;
    applyFreshUserInfo(self->summary_, fresh, cached);
    emit self->changed();
  } catch (...) {
    // What the page shows stays.
  }
}

QCoro::Task<void> MemberPurchaseController::refreshMemberInfoAfterPayment() {
  QPointer<MemberPurchaseController> self(this);
  UserService& user = services_.user;
  Preferences& preferences = services_.preferences;
  // Copied into the coroutine frame, since the member goes with the controller while the awaits
  // below are pending.
  const std::function<QCoro::Task<void>()> onMemberActivated = onMemberActivated_;
  auto refresh = fetchAndStoreUserInfo(user, preferences);
  // A failure leaves the coroutine here, before the reload and the callback.
  co_await std::move(refresh);
  // Taken from what the fetch has just stored, so the answer does not depend on the page still
  // existing.
  const bool isMember = preferences.getBool(QStringLiteral("user_member")).value_or(false);
  if (self) {
    // Fetches a second time, so one successful refresh asks the backend for the user twice while
    // the page lives.
    auto reload = self->loadUserInfo();
    co_await std::move(reload);
  }
  if (isMember && onMemberActivated) {
    auto activated = onMemberActivated();
    co_await std::move(activated);
  }
}

QString MemberPurchaseController::userNameLine() const {
  return QStringLiteral("昵称: ") + (summary_.userName.isEmpty() ? QStringLiteral("未设置") : summary_.userName);
}

QString MemberPurchaseController::accountLine() const {
  return QStringLiteral("手机号: ") + (summary_.account.isEmpty() ? QStringLiteral("-") : summary_.account);
}

QString MemberPurchaseController::heading() const {
  return summary_.hasPurchasedPackage ? QStringLiteral("升级或续费订阅计划") : QStringLiteral("解锁 Dorvane 专业版权益");
}

QVariantList MemberPurchaseController::packageCards() const {
  QVariantList cards;
  cards.reserve(packages_.size());
  // Keeps the order of packages_, because openPaymentDialog() uses the card's position as an index
  // into it.
  for (const Json& package : packages_) cards.append(buildPackageCard(package, summary_.memberLevel).toVariant());
  return cards;
}

void MemberPurchaseController::openPaymentDialog(int packageIndex) {
  // The index comes from QML, so it is checked against the present list, which a reload may have
  // shortened.
  if (!shown_ || packageIndex < 0 || packageIndex >= packages_.size()) return;
  const Json& package = packages_[packageIndex];
  // Built from the same two inputs as the card on show, so the tap and the card agree on what a
  // free plan is.
  if (buildPackageCard(package, summary_.memberLevel).isFreePlan) return;
  Json properties = Json::object();
  properties["vellomir_plan_id"] = utf8(planIdFromPackage(package));
  properties["vellomir_subscribe_product_id"] = utf8(packageText(package, "giftId"));
  properties["vellomir_subscribe_product_name"] = utf8(packageText(package, "giftName"));
  services_.tracker.trackOnPage(QStringLiteral("vellomir_vip_subscribe_click"), QString::fromUtf16(kVipPageName),
                                std::move(properties));
  QPointer<MemberPurchaseController> self(this);
  // The controller is the dialog's parent, so a dialog still open is destroyed with the page.
  auto* dialog = new PaymentDialogController(
      {services_.payment, services_.clock, services_.messages, services_.opener, services_.env}, package,
      [self] { return self ? self->refreshMemberInfoAfterPayment() : pageNoop(); }, this);
  // Connected before the dialog is handed out, so that a close right after the request is noticed
  // too.
  deleteAfterViewIsGone(dialog, &PaymentDialogController::closed);
  emit paymentDialogRequested(dialog);
}

void MemberPurchaseController::openOrderDialog() {
  services_.tracker.trackOnPage(QStringLiteral("vellomir_vip_order_view"), QString::fromUtf16(kVipPageName),
                                Json::object());
  if (services_.showOrderDialog) services_.showOrderDialog();
}

void MemberPurchaseController::openPointsDialog() {
  services_.tracker.track(QStringLiteral("vellomir_points_view"), Json::object());
  if (services_.showPointsDialog) services_.showPointsDialog();
}

void MemberPurchaseController::openPaymentAgreement() {
  services_.opener.openUrl(QUrl(services_.env.paymentAgreementUrl()));
}

void MemberPurchaseController::close() {
  // A second call emits nothing. The flag falls before the signal, so slots of closed() already
  // find the page inactive.
  if (!shown_) return;
  shown_ = false;
  emit closed();
}

}  // namespace dorvane
