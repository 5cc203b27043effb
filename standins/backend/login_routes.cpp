/*
 * Answers the login calls: an SMS code or a confirmed QR code is traded for a session, and logging
 * out ends it. An SMS login needs SendSms and then CheckLogin; a QR login runs through
 * GenerateQrCode, polling with QrCodeStatus and finally AllowLogin, while the confirmation arrives
 * from outside these routes. The handlers keep nothing themselves: codes, sessions and model
 * tokens live in the shared StandinState. Refusals come back as failure envelopes, except on the
 * image route, which answers with a plain 404.
 */
#include "body_fields.h"
#include "envelope.h"
#include "qr_image.h"
#include "routes.h"
#include "sms_signature.h"

namespace dorvane::standin {
namespace {

constexpr std::string_view kQrImagePrefix = "/qr/";
constexpr std::string_view kQrPayloadPrefix = "dorvane-standin-login:";

nlohmann::json LoginData(const Session& session) {
  return {
      {"token", session.token}, {"tokenType", kTokenType}, {"userId", session.user_id}, {"userPhone", session.phone}};
}

nlohmann::json SendSms(StandinState& state, const ApiCall& call) {
  const std::string phone = TextField(call.body, "userPhone");
  // The number is checked before the signature, so a malformed one gets its own message even when
  // it is correctly signed.
  if (!IsMobileNumber(phone)) return FailureEnvelope(code::kLoginRejected, "手机号格式不正确");
  const std::optional<int64_t> timestamp = IntegerField(call.body, "clientTimestamp");
  if (!timestamp) return FailureEnvelope(code::kBadSignature, "签名校验失败");
  switch (CheckSmsSignature(state.options.sms_key, TextField(call.body, "clientId"), phone, *timestamp,
                            TextField(call.body, "clientSign"), state.clock->NowMs())) {
    case SmsSignatureCheck::kValid:
      break;
    case SmsSignatureCheck::kStale:
      state.log->warn("SMS request for {} refused: its time stamp is outside the accepted window", phone);
      return FailureEnvelope(code::kBadSignature, "签名已过期");
    case SmsSignatureCheck::kUnknownClient:
    case SmsSignatureCheck::kMismatch:
      state.log->warn("SMS request for {} refused: bad signature", phone);
      return FailureEnvelope(code::kBadSignature, "签名校验失败");
  }
  const int64_t lifetime_s = state.settings.Get().sms_code_ttl_seconds;
  // Settings hold seconds and the store takes milliseconds: 60 becomes 60000.
  const SmsCode issued = state.sms.Issue(phone, lifetime_s * 1000);
  // The reply does not carry the code; whoever tries the login by hand can read it from this line.
  state.log->info("SMS code for {}: {} (valid {} s)", phone, issued.code, lifetime_s);
  return SuccessEnvelope(nullptr, "验证码已发送");
}

nlohmann::json CheckLogin(StandinState& state, const ApiCall& call) {
  const std::string phone = TextField(call.body, "userPhone");
  if (!IsMobileNumber(phone)) return FailureEnvelope(code::kLoginRejected, "手机号格式不正确");
  switch (state.sms.Redeem(phone, TextField(call.body, "verificationCode"))) {
    case SmsCodes::Verdict::kAccepted:
      break;
    case SmsCodes::Verdict::kWrong:
      return FailureEnvelope(code::kLoginRejected, "验证码错误");
    case SmsCodes::Verdict::kExpired:
      return FailureEnvelope(code::kLoginRejected, "验证码已过期，请重新获取");
    case SmsCodes::Verdict::kNoCode:
      return FailureEnvelope(code::kLoginRejected, "请先获取验证码");
  }
  // Only kAccepted gets this far; the other verdicts have returned, so no session is made for
  // them.
  const Session session = state.accounts.Login(phone);
  state.log->info("SMS login of {} (user {})", phone, session.user_id);
  return SuccessEnvelope(LoginData(session));
}

nlohmann::json GenerateQrCode(StandinState& state, const ApiCall& call) {
  const QrCode code = state.qr.Create(state.settings.Get().qr_code_ttl_seconds * 1000);
  state.log->info("QR code {} waiting (confirm it with: confirm <phone> {})", code.id, code.id);
  return SuccessEnvelope(
      {{"webQrCode", code.id}, {"webQrCodeUrl", call.base_url + std::string(kQrImagePrefix) + code.id + ".png"}});
}

nlohmann::json QrCodeStatus(StandinState& state, const ApiCall& call) {
  const std::optional<QrCode> code = state.qr.Find(TextField(call.body, "webQrCode"));
  // An unknown id is reported as expired, so a polling client gets a final status for it and not a
  // failure.
  nlohmann::json data = {{"webQrCodeStatus", QrStatusText(code ? code->status : QrStatus::kExpired)}};
  // The phone's presence tells a confirmed code from one merely scanned, since both show the same
  // status.
  if (code && !code->phone.empty()) data["userPhone"] = code->phone;
  return SuccessEnvelope(std::move(data));
}

nlohmann::json AllowLogin(StandinState& state, const ApiCall& call) {
  const std::string id = TextField(call.body, "webQrCode");
  const std::string phone = TextField(call.body, "userPhone");
  // An empty id never reaches the store. An unconfirmed code, a used one and a wrong phone all get
  // the same answer.
  if (id.empty() || !state.qr.RedeemConfirmed(id, phone)) {
    return FailureEnvelope(code::kLoginRejected, "二维码未确认或已失效，请重新扫码");
  }
  const Session session = state.accounts.Login(phone);
  state.log->info("QR login of {} (user {})", phone, session.user_id);
  return SuccessEnvelope(LoginData(session));
}

nlohmann::json LogOut(StandinState& state, const ApiCall& call) {
  state.accounts.Logout(call.session->token);
  // Model tokens obtained with this login have to end with it, or they would go on working after
  // the logout.
  state.model_tokens.RevokeForLogin(call.session->token);
  state.log->info("user {} logged out", call.session->user_id);
  return SuccessEnvelope();
}

void QrImage(StandinState& state, const ApiCall& call, httplib::Response& response) {
  std::string id = call.http.path.substr(kQrImagePrefix.size());
  constexpr std::string_view kSuffix = ".png";
  // The size test turns away a bare ".png" and keeps the subtraction from wrapping below zero. For
  // "abc.png" the lookup takes the first 7 - 4 = 3 characters, "abc".
  if (id.size() <= kSuffix.size() || id.compare(id.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0 ||
      !state.qr.Find(id.substr(0, id.size() - kSuffix.size()))) {
    response.status = 404;
    response.set_content("no such QR code", "text/plain; charset=utf-8");
    return;
  }
  id.resize(id.size() - kSuffix.size());
  response.set_content(QrCodePng(std::string(kQrPayloadPrefix) + id), "image/png");
}

}  // namespace

// Eleven digits, the first 1 and the second 3 to 9: 13900139000 passes, 12800138000 does not. The
// length is tested first, so the two index reads stay inside the text.
bool IsMobileNumber(const std::string& phone) {
  if (phone.size() != 11 || phone[0] != '1' || phone[1] < '3' || phone[1] > '9') return false;
  for (char c : phone) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void AddLoginRoutes(RouteTable& routes, StandinState& state) {
  // Turns a plain handler function into the callable AddApi takes. The state is held by reference,
  // so it must outlive the routes.
  auto bind = [&state](nlohmann::json (*handler)(StandinState&, const ApiCall&)) {
    return [&state, handler](const ApiCall& call) { return handler(state, call); };
  };
  routes.AddApi("/vellomir/digitalUser/sendSms", Access::kOpen, bind(SendSms));
  routes.AddApi("/digitalUser/checkLogin", Access::kOpen, bind(CheckLogin));
  routes.AddApi("/digitalUser/wechat/generateQrCode", Access::kOpen, bind(GenerateQrCode));
  routes.AddApi("/digitalUser/wechat/qrCodeStatus", Access::kOpen, bind(QrCodeStatus));
  routes.AddApi("/digitalUser/wechat/qrCode/expired", Access::kOpen, [&state](const ApiCall& call) {
    state.qr.Abandon(TextField(call.body, "webQrCode"));
    return SuccessEnvelope();
  });
  routes.AddApi("/digitalUser/wechat/allowLogin", Access::kOpen, bind(AllowLogin));
  routes.AddApi("/digitalUser/logOut", Access::kLogin, bind(LogOut));
  routes.AddRaw(
      "GET", std::string(kQrImagePrefix), Access::kOpen,
      [&state](const ApiCall& call, httplib::Response& response) { QrImage(state, call, response); },
      /*prefix=*/true);
}

}  // namespace dorvane::standin
