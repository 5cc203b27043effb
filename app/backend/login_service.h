#pragma once

// The login calls: SMS code (signed), phone login, WeChat QR-code login, logout. Each is one request-client
// call whose envelope (or failure) reaches the caller unchanged.
#include <qcoro/qcorotask.h>

#include "backend/json_text.h"
#include "common/clock.h"

namespace dorvane {

class Request;

class LoginService {
 public:
  LoginService(Request& request, Clock& clock) : request_(request), clock_(clock) {}

  // "userPhone", "verificationCode", "registerChannel".
  QCoro::Task<Json> fetchAccountLogin(Json parameters);
  // "userPhone"; sent with "clientId", "clientTimestamp" and "clientSign" (HMAC of the SMS signing key).
  QCoro::Task<Json> fetchSendCodeVellomir(Json parameters);
  QCoro::Task<Json> fetchWechatQRCode(Json parameters = Json::object());
  // "webQrCode".
  QCoro::Task<Json> fetchWechatLoginStatus(Json parameters);
  // "webQrCode".
  QCoro::Task<Json> updateWechatStatusByExpired(Json parameters);
  // "userPhone", "registerChannel" and "webQrCode" (the stand-in issues a token only for a code confirmed for
  // that phone).
  QCoro::Task<Json> allowLogin(Json parameters);
  // Needs a stored login.
  QCoro::Task<void> logOut();

  // The data of the SMS-code request: the parameters with "userPhone" as text and the signature fields added.
  Json signedSmsParameters(Json parameters) const;

 private:
  Request& request_;
  Clock& clock_;
};

}  // namespace dorvane
