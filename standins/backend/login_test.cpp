// Logins: a signed SMS code, good once and for a while; a QR code confirmed for a phone, good once.

#include <zlib.h>

#include "console.h"
#include "standin_fixture.h"

namespace dorvane::standin::testing {
namespace {

// Wraps the login calls so that each test reads as a sequence of steps. The helpers assert
// nothing, so they serve for refused requests too.
class LoginTest : public StandinTest {
 protected:
  Answer SmsLogin(const std::string& phone, const std::string& code, bool production = false) {
    return Call("/digitalUser/checkLogin",
                {{"userPhone", phone}, {"verificationCode", code}, {"registerChannel", "CLIENT_OFFICIAL"}}, production);
  }

  // Takes the time and the signature separately, so a test can send a pair that does not match.
  Answer SmsRequest(const std::string& phone, int64_t at, const std::string& signature) {
    return Call(
        "/vellomir/digitalUser/sendSms",
        {{"userPhone", phone}, {"clientId", kDesktopClientId}, {"clientTimestamp", at}, {"clientSign", signature}},
        true);
  }

  std::string NewQrCode(bool production = true) {
    return Call("/digitalUser/wechat/generateQrCode", nlohmann::json::object(), production).json["data"]["webQrCode"];
  }

  nlohmann::json QrStatus(const std::string& id) {
    return Call("/digitalUser/wechat/qrCodeStatus", {{"webQrCode", id}}, true).json["data"];
  }

