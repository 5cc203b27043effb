/*
 * Turns each login call into one POST whose parameters travel under "data", and hands the request
 * client's task back to the caller. These calls go out with kNoAuth, while logging out uses the
 * default configuration and an empty object. The SMS call first passes its parameters through
 * signedSmsParameters(), which depends on the clock and the environment's signing key.
 */
#include "backend/login_service.h"

#include "backend/request.h"
#include "backend/sms_signature.h"

namespace dorvane {
namespace {

Json wrapped(Json parameters) { return Json{{"data", std::move(parameters)}}; }
const RequestConfig kNoAuth{false};

}  // namespace

QCoro::Task<Json> LoginService::fetchAccountLogin(Json parameters) {
  return request_.post(QStringLiteral("/digitalUser/checkLogin"), wrapped(std::move(parameters)), kNoAuth);
}

Json LoginService::signedSmsParameters(Json parameters) const {
  // Anything but an object is replaced, because setting a named key on a list or a text would
  // throw.
  if (!parameters.is_object()) parameters = Json::object();
  const QString phone = textOf(member(parameters, "userPhone"));
  // Read once, so the time sent and the time signed are the same; the phone is likewise signed in
  // the text form that is sent.
  const qint64 timestamp = clock_.now().toMSecsSinceEpoch();
  parameters["userPhone"] = utf8(phone);
  parameters["clientId"] = kSmsClientId;
  parameters["clientTimestamp"] = timestamp;
  parameters["clientSign"] = utf8(signSmsRequest(request_.env().smsSigningKey(), QString::fromLatin1(kSmsClientId),
                                                 phone, timestamp));
  return parameters;
}

QCoro::Task<Json> LoginService::fetchSendCodeVellomir(Json parameters) {
  return request_.post(QStringLiteral("/vellomir/digitalUser/sendSms"), wrapped(signedSmsParameters(std::move(parameters))),
                       kNoAuth);
}

QCoro::Task<Json> LoginService::fetchWechatQRCode(Json parameters) {
  return request_.post(QStringLiteral("/digitalUser/wechat/generateQrCode"), wrapped(std::move(parameters)), kNoAuth);
}

QCoro::Task<Json> LoginService::fetchWechatLoginStatus(Json parameters) {
  return request_.post(QStringLiteral("/digitalUser/wechat/qrCodeStatus"), wrapped(std::move(parameters)), kNoAuth);
}

QCoro::Task<Json> LoginService::updateWechatStatusByExpired(Json parameters) {
  return request_.post(QStringLiteral("/digitalUser/wechat/qrCode/expired"), wrapped(std::move(parameters)), kNoAuth);
}

QCoro::Task<Json> LoginService::allowLogin(Json parameters) {
  return request_.post(QStringLiteral("/digitalUser/wechat/allowLogin"), wrapped(std::move(parameters)), kNoAuth);
}

QCoro::Task<void> LoginService::logOut() {
  // The reply is dropped, but a failure still reaches the caller through co_await.
  co_await request_.post(QStringLiteral("/digitalUser/logOut"), Json::object());
}

}  // namespace dorvane
