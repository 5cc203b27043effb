/*
 * Checks what the account services send and how they read the answers, using a scripted backend
 * server in place of the real one. Each test calls a service, runs the task to its end and then
 * looks at the last body received on that path, or at the value or failure that came back. No test
 * here advances the harness clock, so a time read after the call equals the time stamp that was
 * sent.
 */
#include <QMessageAuthenticationCode>

#include <openssl/hmac.h>

#include <gtest/gtest.h>

#include "backend/legal_agent_api.h"
#include "backend/login_service.h"
#include "backend/payment_service.h"
#include "backend/sms_signature.h"
#include "backend/user_service.h"
#include "testing/backend_harness.h"
#include "testing/qt_printers.h"
#include "testing/scripted_backend.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::BackendHarness;
using testing::runTask;
using testing::ScriptedBackend;

// Computes the signature with OpenSSL directly, so the expected value does not come from the code
// under test. The 32 digest bytes become 64 lower-case hex digits, high half first: 0xAF gives 'a'
// (10) and then 'f' (15).
std::string opensslHmacHex(const std::string& key, const std::string& text) {
  unsigned char digest[32];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

class AccountServicesTest : public ::testing::Test {
 protected:
  // The server and the key are members, so both exist before the harness is given the server's
  // address and the key.
  void SetUp() override {
    backend_ = std::make_unique<BackendHarness>(
        testing::BackendHarnessOptions{.apiBaseUrl = server_.baseUrl(), .smsKey = smsKey_});
    backend_->start();
  }
  // Adds the "/lawyer" prefix that the tests leave out. When nothing was received it returns a
  // null Json, so a comparison fails instead of reading the back of an empty list.
  Json lastBody(const std::string& path) const {
    const auto received = server_.received("/lawyer" + path);
    return received.empty() ? Json() : Json::parse(received.back().body);
  }
  qint64 now() const { return backend_->clock.now().toMSecsSinceEpoch(); }

  QByteArray smsKey_ = testing::randomKey(27);
  ScriptedBackend server_;
  std::unique_ptr<BackendHarness> backend_;
};

TEST_F(AccountServicesTest, SmsCodeRequestIsSigned) {
  LoginService& login = backend_->services->login();
  // The phone goes in as a number and is expected as text in the body, while the unknown field
  // "extra" has to pass through untouched.
  runTask(login.fetchSendCodeVellomir(Json{{"userPhone", 13800000000LL}, {"extra", "x"}}));
  const Json body = lastBody("/vellomir/digitalUser/sendSms");
  // The signed text is the client id, the phone and the millisecond time joined by '|'. The key
  // comes from the fixture, so the signature has to be computed here and cannot be a constant.
  const std::string expectedSign =
      opensslHmacHex(smsKey_.toStdString(), "vellomir-desktop|13800000000|" + std::to_string(now()));
  EXPECT_EQ(body, (Json{{"userPhone", "13800000000"},
                        {"extra", "x"},
                        {"clientId", "vellomir-desktop"},
                        {"clientTimestamp", now()},
                        {"clientSign", expectedSign},
                        {"timeStamp", now()}}));
  // Same phone, same millisecond: same signature.
  runTask(login.fetchSendCodeVellomir(Json{{"userPhone", "13800000000"}}));
  // This time the phone was given as text. The same signature shows that both forms are signed
  // alike.
  EXPECT_EQ(lastBody("/vellomir/digitalUser/sendSms")["clientSign"], expectedSign);
  // No phone: signed over the empty text.
  EXPECT_EQ(login.signedSmsParameters(Json::object())["clientSign"],
            opensslHmacHex(smsKey_.toStdString(), "vellomir-desktop||" + std::to_string(now())));
}

// No login is stored in this test, so the calls must work without one. Where a whole body is
// compared, it also proves that nothing but the time stamp was added.
TEST_F(AccountServicesTest, LoginCallsGoOutWithoutATokenAndCarryTheirParameters) {
  LoginService& login = backend_->services->login();
  runTask(login.fetchAccountLogin(Json{{"userPhone", "13800000000"}, {"verificationCode", "123456"},
                                       {"registerChannel", "CLIENT_OFFICIAL"}}));
  EXPECT_EQ(lastBody("/digitalUser/checkLogin")["verificationCode"], "123456");
  runTask(login.fetchWechatQRCode());
  EXPECT_EQ(lastBody("/digitalUser/wechat/generateQrCode"), (Json{{"timeStamp", now()}}));
  runTask(login.fetchWechatLoginStatus(Json{{"webQrCode", "q1"}}));
  EXPECT_EQ(lastBody("/digitalUser/wechat/qrCodeStatus")["webQrCode"], "q1");
  runTask(login.updateWechatStatusByExpired(Json{{"webQrCode", "q1"}}));
  EXPECT_EQ(lastBody("/digitalUser/wechat/qrCode/expired")["webQrCode"], "q1");
  runTask(login.allowLogin(Json{{"userPhone", "13800000000"}, {"registerChannel", "CLIENT_OFFICIAL"}, {"webQrCode", "q1"}}));
  EXPECT_EQ(lastBody("/digitalUser/wechat/allowLogin"),
            (Json{{"userPhone", "13800000000"}, {"registerChannel", "CLIENT_OFFICIAL"}, {"webQrCode", "q1"}, {"timeStamp", now()}}));
  // The server belongs to this test's own fixture, so the loop covers exactly the requests made
  // above.
  for (const auto& request : server_.received()) EXPECT_EQ(request.header("Authorization"), "") << request.path;
}

TEST_F(AccountServicesTest, LogOutNeedsALogin) {
  auto refused = runTask(backend_->services->login().logOut());
  EXPECT_TRUE(refused.failed());
  // A count of zero shows that the call was refused before anything was sent, not turned down by
  // the server.
  EXPECT_EQ(server_.receivedCount("/lawyer/digitalUser/logOut"), 0u);
  backend_->storeLogin(QStringLiteral("Bearer"), QStringLiteral("t"));
  EXPECT_FALSE(runTask(backend_->services->login().logOut()).failed());
  EXPECT_EQ(lastBody("/digitalUser/logOut"), (Json{{"timeStamp", now()}}));
}

TEST_F(AccountServicesTest, UserInformationIsPersisted) {
  // The values need converting on the way to the preferences: the level 3 is stored as the text
  // "3", and 120.9 points are cut to 120, not rounded to 121.
  server_.setReply("/lawyer/digitalUser/getUserInfo",
                   {.body = R"({"code":"10000","data":{"userId":"u1","member":true,"userMember":{"memberLevel":3,"endTime":"2026-12-31"},)"
                            R"("userPointsAccount":{"availablePoints":120.9}}})"});
  const Json envelope = runTask(backend_->services->user().getUserInfo()).value();
  Preferences& preferences = backend_->services->preferences();
  ASSERT_FALSE(runTask(UserService::persistUserInfoResponse(envelope, preferences)).failed());
  EXPECT_EQ(Json::parse(preferences.getString(QStringLiteral("user_info"))->toStdString()), envelope);
  EXPECT_EQ(preferences.getBool(QStringLiteral("user_member")), true);
  EXPECT_EQ(preferences.getString(QStringLiteral("user_member_level")), QStringLiteral("3"));
  EXPECT_EQ(preferences.getInt(QStringLiteral("user_points")), 120);
  EXPECT_EQ(preferences.getString(QStringLiteral("user_end_time")), QStringLiteral("2026-12-31"));

  // An envelope without "data" must overwrite what the first one stored: no member, an empty
  // level, 0 points and "-" as the end time. The level is still present as an empty string; a
  // removed key would not compare equal.
  ASSERT_FALSE(runTask(UserService::persistUserInfoResponse(Json{{"code", "10000"}}, preferences)).failed());
  EXPECT_EQ(preferences.getBool(QStringLiteral("user_member")), false);
  EXPECT_EQ(preferences.getString(QStringLiteral("user_member_level")), QString());
  EXPECT_EQ(preferences.getInt(QStringLiteral("user_points")), 0);
  EXPECT_EQ(preferences.getString(QStringLiteral("user_end_time")), QStringLiteral("-"));

  // A wrongly typed "member" stops after "user_info".
  const auto wrong = runTask(UserService::persistUserInfoResponse(Json{{"data", {{"member", "yes"}}}}, preferences));
  EXPECT_TRUE(wrong.failed());
  EXPECT_EQ(preferences.getString(QStringLiteral("user_info")), QStringLiteral(R"({"data":{"member":"yes"}})"));
  // This is the false left by the previous envelope; the text "yes" was not converted.
  EXPECT_EQ(preferences.getBool(QStringLiteral("user_member")), false);
}

// The answer says success is false, yet the call returns it as a value and does not throw, so the
// caller can show the backend's message. That message wins over the fallback passed in.
TEST_F(AccountServicesTest, SignInAlreadyDoneComesBackAsAnEnvelope) {
  server_.setReply("/lawyer/vellomir/digitalUser/signIn", {.body = R"({"success":false,"status":"50005","msg":"今日已签到"})"});
  const Json answer = runTask(backend_->services->user().signIn()).value();
  EXPECT_TRUE(Request::isUserVisibleFailureResponse(answer));
  EXPECT_EQ(Request::businessFailureMessage(answer, QStringLiteral("签到失败")), QStringLiteral("今日已签到"));
  runTask(backend_->services->user().todaySignInfo());
  EXPECT_EQ(lastBody("/pointsTask/today/signInfo"), (Json{{"timeStamp", now()}}));
}

TEST_F(AccountServicesTest, PaymentBodies) {
  backend_->storeLogin(QStringLiteral("Bearer"), QStringLiteral("t"));
  PaymentService& payment = backend_->services->payment();
  runTask(payment.getPaymentOrderList(2));
  // The caller gives only the page number; the page size of 10 is filled in by the service.
  EXPECT_EQ(lastBody("/payment/order/list"), (Json{{"pageNum", 2}, {"pageSize", 10}, {"timeStamp", now()}}));
  runTask(payment.getPaymentOrderDetail("o-1"));
  EXPECT_EQ(lastBody("/payment/order/detail")["orderId"], "o-1");
  runTask(payment.createPaymentOrder(Json{{"orderName", "会员"}, {"orderType", "VIP_RECHARGE"}}));
  EXPECT_EQ(lastBody("/payment/order/create")["orderType"], "VIP_RECHARGE");
  runTask(payment.getPointsFlow("ALL", 1));
  EXPECT_EQ(lastBody("/points/flow"), (Json{{"changeType", "ALL"}, {"pageNum", 1}, {"pageSize", 10}, {"timeStamp", now()}}));
  // Empty strings take the login away again. The gift package list still reaches the server, while
  // the order list, which worked at the start of this test, now fails.
  backend_->storeLogin(QString(), QString());
  runTask(payment.getMemberGiftPackageList());  // no login needed
  EXPECT_EQ(server_.receivedCount("/lawyer/giftPackage/getMemberGiftPackageList"), 1u);
  EXPECT_TRUE(runTask(payment.getPaymentOrderList(1)).failed());
}

TEST_F(AccountServicesTest, RecommendedQuestions) {
  // Of the five entries three remain: the first is trimmed, null and the empty text are dropped,
  // and the number 7 becomes the text "7".
  server_.setReply("/lawyer/legalAgent/recommendedQuestions",
                   {.body = R"({"code":"10000","data":["  合同怎么审？ ",null,"","离婚财产如何分割",7]})"});
  const QStringList questions = runTask(backend_->services->legalAgent().recommendedQuestions()).value();
  EXPECT_EQ(questions, (QStringList{QStringLiteral("合同怎么审？"), QStringLiteral("离婚财产如何分割"), QStringLiteral("7")}));
  EXPECT_EQ(lastBody("/legalAgent/recommendedQuestions"), (Json{{"count", 4}, {"timeStamp", now()}}));
  // An object where a list is expected gives an empty list, not a failure.
  server_.setReply("/lawyer/legalAgent/recommendedQuestions", {.body = R"({"code":"10000","data":{"q":1}})"});
  EXPECT_TRUE(runTask(backend_->services->legalAgent().recommendedQuestions()).value().isEmpty());
}

}  // namespace
}  // namespace dorvane
