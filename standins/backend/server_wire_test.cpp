// The stand-in on the wire: which bodies travel encrypted, the envelope, the login gate and what it records.

#include <algorithm>

#include "standin_fixture.h"

namespace dorvane::standin::testing {
namespace {

// Every API path the stand-in serves, with a body that succeeds for a logged-in user.
struct ApiCase {
  // Relative to kApiRoot, which the tests put in front where they need the full path.
  std::string path;
  // None of these bodies carries a timeStamp, yet the first test expects one in the record: it is
  // added on the way out.
  nlohmann::json body;
  // True puts the path among those that must answer 403 without a login.
  bool login_only;
};

// The bodies use json::object() because a bare {} would make a null body instead of an empty
// object. The webQrCode "unknown" names no code, and both calls that send it are still expected to
// succeed.
std::vector<ApiCase> ApiCases() {
  return {
      {"/digitalUser/wechat/generateQrCode", nlohmann::json::object(), false},
      {"/digitalUser/wechat/qrCodeStatus", {{"webQrCode", "unknown"}}, false},
      {"/digitalUser/wechat/qrCode/expired", {{"webQrCode", "unknown"}}, false},
      {"/digitalUser/getUserInfo", nlohmann::json::object(), true},
      {"/pointsTask/today/signInfo", nlohmann::json::object(), true},
      {"/vellomir/digitalUser/signIn", nlohmann::json::object(), true},
      {"/payment/order/list", {{"pageNum", 1}, {"pageSize", 10}}, true},
      {"/payment/order/create",
       {{"orderName", "月度会员"}, {"productId", "vip-month"}, {"orderType", "VIP_RECHARGE"}},
       true},
      {"/points/flow", {{"changeType", ""}, {"pageNum", 1}, {"pageSize", 10}}, true},
      {"/giftPackage/getMemberGiftPackageList", nlohmann::json::object(), false},
      {"/legalAgent/recommendedQuestions", {{"count", 4}}, false},
      {"/vellomir/tracking/report", {{"deviceId", "d"}, {"events", nlohmann::json::array()}}, false},
      {"/vellomir/version/latestVersion", {{"platform", "linux"}, {"arch", "x64"}}, false},
      {"/vellomir/clientVersion/report", {{"platform", "linux"}, {"version", "0.1.0"}}, true},
  };
}

// Adds nothing to the fixture but the suite's name. GoogleTest builds a new fixture object for
// each test.
class ServerWireTest : public StandinTest {};

// Runs the whole table twice, first through the production host and then through the plain one.
// Only a listed path on the production host may be encrypted; the other combinations must travel
// as plain JSON, and the record must agree with what was seen on the wire.
TEST_F(ServerWireTest, EncryptsBothWaysOnExactlyTheListedPathsOfAProductionHost) {
  const std::string token = LogIn(kPhone);
  for (bool production : {true, false}) {
    for (const ApiCase& c : ApiCases()) {
      SCOPED_TRACE(c.path + (production ? " via 127.0.0.1" : " via localhost"));
      const std::string full = std::string(kApiRoot) + c.path;
      const bool encrypted = production && IsEncryptedPath(full);
      const Answer answer = Call(c.path, c.body, production, token);
      ASSERT_EQ(answer.status, 200);
      // Some answers carry their business code as "status" instead of "code", signIn among them,
      // so either is accepted.
      const std::string code = answer.json.value("code", answer.json.value("status", ""));
      // The user signs in for the day in the first pass, so the second pass gets 50005 for the
      // same call. The other paths must give 10000 both times.
      EXPECT_TRUE(code == "10000" || (code == "50005" && c.path == "/vellomir/digitalUser/signIn")) << answer.raw;
      // An encrypted answer is Base64 text, never JSON.
      EXPECT_EQ(ParseJson(answer.raw).has_value(), !encrypted) << answer.raw;
      // Records come oldest first, so back() is the call just made. Reading the log adds no record
      // of its own.
      const nlohmann::json record = TestGet("requests?path=" + full)["requests"].back();
      EXPECT_EQ(record["encryptedPath"], encrypted);
      EXPECT_EQ(record["encrypted"], encrypted);
      EXPECT_EQ(record["production"], production);
      EXPECT_EQ(record["body"]["timeStamp"], kStartMs);  // decrypted for the test to read
    }
  }
}

// Tries each login-only path with tokens that must not work. An empty object is body enough, even
// for the upload, since the refusal must not depend on what was sent.
TEST_F(ServerWireTest, LoginOnlyPathsAnswer403WithoutAValidLogin) {
  const std::string token = LogIn(kPhone);
  // Login-only paths that ApiCases does not list; the loop below adds the ones it does.
  std::vector<std::string> paths = {"/digitalUser/logOut", "/vellomir/v1/auth/token", "/payment/order/detail",
                                    "/vellomir/v1/file/upload"};
  for (const ApiCase& c : ApiCases()) {
    if (c.login_only) paths.push_back(c.path);
  }
  for (const std::string& path : paths) {
    // No token, an invented one, and the real one with a letter added; the last would slip through
    // a comparison of beginnings only.
    for (const std::string& presented : {std::string(), std::string("wrong-token"), token + "x"}) {
      // The trace shows five characters at most, which keeps the whole token out of the test's
      // output.
      SCOPED_TRACE(path + " with token '" + presented.substr(0, 5) + "'");
      const Answer answer = Call(path, nlohmann::json::object(), true, presented);
      EXPECT_EQ(answer.status, 403);
      EXPECT_EQ(answer.json, nlohmann::json({{"status", "403"}, {"msg", "登录已过期"}, {"success", false}}));
      const nlohmann::json record = TestGet("requests?path=/lawyer" + path)["requests"].back();
      // The record tells a missing token from a wrong one, although the client gets the same 403
      // for both.
      EXPECT_EQ(record["auth"], presented.empty() ? "absent" : "invalid");
      EXPECT_EQ(record["status"], 403);
    }
  }
  // The same token is admitted, and its scheme is read without regard to case.
  httplib::Headers headers = {{"Authorization", "bearer " + token}};
  // The logOut calls above carried bad tokens, so they must not have ended this session either.
  auto result = Client(false)->Post("/lawyer/digitalUser/getUserInfo", headers, "{}", "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
}

// A body that cannot be decrypted is a business error: HTTP 200 with code 40002, itself encrypted
// so that the client can read it in the usual way. Two cases are tried, a body with no encryption
// at all and one sealed with another key.
TEST_F(ServerWireTest, ProductionRefusesAPlainBodyOnAnEncryptedPathInItsOwnCipher) {
  auto result =
      Client(true)->Post("/lawyer/digitalUser/wechat/generateQrCode", R"({"timeStamp":1})", "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  // value() throws if the decrypted text is not JSON, so an answer sent in plain text fails the
  // test here.
  const nlohmann::json answer = ParseJson(BodyCipher(keys_.aes).Decrypt(result->body)).value();
  EXPECT_EQ(answer["code"], "40002");
  const nlohmann::json record = TestGet("requests")["requests"].back();
  EXPECT_EQ(record["encrypted"], false);
  EXPECT_EQ(record["decryptError"], "body is not encrypted");

  // A ciphertext under another key does not decrypt either.
  const std::string foreign = DumpJson({{"requestData", BodyCipher("ffffffffffffffff").Encrypt("{}")}});
  // This body has the right outer shape, a requestData field, so only the decryption itself can
  // refuse it.
  result = Client(true)->Post("/lawyer/digitalUser/wechat/generateQrCode", foreign, "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(ParseJson(BodyCipher(keys_.aes).Decrypt(result->body)).value()["code"], "40002");
}

// On the plain host requestData has no special meaning. The sealed text must reach the record
// unopened, and the call still succeeds although the handler never sees the webQrCode inside.
TEST_F(ServerWireTest, APlainHostTakesRequestDataAsAnOrdinaryField) {
  const std::string sealed = BodyCipher(keys_.aes).Encrypt(R"({"webQrCode":"x"})");
  auto result = Client(false)->Post("/lawyer/digitalUser/wechat/qrCodeStatus", DumpJson({{"requestData", sealed}}),
                                    "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(ParseJson(result->body).value()["code"], "10000");
  const nlohmann::json record = TestGet("requests")["requests"].back();
  EXPECT_EQ(record["encrypted"], false);
  EXPECT_EQ(record["body"]["requestData"], sealed);
}

// Covers what a record keeps of a request: client headers as sent, a body that is an array, and
// credentials by their length only, both in the Authorization header and deep inside a body.
TEST_F(ServerWireTest, RecordsHeadersAndNonObjectBodiesAndRedactsCredentials) {
  const std::string token = LogIn(kPhone);
  httplib::Headers headers = {{"Authorization", "Bearer " + token},
                              {"X-Client-Type", "desktop"},
                              {"X-Client-Platform", "linux"},
                              {"X-Client-Channel", "CLIENT_OFFICIAL"}};
  auto result = Client(false)->Post("/lawyer/vellomir/tracking/report", headers, "[1,2]", "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(ParseJson(result->body).value()["code"], "40000");  // a batch must be an object with events
  nlohmann::json record = TestGet("requests")["requests"].back();
  // The handler refuses the array, yet the record still holds it in full.
  EXPECT_EQ(record["body"], nlohmann::json::parse("[1,2]"));
  EXPECT_EQ(record["headers"]["X-Client-Platform"], "linux");
  EXPECT_EQ(record["headers"]["X-Client-Channel"], "CLIENT_OFFICIAL");
  // The scheme stays readable and only the token gives way to its length, 64 characters.
  EXPECT_EQ(record["headers"]["Authorization"], "Bearer <redacted, 64 chars>");
  EXPECT_EQ(record["auth"], "valid");
  // The client sent no such header, so the record must not show one.
  EXPECT_FALSE(record["headers"].contains("REMOTE_ADDR"));

  // The token sits one level down in auth_info, which checks that redaction reaches nested
  // objects.
  Call("/vellomir/v1/auth/token", {{"userId", "100001"}, {"auth_info", {{"token", token}}}, {"traceId", "t"}}, false,
       token);
  record = TestGet("requests")["requests"].back();
  EXPECT_EQ(record["body"]["auth_info"]["token"], "<redacted, 64 chars>");
  // The user's id also stands at the top level of the record, not only inside the body.
  EXPECT_EQ(record["userId"], "100001");

  // Searches all records and the log output at once, so a leak in a field that is not checked
  // above is caught too.
  const std::string everything = DumpJson(TestGet("requests")) + log_text();
  EXPECT_EQ(everything.find(token), std::string::npos) << "a login token was recorded or logged";
}

// An unknown path gives 404, while a known path asked with the wrong method gives 405. That is the
// difference RouteTable::Find reports through `other_method`.
TEST_F(ServerWireTest, UnknownPathsAndMethodsAreRefused) {
  auto client = Client(false);
  auto result = client->Post("/lawyer/no/such/path", "{}", "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 404);
  result = client->Get("/lawyer/digitalUser/checkLogin");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 405);
  result = client->Get("/standin/no-such-endpoint");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 404);
}

TEST_F(ServerWireTest, AgreementPagesAreServedBelowTheApiRoot) {
  for (const auto& [page, title] :
       {std::pair{"user.html", "Dorvane用户协议"}, {"payment.html", "Dorvane付费服务协议"}}) {
    // Fetched through the production host and compared as plain text: pages are not encrypted
    // there.
    auto result = Client(true)->Get(std::string("/lawyer/vellomir/agreement/") + page);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(result->body.find(title), std::string::npos);
  }
  // A page is not a backend call: a listed path in its address does not make it an encrypted one.
  auto result = Client(true)->Get("/lawyer/vellomir/agreement/user.html?from=/points/flow");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  // Only the path may decide this. /points/flow stands in the query string, which must not count.
  EXPECT_EQ(TestGet("requests")["requests"].back()["encryptedPath"], false);
}

// Follows one user through sign-in, points and orders. The calls build on each other, so their
// order matters: the totals further down count what the earlier calls did. Host and encryption
// vary from call to call without touching the state.
TEST_F(ServerWireTest, AccountCallsKeepStateForTheUser) {
  const std::string token = LogIn(kPhone);
  Answer info = Call("/digitalUser/getUserInfo", {}, true, token);
  // The starting balance, on which the 120 further down rests.
  EXPECT_EQ(info.json["data"]["userPointsAccount"]["availablePoints"], 100);
  EXPECT_EQ(info.json["data"]["account"], kPhone);

  EXPECT_EQ(Call("/pointsTask/today/signInfo", {}, false, token).json["data"]["isSign"], false);
  Answer first = Call("/vellomir/digitalUser/signIn", {}, false, token);
  EXPECT_EQ(first.json["status"], "10000");
  EXPECT_EQ(first.json["data"]["addPointeNum"], 10);
  // A second sign-in on the same day is refused and adds no points.
  Answer again = Call("/vellomir/digitalUser/signIn", {}, false, token);
  EXPECT_EQ(again.json["status"], "50005");
  EXPECT_EQ(again.json["success"], false);
  EXPECT_EQ(Call("/pointsTask/today/signInfo", {}, false, token).json["data"]["isSign"], true);
  // 86,400,000 ms, one full day on the test's own clock, so the next sign-in falls on a new day
  // without any waiting.
  clock_->Advance(24LL * 3600 * 1000);
  EXPECT_EQ(Call("/vellomir/digitalUser/signIn", {}, false, token).json["status"], "10000");
  // 100 at the start plus two sign-ins of 10; the refused one in between added nothing.
  EXPECT_EQ(Call("/digitalUser/getUserInfo", {}, false, token).json["data"]["userPoints"], 120);
  // Both entries are the sign-in rewards, which is why the CONSUME filter below finds none.
  EXPECT_EQ(Call("/points/flow", {{"pageNum", 1}}, false, token).json["data"]["totalCount"], 2);
  EXPECT_EQ(Call("/points/flow", {{"changeType", "CONSUME"}, {"pageNum", 1}}, false, token).json["data"]["totalCount"],
            0);

  // The id is made by the server, so it is taken from the answer and used to look the order up
  // again.
  const std::string order =
      Call("/payment/order/create", {{"productId", "vip-month"}, {"orderType", "VIP_RECHARGE"}}, true, token)
          .json["data"]["orderId"];
  EXPECT_EQ(Call("/payment/order/detail", {{"orderId", order}}, true, token).json["data"]["productId"], "vip-month");
  EXPECT_EQ(Call("/payment/order/detail", {{"orderId", "nope"}}, true, token).json["code"], "40004");
  EXPECT_EQ(Call("/payment/order/list", {{"pageNum", 1}, {"pageSize", 10}}, true, token).json["data"]["orderList"].size(),
            1u);

  // Sent without a token, as this path is open to everyone.
  const Answer questions = Call("/legalAgent/recommendedQuestions", {{"count", 4}}, true);
  EXPECT_EQ(questions.json["data"].size(), 4u);
}

// The form goes unencrypted even to the production host, and the answer is read as plain JSON. The
// record keeps the form's fields and the file's name.
TEST_F(ServerWireTest, UploadTakesAMultipartFormFromALoggedInUser) {
  const std::string token = LogIn(kPhone);
  httplib::MultipartFormDataItems items = {{"file", "内容", "说明.txt", "text/plain"},
                                           {"businessType", "contract", "", ""},
                                           {"folderName", "vellomir/contract", "", ""}};
  const httplib::Headers login = {{"Authorization", "Bearer " + token}};
  // Posted with the HTTP client directly, since the body is a multipart form and not JSON.
  auto result = Client(true)->Post("/lawyer/vellomir/v1/file/upload", login, items);
  ASSERT_TRUE(result);
  const nlohmann::json answer = ParseJson(result->body).value();
  EXPECT_EQ(answer["code"], "10000");
  EXPECT_EQ(answer["msg"], "上传成功");
  // The storage key: the folder, a part of its own and the file's name.
  const std::string key = answer["data"].get<std::string>();
  EXPECT_TRUE(key.starts_with("vellomir/contract/")) << key;
  EXPECT_TRUE(key.ends_with("/说明.txt")) << key;
  const nlohmann::json record = TestGet("requests")["requests"].back();
  EXPECT_EQ(record["auth"], "valid");
  EXPECT_EQ(record["multipart"]["fields"]["businessType"], "contract");
  EXPECT_EQ(record["multipart"]["fields"]["folderName"], "vellomir/contract");
  EXPECT_EQ(record["multipart"]["files"][0]["filename"], "说明.txt");

  // The very same form again: equal folder and file name must not lead to an equal key.
  const nlohmann::json again =
      ParseJson(Client(true)->Post("/lawyer/vellomir/v1/file/upload", login, items)->body).value();
  EXPECT_NE(again["data"], answer["data"]) << "each upload gets a key of its own";
  // A form without its file, and a caller without a login.
  const httplib::MultipartFormDataItems noFile = {{"businessType", "contract", "", ""}};
  const nlohmann::json missing =
      ParseJson(Client(true)->Post("/lawyer/vellomir/v1/file/upload", login, noFile)->body).value();
  // With a valid login the missing file is a business error inside an HTTP 200 envelope, unlike
  // the 403 for the caller without a login below.
  EXPECT_EQ(missing["code"], "40000");
  EXPECT_EQ(missing["msg"], "缺少上传文件");
  EXPECT_EQ(Client(true)->Post("/lawyer/vellomir/v1/file/upload", items)->status, 403);
}

}  // namespace
}  // namespace dorvane::standin::testing

namespace dorvane::standin::testing {
namespace {

// Sends a little over 2 MiB to a call that must still succeed, so the handler gets the whole body
// although the log does not keep it.
TEST_F(ServerWireTest, ALargeBodyIsRecordedByItsSizeAndBeginning) {
  const std::string body = DumpJson({{"events", {std::string(2 * 1024 * 1024, 'a')}}});
  auto result = Client(false)->Post("/lawyer/vellomir/tracking/report", body, "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(ParseJson(result->body).value()["code"], "10000");
  const nlohmann::json record = TestGet("requests")["requests"].back();
  // For such a body the record holds null in place of the parsed JSON, the full size in bytes, and
  // the first 65536 characters as text.
  EXPECT_TRUE(record["body"].is_null());
  EXPECT_EQ(record["bodySize"], body.size());
  EXPECT_EQ(record["bodyText"].get<std::string>().size(), 64u * 1024);
}

}  // namespace
}  // namespace dorvane::standin::testing