  Answer AllowLogin(const std::string& id, const std::string& phone) {
    return Call("/digitalUser/wechat/allowLogin",
                {{"userPhone", phone}, {"registerChannel", "CLIENT_OFFICIAL"}, {"webQrCode", id}}, true);
  }
};

// Follows one code from request to login and on to a second, refused use.
TEST_F(LoginTest, AnSmsCodeLogsInOnceAndIsPrintedInTheLog) {
  const std::string code = SendSms(kPhone, /*production=*/true);
  ASSERT_EQ(code.size(), 6u);
  EXPECT_NE(log_text().find(std::string("SMS code for ") + kPhone + ": " + code), std::string::npos);

  const Answer login = SmsLogin(kPhone, code, /*production=*/true);
  EXPECT_EQ(login.json["code"], "10000");
  EXPECT_EQ(login.json["data"]["tokenType"], "Bearer");
  const std::string token = login.json["data"]["token"];
  EXPECT_EQ(token.size(), 64u);
  // The SMS code is meant to be in the log, the session token is not.
  EXPECT_EQ(log_text().find(token), std::string::npos);
  EXPECT_EQ(Call("/digitalUser/getUserInfo", {}, false, token).status, 200);

  // An accepted code is removed, so using it again is answered as if none had been requested, not
  // as a wrong code.
  const Answer again = SmsLogin(kPhone, code);
  EXPECT_EQ(again.json["code"], "50006");
  EXPECT_EQ(again.json["msg"], "请先获取验证码");
  EXPECT_TRUE(TestGet("sms")["codes"].empty());
}

TEST_F(LoginTest, AnSmsCodeExpiresAndANewOneReplacesTheOld) {
  const std::string first = SendSms(kPhone);
  const std::string second = SendSms(kPhone);
  // Two random codes may happen to be equal; the first would then be accepted and the check would
  // fail for no reason.
  if (first != second) {
    EXPECT_EQ(SmsLogin(kPhone, first).json["msg"], "验证码错误");
  }

  // The lifetime is read when a code is issued, so the setting has to change before SendSms.
  ASSERT_EQ(state().settings.Apply({{"smsCodeTtlSeconds", 60}}), "");
  const std::string code = SendSms(kPhone);
  // The clock lands exactly on the end of the 60 seconds, which shows that the last instant
  // already counts as expired.
  clock_->Advance(60 * 1000);
  const Answer late = SmsLogin(kPhone, code);
  EXPECT_EQ(late.json["code"], "50006");
  EXPECT_EQ(late.json["msg"], "验证码已过期，请重新获取");
}

TEST_F(LoginTest, FiveWrongGuessesVoidTheCode) {
  const std::string code = SendSms(kPhone);
  // A fixed guess could be the real code, so a second one stands by for that case.
  const std::string wrong = code == "000000" ? "111111" : "000000";
  for (int i = 0; i < SmsCodes::kMaxAttempts; ++i) EXPECT_EQ(SmsLogin(kPhone, wrong).json["msg"], "验证码错误");
  // Even the right code now gets the "request one first" message: the wrong guesses removed it,
  // they did not just block it.
  EXPECT_EQ(SmsLogin(kPhone, code).json["msg"], "请先获取验证码");
}

// Each case breaks one condition and keeps the others right, so the message shows which check
// refused it.
TEST_F(LoginTest, AnSmsRequestMustBeSignedRecentlyWithTheSharedKey) {
  const int64_t now = clock_->NowMs();
  const struct {
    std::string phone;
    int64_t at;
    std::string signature;
    std::string msg;
  } cases[] = {
      {kPhone, now, SignSmsRequest("another key", kDesktopClientId, kPhone, now), "签名校验失败"},
      {kPhone, now, SignSmsRequest(keys_.sms, kDesktopClientId, "13900139000", now), "签名校验失败"},
      {kPhone, now - 10 * 60 * 1000, SignSmsRequest(keys_.sms, kDesktopClientId, kPhone, now - 10 * 60 * 1000),
       "签名已过期"},
      {"12800138000", now, SignSmsRequest(keys_.sms, kDesktopClientId, "12800138000", now), "手机号格式不正确"},
  };
  // In order: a wrong key, a signature made for another phone, a correctly signed request ten
  // minutes old, and a number whose second digit is 2. The last has a valid signature but fails
  // earlier, at the number check.
  for (const auto& c : cases) {
    const Answer answer = SmsRequest(c.phone, c.at, c.signature);
    EXPECT_EQ(answer.json["msg"], c.msg);
    EXPECT_NE(answer.json["code"], "10000");
  }
  // A refused request must not leave a code behind.
  EXPECT_TRUE(TestGet("sms")["codes"].empty());

  // The time stamp may also come as decimal text, as long as the signature covers the same digits.
  const Answer as_text = Call("/vellomir/digitalUser/sendSms",
                              {{"userPhone", kPhone},
                               {"clientId", kDesktopClientId},
                               {"clientTimestamp", std::to_string(now)},
                               {"clientSign", SignSmsRequest(keys_.sms, kDesktopClientId, kPhone, now)}},
                              true);
  EXPECT_EQ(as_text.json["code"], "10000");
}

TEST_F(LoginTest, AQrCodeGoesThroughScanConfirmAndOneLogin) {
  const std::string id = NewQrCode();
  // The whole object is compared, which also proves that no userPhone is sent before the
  // confirmation.
  EXPECT_EQ(QrStatus(id), nlohmann::json({{"webQrCodeStatus", "1"}}));

  ASSERT_EQ(TestPost("qr/scan", {{"webQrCode", id}})->status, 200);
  EXPECT_EQ(QrStatus(id), nlohmann::json({{"webQrCodeStatus", "2"}}));
  EXPECT_EQ(AllowLogin(id, kPhone).json["code"], "50006");  // scanned is not confirmed

  ASSERT_EQ(TestPost("qr/confirm", {{"webQrCode", id}, {"userPhone", kPhone}})->status, 200);
  // The status stays "2" after the confirmation; the phone is what is new.
  EXPECT_EQ(QrStatus(id), nlohmann::json({{"webQrCodeStatus", "2"}, {"userPhone", kPhone}}));

  // This refusal must not use the code up, because the next line logs in with it.
  EXPECT_EQ(AllowLogin(id, "13900139000").json["code"], "50006");  // confirmed for another phone
  const Answer login = AllowLogin(id, kPhone);
  EXPECT_EQ(login.json["code"], "10000");
  EXPECT_EQ(Call("/digitalUser/getUserInfo", {}, true, login.json["data"]["token"]).status, 200);

  EXPECT_EQ(AllowLogin(id, kPhone).json["code"], "50006");  // once
  // A used code reads the same as an expired one.
  EXPECT_EQ(QrStatus(id)["webQrCodeStatus"], "4");
  EXPECT_EQ(AllowLogin("", kPhone).json["code"], "50006");
}

// Covers the ways a code ends without a login: cancelled, expired by the test API, abandoned by
// the client, and timed out after its confirmation.
TEST_F(LoginTest, QrCodesEndCancelledOrExpired) {
  const std::string cancelled = NewQrCode();
  ASSERT_EQ(TestPost("qr/cancel", {{"webQrCode", cancelled}})->status, 200);
  EXPECT_EQ(QrStatus(cancelled)["webQrCodeStatus"], "3");
  auto late = TestPost("qr/confirm", {{"webQrCode", cancelled}, {"userPhone", kPhone}});
  // A cancelled code is still known, so confirming it is a conflict (409); an id never issued gets
  // 404 at the end of this test.
  EXPECT_EQ(late->status, 409);
  EXPECT_EQ(AllowLogin(cancelled, kPhone).json["code"], "50006");

  const std::string expired = NewQrCode();
  ASSERT_EQ(TestPost("qr/expire", {{"webQrCode", expired}})->status, 200);
  EXPECT_EQ(QrStatus(expired)["webQrCodeStatus"], "4");

  const std::string abandoned = NewQrCode();
  EXPECT_EQ(Call("/digitalUser/wechat/qrCode/expired", {{"webQrCode", abandoned}}, true).json["code"], "10000");
  EXPECT_EQ(QrStatus(abandoned)["webQrCodeStatus"], "4");

  const std::string confirmed = NewQrCode();
  ASSERT_EQ(TestPost("qr/confirm", {{"webQrCode", confirmed}, {"userPhone", kPhone}})->status, 200);
  clock_->Advance(state().settings.Get().qr_code_ttl_seconds * 1000);
  // Expiry wins over the confirmation, and the exact comparison shows that the phone is no longer
  // reported.
  EXPECT_EQ(QrStatus(confirmed), nlohmann::json({{"webQrCodeStatus", "4"}}));
  EXPECT_EQ(AllowLogin(confirmed, kPhone).json["code"], "50006");

  EXPECT_EQ(QrStatus("never-issued")["webQrCodeStatus"], "4");
  EXPECT_EQ(TestPost("qr/scan", {{"webQrCode", "never-issued"}})->status, 404);
}

TEST_F(LoginTest, TheTestApiAndConsoleActOnTheNewestPendingCode) {
  // With no code waiting there is nothing to pick, so an empty body gets 404.
  EXPECT_EQ(TestPost("qr/scan", nlohmann::json::object())->status, 404);
  NewQrCode();
  // Two codes wait at this point; a request without an id must take the later one.
  const std::string newest = NewQrCode();
  auto confirmed = TestPost("qr/confirm", {{"userPhone", kPhone}});
  ASSERT_EQ(confirmed->status, 200);
  EXPECT_EQ(ParseJson(confirmed->body).value()["code"]["webQrCode"], newest);

  // The console works on the server's own state, so what it does shows up in the HTTP answers
  // below.
  Console console(state());
  const std::string other = NewQrCode();
  EXPECT_NE(console.Execute("confirm 13900139000").output.find(other), std::string::npos);
  EXPECT_EQ(QrStatus(other)["userPhone"], "13900139000");
  EXPECT_NE(console.Execute("qr").output.find(other), std::string::npos);
  SendSms(kPhone);
  EXPECT_NE(console.Execute("sms").output.find(kPhone), std::string::npos);
  // Execute just reports the wish to quit; ending the process is left to its caller, so the test
  // can go on.
  EXPECT_TRUE(console.Execute("quit").quit);
  EXPECT_EQ(console.Execute("bogus").output, "unknown command; try help\n");
}

TEST_F(LoginTest, TheQrImageIsAPngOfTheCode) {
  const Answer generated = Call("/digitalUser/wechat/generateQrCode", nlohmann::json::object(), false);
  const std::string url = generated.json["data"]["webQrCodeUrl"];
  const std::string prefix = "http://" + host(false);
  // The image address must lie on the host that was called; the rest of it is then fetched as a
  // path.
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  auto image = Client(false)->Get(url.substr(prefix.size()));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->status, 200);
  EXPECT_EQ(image->get_header_value("Content-Type"), "image/png");
  const std::string& png = image->body;
  // The signature and the header chunk take 8 + 25 = 33 bytes, so the fixed offsets up to 32 can
  // be read.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Reads a big-endian number as PNG stores it. Each byte goes through uint8_t first, or one above
  // 0x7f would be sign-extended where char is signed.
  const auto be32 = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 2])) << 8) | static_cast<uint8_t>(png[at + 3]);
  };
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // The width follows 8 signature bytes, 4 of length and 4 of type, so it is at 16 and the height
  // at 20.
  const uint32_t width = be32(16);
  EXPECT_EQ(width, be32(20));
  // A module is 8 pixels wide. The smallest image has 21 modules and 4 quiet ones on either side:
  // 29 * 8 = 232 pixels.
  EXPECT_EQ(width % 8, 0u);
  EXPECT_GE(width / 8, 21u + 8);  // the smallest symbol and its quiet zone
  // The header's checksum holds, and the pixels inflate to one filter byte and `width` grey values a row.
  EXPECT_EQ(be32(29), crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
  ASSERT_EQ(png.substr(37, 4), "IDAT");
  // The next chunk starts at 33: length at 33, type at 37, data from 41.
  const uint32_t idat_length = be32(33);
  // For a width of 232 this is 233 * 232 = 54056 bytes.
  std::string pixels((width + 1) * width, '\0');
  // Goes in as the room available and comes back as the bytes written, so the comparison below
  // catches an image that is too short.
  uLongf size = pixels.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(pixels.data()), &size, reinterpret_cast<const Bytef*>(png.data() + 41),
                       idat_length),
            Z_OK);
  EXPECT_EQ(size, pixels.size());
  // Byte 0 is the first row's filter byte, so the first pixel is at 1.
  EXPECT_EQ(static_cast<uint8_t>(pixels[1]), 0xff);         // the quiet zone is white
  // Skips 4 quiet modules down and 4 across, 32 pixels each way. For a width of 232 that is 233 *
  // 32 + 1 + 32 = 7489.
  const size_t finder = (width + 1) * (4 * 8) + 1 + 4 * 8;  // the first module of the top-left finder pattern
  EXPECT_EQ(static_cast<uint8_t>(pixels[finder]), 0x00);

  EXPECT_EQ(Client(false)->Get("/qr/unknown.png")->status, 404);
}

