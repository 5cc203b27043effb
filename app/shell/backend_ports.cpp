/*
 * Adapts the backend services to the interfaces the shell works with: login calls, event tracking,
 * logging, preferences and model tokens. Most methods forward to services_, and a few use static
 * functions of UserService, Request and AppLogger. The asynchronous ones take their arguments by
 * value, because the coroutine must own them while it is suspended, build a JSON body where one is
 * needed and await the service's task. Exceptions from that task pass to the caller unchanged, who
 * can sort them with failureKind().
 */
#include "shell/backend_ports.h"

#include "backend/app_logger.h"
#include "backend/backend_services.h"
#include "backend/http_call_error.h"
#include "backend/request_exception.h"
#include "backend/user_service.h"

namespace dorvane {

namespace {

// How the login screen registers its users with the backend.
constexpr char kRegisterChannel[] = "CLIENT_OFFICIAL";

// Builds a flat object of string values in UTF-8: {{"userPhone", "138"}} becomes {"userPhone":
// "138"}. Empty strings are sent as such, not left out, and a repeated key keeps its last value.
Json parameters(std::initializer_list<std::pair<const char*, QString>> fields) {
  Json object = Json::object();
  for (const auto& [key, value] : fields) object[key] = value.toStdString();
  return object;
}

}  // namespace

// ---- BackendCalls ----------------------------------------------------------------------------------------------

QCoro::Task<Json> BackendPorts::post(QString path, Json body, bool needAuth) {
  // The body is moved on, so it must not be used after this line. needAuth is the only request
  // setting a caller can choose here.
  auto task = services_.request().post(std::move(path), std::move(body), RequestConfig{needAuth});
  co_return co_await std::move(task);
}

void BackendPorts::setAuthToken(QString tokenType, QString token) { services_.request().setAuthToken(tokenType, token); }

QCoro::Task<Json> BackendPorts::fetchWechatQRCode() {
  // Sends an empty JSON object, not a null body.
  auto task = services_.login().fetchWechatQRCode(Json::object());
  co_return co_await std::move(task);
}

QCoro::Task<Json> BackendPorts::fetchWechatLoginStatus(QString webQrCode) {
  Json body = parameters({{"webQrCode", webQrCode}});
  auto task = services_.login().fetchWechatLoginStatus(std::move(body));
  co_return co_await std::move(task);
}

QCoro::Task<Json> BackendPorts::allowLogin(QString userPhone, QString webQrCode) {
  // Carries the same channel constant as fetchAccountLogin(), so a change to it affects both ways
  // of logging in.
  Json body = parameters({{"userPhone", userPhone}, {"registerChannel", QString::fromLatin1(kRegisterChannel)},
                          {"webQrCode", webQrCode}});
  auto task = services_.login().allowLogin(std::move(body));
  co_return co_await std::move(task);
}

QCoro::Task<Json> BackendPorts::fetchSendCode(QString userPhone) {
  Json body = parameters({{"userPhone", userPhone}});
  auto task = services_.login().fetchSendCodeVellomir(std::move(body));
  co_return co_await std::move(task);
}

QCoro::Task<Json> BackendPorts::fetchAccountLogin(QString userPhone, QString verificationCode) {
  Json body = parameters({{"userPhone", userPhone},
                          {"verificationCode", verificationCode},
                          {"registerChannel", QString::fromLatin1(kRegisterChannel)}});
  auto task = services_.login().fetchAccountLogin(std::move(body));
  co_return co_await std::move(task);
}

QCoro::Task<Json> BackendPorts::updateWechatStatusByExpired(QString webQrCode) {
  Json body = parameters({{"webQrCode", webQrCode}});
  auto task = services_.login().updateWechatStatusByExpired(std::move(body));
  co_return co_await std::move(task);
}

QCoro::Task<Json> BackendPorts::getUserInfo() {
  auto task = services_.user().getUserInfo();
  co_return co_await std::move(task);
}

QCoro::Task<void> BackendPorts::persistUserInfoResponse(Json envelope) {
  // Takes the whole response envelope, not just the user data in it, and writes to the same
  // preferences that getString() and getBool() read.
  auto task = UserService::persistUserInfoResponse(std::move(envelope), services_.preferences());
  co_await std::move(task);
}

bool BackendPorts::isUserVisibleFailureResponse(const Json& envelope) const {
  return Request::isUserVisibleFailureResponse(envelope);
}

QString BackendPorts::businessFailureMessage(const Json& envelope, QString fallback) const {
  return Request::businessFailureMessage(envelope, fallback);
}

// Finds the type by rethrowing the error and catching it again. A null pointer is answered first,
// because rethrowing null is undefined behaviour. Types other than the two named ones end in the
// empty catch and come out as "other", so no exception leaves this method.
BackendFailureKind BackendPorts::failureKind(const std::exception_ptr& error) const {
  if (!error) return BackendFailureKind::other;
  try {
    std::rethrow_exception(error);
  } catch (const RequestException&) {
    return BackendFailureKind::business;
  } catch (const HttpCallError&) {
    return BackendFailureKind::transport;
  } catch (...) {
  }
  return BackendFailureKind::other;
}

// Wraps the message in the type that failureKind() reports as business, so a failure the shell
// raises itself is sorted like one from a request.
std::exception_ptr BackendPorts::businessFailure(QString message) const {
  return std::make_exception_ptr(RequestException(std::move(message)));
}

QString BackendPorts::userAgreementUrl() const { return services_.env().userAgreementUrl(); }

QString BackendPorts::apiBaseUrl() const { return services_.env().apiBaseUrl(); }

void BackendPorts::setOnUnauthorized(std::function<QCoro::Task<void>()> handler) {
  services_.request().setOnUnauthorized(std::move(handler));
}

// ---- EventTracker ----------------------------------------------------------------------------------------------

void BackendPorts::track(QString eventId, Json properties) {
  services_.tracking().track(eventId, std::nullopt, std::move(properties));
}

// Names the page explicitly, whereas track() passes no page and leaves that to the tracking
// service.
void BackendPorts::trackOnPage(QString eventId, QString pageName, Json properties) {
  services_.tracking().track(eventId, pageName, std::move(properties));
}

void BackendPorts::trackPage(QString pageName) { services_.tracking().trackPage(pageName); }

void BackendPorts::trackSystemExceptionOnPage(QString level, QString message, QString exceptionType, QString pageName,
                                              std::exception_ptr cause) {
  // An empty message is passed as absent, so the service can tell "no message" from a text. A
  // message of blanks only is not empty and is passed on.
  services_.tracking().trackSystemException(level, message.isEmpty() ? std::nullopt : std::optional<QString>(message),
                                            exceptionType, pageName, cause);
}

void BackendPorts::trackSystemException(QString level, QString message, QString exceptionType,
                                        std::exception_ptr cause) {
  // Treats an empty message as trackSystemExceptionOnPage() does, but names no page.
  services_.tracking().trackSystemException(level, message.isEmpty() ? std::nullopt : std::optional<QString>(message),
                                            exceptionType, std::nullopt, cause);
}

QCoro::Task<void> BackendPorts::flush() {
  auto task = services_.tracking().flush();
  co_await std::move(task);
}

// ---- AppLog ----------------------------------------------------------------------------------------------------

void BackendPorts::info(const QString& message) { AppLogger::info(message); }

// The log methods go to AppLogger's static functions and do not touch services_.
void BackendPorts::warning(const QString& message, std::exception_ptr error) { AppLogger::warning(message, error); }

void BackendPorts::error(const QString& message, std::exception_ptr error) { AppLogger::error(message, error); }

// ---- PreferenceAccess ------------------------------------------------------------------------------------------

std::optional<QString> BackendPorts::getString(const QString& key) const {
  // An absent value is handed on as an empty optional and no default is filled in; with getBool()
  // the caller must therefore tell "not set" from false.
  return services_.preferences().getString(key);
}

std::optional<bool> BackendPorts::getBool(const QString& key) const { return services_.preferences().getBool(key); }

// Reads answer at once, but writes return a task. A caller that depends on the write, or wants to
// see its failure, has to await it.
QCoro::Task<void> BackendPorts::setString(QString key, QString value) {
  auto task = services_.preferences().setString(std::move(key), std::move(value));
  co_await std::move(task);
}

QCoro::Task<void> BackendPorts::setBool(QString key, bool value) {
  auto task = services_.preferences().setBool(std::move(key), value);
  co_await std::move(task);
}

QCoro::Task<void> BackendPorts::remove(QString key) {
  auto task = services_.preferences().remove(std::move(key));
  co_await std::move(task);
}

QCoro::Task<void> BackendPorts::clear() {
  auto task = services_.preferences().clear();
  co_await std::move(task);
}

QCoro::Task<void> BackendPorts::drain() {
  // Goes to the preferences stack, as credentialsRemembered() does, and not to the preferences
  // object the reads and writes above use.
  auto task = services_.preferencesStack().drain();
  co_await std::move(task);
}

bool BackendPorts::credentialsRemembered() const { return services_.preferencesStack().credentials().remembers(); }

// ---- ModelTokenService -----------------------------------------------------------------------------------------

QCoro::Task<bool> BackendPorts::forceRefreshToken(QString loginToken, Callback onRefreshed, QString userId,
                                                  Callback onRefreshFailed) {
  // Mind the order: the success callback comes second here and the failure callback last, while
  // startAutoRefresh() takes failure before success. Both have the type Callback, so swapping them
  // would still compile.
  auto task = services_.sorvell().forceRefreshToken(std::move(loginToken), std::move(onRefreshed), std::move(userId),
                                                    std::move(onRefreshFailed));
  co_return co_await std::move(task);
}

QCoro::Task<void> BackendPorts::startAutoRefresh(QString loginToken, Callback onFailed, Callback onRefreshed,
                                                 QString userId) {
  // The callbacks are moved into the service, which holds them from here on, so what they capture
  // must stay valid for as long as the refresh may call them.
  auto task = services_.sorvell().startAutoRefresh(std::move(loginToken), std::move(onFailed), std::move(onRefreshed),
                                                   std::move(userId));
  co_await std::move(task);
}

void BackendPorts::stopAutoRefresh() { services_.sorvell().stopAutoRefresh(); }

// Forwards the clearing only; ending the automatic refresh is a separate call, stopAutoRefresh().
QCoro::Task<void> BackendPorts::clearConfig() {
  auto task = services_.sorvell().clearConfig();
  co_await std::move(task);
}

}  // namespace dorvane
