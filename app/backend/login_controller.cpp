/*
 * Runs the login screen: a WeChat code is loaded and polled until the phone confirms it, or a
 * phone number is checked and sent with its SMS code. Both ways end in completeLogin(), which
 * stores the credentials, calls the success callback and undoes a partly stored login. The work is
 * done in coroutines that nobody waits for, so the controller may be destroyed at any suspension:
 * they hold copies of what they need and test a QPointer before touching the object again. Flags
 * such as qrLoggingIn_ and sendingCode_ keep a second run from starting.
 */
#include "backend/login_controller.h"

#include <QPointer>
#include <QRegularExpression>

#include "backend/backend_calls.h"
#include "backend/log_printer.h"
#include "backend/event_tracker.h"
#include "backend/json_text.h"
#include "backend/preference_access.h"
#include "common/clock.h"

namespace dorvane {

using namespace Qt::StringLiterals;

namespace {

constexpr std::chrono::seconds kPollInterval{2};
constexpr std::chrono::seconds kCountdownTick{1};
constexpr int kCountdownStart = 60;

enum class LoginKind { wechat, sms };

// The submit events spell the same two words as literals; change them together.
QString loginTypeName(LoginKind kind) { return kind == LoginKind::wechat ? u"微信"_s : u"短信"_s; }

// The answer's "data", or an empty object when it has none.
nlohmann::ordered_json dataOf(const nlohmann::ordered_json& answer) {
  // An answer of another shape gives an empty object, so that member() then finds null for each
  // key instead of failing.
  if (answer.is_object()) {
    const auto it = answer.find("data");
    if (it != answer.end() && it->is_object()) return *it;
  }
  return nlohmann::ordered_json::object();
}

// A failure of this screen's own making, shown after "登录失败: ".
class LoginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Stores the credentials of a login answer, then the user information they unlock.
QCoro::Task<void> persistLoginResponse(LoginController::Services services, nlohmann::ordered_json answer) {
  const nlohmann::ordered_json data = dataOf(answer);
  QString tokenType = textOf(member(data, "tokenType"));
  QString token = textOf(member(data, "token"));
  // Unless both fields are there, the pair is taken from accessToken, which may carry its type in
  // front: "Bearer abc" splits at the blank into "Bearer" and "abc", while a plain "abc" gets the
  // type Bearer.
  if (tokenType.isEmpty() || token.isEmpty()) {
    const QString accessToken = textOf(member(data, "accessToken")).trimmed();
    if (!accessToken.isEmpty()) {
      const qsizetype blank = accessToken.indexOf(u' ', 1);
      if (blank < 0) {
        tokenType = u"Bearer"_s;
        token = accessToken;
      } else {
        tokenType = accessToken.left(blank).trimmed();
        token = accessToken.mid(blank + 1).trimmed();
      }
    }
  }
  // Thrown before anything is set or stored; completeLogin() catches it.
  if (token.isEmpty() || tokenType.isEmpty()) throw LoginError("登录凭证缺失，请重试");
  // The backend needs the credentials before it is asked for the user. They reach the preferences
  // only after that answer came, so a failed request leaves no token there.
  services.backend.setAuthToken(tokenType, token);
  auto fetchUser = services.backend.getUserInfo();
  const nlohmann::ordered_json userInfo = co_await std::move(fetchUser);
  auto storeToken = services.preferences.setString(u"token"_s, token);
  co_await std::move(storeToken);
  auto storeType = services.preferences.setString(u"token_type"_s, tokenType);
  co_await std::move(storeType);
  auto storeUser = services.backend.persistUserInfoResponse(userInfo);
  co_await std::move(storeUser);
}

// Undoes a login that was partly stored. Each step runs even when an earlier one failed: no credential may
// stay behind.
QCoro::Task<void> rollbackLoginSession(LoginController::Services services) {
  // Comes before the first suspension, so the backend has dropped the token while the removals are
  // still running.
  services.backend.setAuthToken(QString(), QString());
  for (const QString& key : {u"token"_s, u"token_type"_s, u"user_info"_s, u"user_member"_s}) {
    try {
      auto removal = services.preferences.remove(key);
      co_await std::move(removal);
    } catch (...) {
    }
  }
  try {
    auto reset = services.preferences.setBool(u"is_logged_in"_s, false);
    co_await std::move(reset);
  } catch (...) {
  }
}

// Tells the backend that a pending code is given up; nobody waits for it and its failure does not matter.
QCoro::Task<void> reportCodeAbandoned(BackendCalls& backend, QString codeId) {
  // The destructor starts this and does not wait, so the code is taken by value and no exception
  // may leave. The backend is held by reference and has to outlive the call.
  try {
    auto report = backend.updateWechatStatusByExpired(codeId);
    co_await std::move(report);
  } catch (...) {
  }
}

QString failReasonOf(const BackendCalls& backend, const std::exception_ptr& error) {
  // The backend's own wording comes first. Other errors are sorted by words in their lower-cased
  // text, timeouts before network faults: "Connection timed out" holds markers of both and counts
  // as a timeout.
  if (backend.failureKind(error) == BackendFailureKind::business) {
    const QString message = errorText(error).trimmed();
    if (!message.isEmpty()) return message;
  }
  const QString text = errorText(error).toLower();
  if (text.contains(u"timeout") || text.contains(u"timed out")) return u"超时"_s;
  for (const char16_t* marker : {u"socket", u"network", u"connection", u"failed host lookup"}) {
    if (text.contains(QString::fromUtf16(marker))) return u"网络异常"_s;
  }
  return u"服务端错误"_s;
}

nlohmann::ordered_json loginResultProperties(LoginKind kind, bool success, qint64 durationMs,
                                     const std::optional<QString>& failReason) {
  nlohmann::ordered_json properties = nlohmann::ordered_json::object();
  properties["vellomir_login_type"] = loginTypeName(kind).toStdString();
  properties["vellomir_is_success"] = success;
  properties["vellomir_duration_ms"] = durationMs;
  // Without a reason the key is left out rather than sent as null.
  if (failReason) properties["vellomir_fail_reason"] = failReason->toStdString();
  return properties;
}

}  // namespace

// Named, not anonymous: the controller's login coroutines hold an attempt in their frames.
namespace login_controller_detail {

// What a login attempt came to: success, or the reason and the error it failed with.
struct LoginAttempt {
  bool success = false;
  std::optional<QString> failReason;
  std::exception_ptr cause;
};

}  // namespace login_controller_detail

namespace {

using login_controller_detail::LoginAttempt;

// The end both logins share once the request is made: a refused answer is shown as the backend words it; an
// accepted one is stored and handed to the success callback; any other failure undoes what was stored and shows
// "登录失败: " with the error. `self` may go meanwhile: the messages are then dropped.
QCoro::Task<LoginAttempt> completeLogin(LoginController::Services services, LoginController::LoginSuccess onLoginSuccess,
                                        QPointer<LoginController> self,
                                        std::function<QCoro::Task<nlohmann::ordered_json>()> request) {
  // Services, callback and request are parameters by value and live in this coroutine's frame, so
  // the login is carried through even if the controller goes.
  LoginAttempt attempt;
  bool refused = false;
  try {
    auto send = request();
    const nlohmann::ordered_json answer = co_await std::move(send);
    // A refusal is an ordinary answer, not an exception. Nothing has been stored at this point, so
    // `refused` later skips both the rollback and the second message.
    if (services.backend.isUserVisibleFailureResponse(answer)) {
      attempt.failReason = services.backend.businessFailureMessage(answer, u"登录失败"_s);
      attempt.cause = services.backend.businessFailure(*attempt.failReason);
      refused = true;
      if (self) emit self->message(*attempt.failReason);
    } else {
      auto persist = persistLoginResponse(services, answer);
      co_await std::move(persist);
      attempt.success = true;
      // The login holds for this run, but the credentials could not be kept for the next one; the
      // user is told.
      if (!services.preferences.credentialsRemembered() && self)
        emit self->message(QString::fromUtf16(kLoginNotRememberedText));
      if (onLoginSuccess) {
        auto done = onLoginSuccess();
        co_await std::move(done);
      }
    }
  } catch (...) {
    attempt.cause = std::current_exception();
    attempt.failReason = failReasonOf(services.backend, attempt.cause);
  }
  // Done after the handler because co_await is not allowed inside a catch block.
  if (attempt.cause && !refused) {
    auto rollback = rollbackLoginSession(services);
    co_await std::move(rollback);
    if (self) emit self->message(u"登录失败: "_s + errorText(attempt.cause));
  }
  co_return attempt;
}

// The result event of a login and, when it failed, its exception.
void trackLoginResult(EventTracker& tracker, LoginKind kind, qint64 durationMs, const LoginAttempt& attempt) {
  tracker.track(u"vellomir_auth_login_result"_s,
                loginResultProperties(kind, attempt.success, durationMs, attempt.failReason));
  // A failed login yields two records: the result event with its reason, and the exception with
  // its cause.
  if (!attempt.success) {
    tracker.trackSystemException(QString::fromUtf16(kLevelError), attempt.failReason.value_or(QString()),
                                 u"登录失败"_s, attempt.cause);
  }
}

}  // namespace

bool isMainlandMobileNumber(const QString& phone) {
  // Eleven digits: a 1, then 3 to 9, then nine more. A number starting with 12, or one with +86 in
  // front, does not match.
  static const QRegularExpression pattern(u"^1[3-9][0-9]{9}$"_s);
  return pattern.match(phone).hasMatch();
}

LoginController::LoginController(Services services, LoginSuccess onLoginSuccess, QObject* parent)
    : QObject(parent), services_(std::move(services)), onLoginSuccess_(std::move(onLoginSuccess)) {}

LoginController::~LoginController() {
  stopPolling();
  // An id is held only while its code is pending: confirmation and expiry both clear it. Leaving
  // in the middle of a confirmed login therefore does not report the code as given up.
  if (!qrCodeId_.isEmpty()) reportCodeAbandoned(services_.backend, qrCodeId_);
  countdownTimer_.reset();
}

QString LoginController::qrStatusText() const {
  // Status 2 covers two stages: scanned and waiting for the phone, then logging in. Statuses
  // without a text here, such as 1 and 4, show nothing.
  if (qrStatus_ == u"2") return qrLoggingIn_ ? u"登录中..."_s : u"扫码成功，请在手机上确认"_s;
  if (qrStatus_ == u"3") return u"已取消登录，请重新扫码"_s;
  return {};
}

QString LoginController::sendCodeText() const {
  if (sendingCode_) return u"发送中..."_s;
  if (countdownSeconds_ <= 0) return u"发送验证码"_s;
  return QString::number(countdownSeconds_) + u"秒后重试"_s;
}

// A QCoro task starts at once and runs on when the returned object is dropped, so these plain
// methods need not wait for it.
void LoginController::start() { loadWechatQrCode(); }

void LoginController::reloadQrCode() { loadWechatQrCode(); }

void LoginController::sendCode(const QString& phone) { handleSendCode(phone); }

void LoginController::loginWithPhone(const QString& phone, const QString& code) { handlePhoneLogin(phone, code); }

void LoginController::toggleAgreement() {
  agreementAccepted_ = !agreementAccepted_;
  emit changed();
}

void LoginController::openUserAgreement() { openAgreement(); }

QCoro::Task<void> LoginController::openAgreement() {
  services_.tracker.track(u"vellomir_agreement_view"_s);
  QPointer<LoginController> self(this);
  bool opened = false;
  // Without an opener `opened` stays false, and the user gets the same message as after a failed
  // attempt.
  if (services_.openUrl) {
    auto open = services_.openUrl(QUrl(services_.backend.userAgreementUrl()));
    opened = co_await std::move(open);
  }
  if (!opened && self) showMessage(u"无法打开用户协议"_s);
}

QCoro::Task<void> LoginController::loadWechatQrCode() {
  qrLoading_ = true;
  qrExpired_ = false;
  qrStatus_ = u"1"_s;
  qrImageUrl_.clear();
  emit changed();

  QPointer<LoginController> self(this);
  // Taken before the first suspension: afterwards the controller may be gone, yet a failure is
  // still tracked.
  EventTracker& tracker = services_.tracker;
  std::exception_ptr failure;
  try {
    auto request = services_.backend.fetchWechatQRCode();
    const nlohmann::ordered_json answer = co_await std::move(request);
    if (!self) co_return;
    const nlohmann::ordered_json data = dataOf(answer);
    qrCodeId_ = textOf(member(data, "webQrCode"));
    qrImageUrl_ = textOf(member(data, "webQrCodeUrl"));
    // An answer without an id leaves nothing to ask about, so no timer is started.
    if (!qrCodeId_.isEmpty()) startPolling();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    tracker.trackSystemException(QString::fromUtf16(kLevelError), errorText(failure), u"获取微信二维码失败"_s, failure);
    if (self) showMessage(u"获取二维码失败: "_s + errorText(failure));
  }
  if (!self) co_return;
  qrLoading_ = false;
  emit changed();
}

void LoginController::startPolling() {
  // Drops the timer of an earlier code, so that at most one is polling.
  stopPolling();
  pollTimer_ = services_.clock.createTimer();
  connect(pollTimer_.get(), &AppTimer::timeout, this, [this] { fetchWechatLoginStatus(); });
  pollTimer_->start(kPollInterval);
}

void LoginController::stopPolling() { pollTimer_.reset(); }

QCoro::Task<void> LoginController::fetchWechatLoginStatus() {
  // Ticks during a login, or without a pending code, ask nothing.
  if (qrCodeId_.isEmpty() || qrLoggingIn_) co_return;
  // Kept to compare after the wait, when qrCodeId_ may already name another code.
  const QString codeId = qrCodeId_;
  QPointer<LoginController> self(this);
  nlohmann::ordered_json answer;
  try {
    auto request = services_.backend.fetchWechatLoginStatus(codeId);
    answer = co_await std::move(request);
  } catch (...) {
    co_return;  // the next tick asks again
  }
  // Ticks are not serialised: an answer about a code this screen no longer polls says nothing about the
  // current one.
  if (!self || qrCodeId_ != codeId) co_return;
  const nlohmann::ordered_json data = dataOf(answer);
  const QString status = textOf(member(data, "webQrCodeStatus"));
  const QString phone = textOf(member(data, "userPhone"));
  qrStatus_ = status;
  emit changed();
  // Status 2 without a phone number only means that the code was scanned; the number arrives once
  // the user has confirmed, and then the login starts.
  if (status == u"2" && !phone.isEmpty()) {
    // Stopped and cleared before the login begins: the answer to an earlier tick, still on its
    // way, then fails the comparison of ids above and cannot start a second login.
    stopPolling();
    qrCodeId_.clear();
    auto login = handleWechatAllowLogin(phone, codeId);
    co_await std::move(login);
  } else if (status == u"4") {
    // The code has expired. With the id cleared nothing is asked until another code is loaded.
    stopPolling();
    qrExpired_ = true;
    qrCodeId_.clear();
    emit changed();
  }
}

QCoro::Task<void> LoginController::handleWechatAllowLogin(QString phone, QString codeId) {
  if (qrLoggingIn_) co_return;
  qrLoggingIn_ = true;
  emit changed();

  QPointer<LoginController> self(this);
  // Copies, since the members go with the controller while the login may still be running.
  const Services services = services_;
  const LoginSuccess onLoginSuccess = onLoginSuccess_;
  const auto started = services.clock.steadyTime();
  services.tracker.track(u"vellomir_auth_login_submit"_s, {{"vellomir_login_type", "微信"}});

  auto complete = completeLogin(services, onLoginSuccess, self, [services, phone, codeId] {
    return services.backend.allowLogin(phone, codeId);
  });
  const LoginAttempt attempt = co_await std::move(complete);
  // A failed QR login spends the code: a fresh one replaces it.
  if (!attempt.success && self) {
    // qrLoggingIn_ is still set during this load, so ticks of the new timer return at once until
    // it is cleared below.
    auto fresh = loadWechatQrCode();
    co_await std::move(fresh);
  }
  trackLoginResult(services.tracker, LoginKind::wechat, (services.clock.steadyTime() - started).count(), attempt);
  if (!self) co_return;
  qrLoggingIn_ = false;
  emit changed();
}

QCoro::Task<void> LoginController::handlePhoneLogin(QString phone, QString code) {
  // A second press while a login runs is ignored without a message.
  if (phoneLoggingIn_) co_return;
  phone = phone.trimmed();
  code = code.trimmed();
  // The checks stop at the first one that fails, so one message is shown at a time.
  // phoneLoggingIn_ is set only after them, and an early return leaves nothing to reset.
  if (phone.isEmpty() || code.isEmpty()) {
    showMessage(u"请输入手机号和验证码"_s);
    co_return;
  }
  if (!isMainlandMobileNumber(phone)) {
    showMessage(u"请输入正确的手机号格式"_s);
    co_return;
  }
  if (!agreementAccepted_) {
    showMessage(u"请先阅读并同意《Dorvane用户协议》"_s);
    co_return;
  }
  phoneLoggingIn_ = true;
  emit changed();

  QPointer<LoginController> self(this);
  const Services services = services_;
  const LoginSuccess onLoginSuccess = onLoginSuccess_;
  const auto started = services.clock.steadyTime();
  services.tracker.track(u"vellomir_auth_login_submit"_s, {{"vellomir_login_type", "短信"}});

  auto complete = completeLogin(services, onLoginSuccess, self, [services, phone, code] {
    return services.backend.fetchAccountLogin(phone, code);
  });
  const LoginAttempt attempt = co_await std::move(complete);
  // Tracked before `self` is tested, so the result is recorded even when the screen has closed.
  // The steady clock keeps the duration free of changes to the system time.
  trackLoginResult(services.tracker, LoginKind::sms, (services.clock.steadyTime() - started).count(), attempt);
  if (!self) co_return;
  phoneLoggingIn_ = false;
  emit changed();
}

QCoro::Task<void> LoginController::handleSendCode(QString phone) {
  // Ignored while a request is under way and during the countdown after a sent code.
  if (sendingCode_ || countdownSeconds_ > 0) co_return;
  phone = phone.trimmed();
  if (phone.isEmpty()) {
    showMessage(u"请输入手机号"_s);
    co_return;
  }
  if (!isMainlandMobileNumber(phone)) {
    showMessage(u"请输入正确的手机号格式"_s);
    co_return;
  }
  sendingCode_ = true;
  emit changed();

  QPointer<LoginController> self(this);
  const Services services = services_;
  bool success = false;
  std::optional<QString> failReason;
  std::exception_ptr raised;
  try {
    auto request = services.backend.fetchSendCode(phone);
    const nlohmann::ordered_json answer = co_await std::move(request);
    if (services.backend.isUserVisibleFailureResponse(answer)) {
      failReason = services.backend.businessFailureMessage(answer, u"发送验证码失败"_s);
      // A refused request starts no countdown, so the user can try again straight away.
      if (self) showMessage(*failReason);
    } else {
      success = true;
      if (self) {
        showMessage(u"验证码已发送"_s);
        startCountdown();
      }
    }
  } catch (...) {
    raised = std::current_exception();
  }
  // Only raised errors are tracked as exceptions; a refusal shows up just in the result event
  // below.
  if (raised) {
    failReason = failReasonOf(services.backend, raised);
    services.tracker.trackSystemException(QString::fromUtf16(kLevelError), *failReason, u"发送验证码失败"_s, raised);
    if (self) showMessage(u"发送验证码失败: "_s + errorText(raised));
  }
  nlohmann::ordered_json properties = nlohmann::ordered_json::object();
  properties["vellomir_is_success"] = success;
  if (failReason) properties["vellomir_fail_reason"] = failReason->toStdString();
  services.tracker.track(u"vellomir_auth_send_code_result"_s, std::move(properties));
  if (!self) co_return;
  sendingCode_ = false;
  emit changed();
}

void LoginController::startCountdown() {
  countdownTimer_ = services_.clock.createTimer();
  // Shows 60 at once; the first tick a second later makes it 59, and the sixtieth reaches 0, where
  // sendCodeText() offers sending again.
  countdownSeconds_ = kCountdownStart;
  connect(countdownTimer_.get(), &AppTimer::timeout, this, &LoginController::countdownTick);
  countdownTimer_->start(kCountdownTick);
  emit changed();
}

void LoginController::countdownTick() {
  --countdownSeconds_;
  // Stopped but not destroyed, because this runs inside the timer's own timeout signal.
  if (countdownSeconds_ <= 0) countdownTimer_->stop();
  emit changed();
}

void LoginController::showMessage(const QString& text) { emit message(text); }

}  // namespace dorvane