TEST_F(LoginTest, LogoutEndsTheLoginAndItsModelTokens) {
  const std::string token = LogIn(kPhone);
  // The model token is issued under the login token, which is what ties the two together at
  // logout.
  const std::string model_token =
      Call("/vellomir/v1/auth/token", {{"userId", "100001"}, {"auth_info", {{"token", token}}}, {"traceId", "t"}},
           false, token)
          .json["data"]["authToken"];
  ASSERT_TRUE(state().model_tokens.IsValid(model_token));
  EXPECT_EQ(Call("/digitalUser/logOut", nlohmann::json::object(), true, token).json["code"], "10000");
  EXPECT_EQ(Call("/digitalUser/getUserInfo", {}, true, token).status, 403);
  EXPECT_FALSE(state().model_tokens.IsValid(model_token));

  const std::string second = LogIn(kPhone);
  EXPECT_EQ(Call("/digitalUser/getUserInfo", {}, true, second).json["data"]["userId"], "100001");  // same user
  const nlohmann::json revoked = ParseJson(TestPost("tokens/revoke", nlohmann::json::object())->body).value();
  // The first login has already ended, so just the second is left to revoke.
  EXPECT_EQ(revoked["loginTokens"], 1);
  EXPECT_EQ(Call("/digitalUser/getUserInfo", {}, true, second).status, 403);
}

}  // namespace
}  // namespace dorvane::standin::testing
