// The backend client against the stand-in backend, in this process, with keys made for the run: the wire rules
// as the two sides speak them, the login flows, the token call and the tracking of failures.
#include <backend_server.h>
#include <envelope.h>
#include <spdlog/sinks/null_sink.h>

#include <set>
#include <string_view>

#include <gtest/gtest.h>

#include "backend/encrypted_paths.h"
#include "backend/legal_agent_api.h"
#include "backend/login_service.h"
#include "backend/sorvell_service.h"
#include "backend/user_service.h"
#include "testing/backend_harness.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::BackendHarness;
using testing::runTask;
namespace standin = dorvane::standin;

constexpr char kPhone[] = "13800138000";

// Runs a real client against a server in the same process. Each test gets its own fixture, so
// keys, server state and port are not shared between tests. A test first calls client() with a
// host, then drives the services and checks what the server recorded.
class StandinWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::StandinOptions options;
    // The client harness is given the same two keys; without that the server could not read its
    // encrypted bodies or accept its SMS signatures.
    options.aes_key = aesKey_.toStdString();
    options.sms_key = smsKey_.toStdString();
    server_ = std::make_unique<standin::BackendServer>(
        options, std::make_shared<spdlog::logger>("standin", std::make_shared<spdlog::sinks::null_sink_mt>()), clock_);
    // Port 0 asks the system for a free port, and the returned number goes into the client's base
    // URL.
    port_ = server_->Start(0);
  }
  void TearDown() override {
    // The client goes first, so it never outlives the server it talks to.
    backend_.reset();
    server_->Stop();
  }

  // The client addressing the stand-in as "127.0.0.1" (a production build: encrypted bodies) or "localhost".
  BackendHarness& client(const char* host) {
    // A second call in one test destroys the former harness, and references returned earlier then
    // dangle.
    backend_ = std::make_unique<BackendHarness>(testing::BackendHarnessOptions{
        .apiBaseUrl = QStringLiteral("http://%1:%2/lawyer/").arg(QLatin1String(host)).arg(port_),
        .aesKey = aesKey_,
        .smsKey = smsKey_});
    backend_->start();
    return *backend_;
  }
  // The client's base URL ends in "/lawyer/", so the server knows "/points/flow" as
  // "/lawyer/points/flow". An empty path stays empty, which leaves the query without a path to
  // match.
  nlohmann::json records(const std::string& path = std::string()) const {
    return server_->state().requests.Query(0, path.empty() ? path : "/lawyer" + path)["requests"];
  }
  // The status stays 200 unless given, so a business failure can be carried by the body alone.
  void overrideAnswer(const std::string& path, nlohmann::json body, int status = 200) {
    standin::Override answer;
    answer.path = "/lawyer" + path;
    answer.answers = true;
    answer.status = status;
    answer.body = std::move(body);
    server_->state().overrides.Set(answer);
  }
  // Logs in by SMS through the services, as the login screen does, and stores the login.
  QString logIn(BackendHarness& backend) {
    LoginService& login = backend.services->login();
    const Json sent = runTask(login.fetchSendCodeVellomir(Json{{"userPhone", kPhone}})).value();
    EXPECT_EQ(sent["code"], "10000") << sent.dump();
    // The code is taken from the server's own state, since no message is delivered. The last
    // pending entry is used as the one just sent.
    const auto pending = server_->state().sms.Pending();
    EXPECT_FALSE(pending.empty());
    // ASSERT macros need a function returning void, so this helper returns an empty token instead,
    // and the tests assert that the token is not empty.
    if (pending.empty()) return QString();
    const Json answer = runTask(login.fetchAccountLogin(Json{{"userPhone", kPhone},
                                                             {"verificationCode", pending.back().code},
                                                             {"registerChannel", "CLIENT_OFFICIAL"}})).value();
    const QString token = QString::fromStdString(answer["data"].value("token", ""));
    backend.storeLogin(QString::fromStdString(answer["data"].value("tokenType", "")), token);
    return token;
  }

  QByteArray aesKey_ = testing::randomKey(16);
  QByteArray smsKey_ = testing::randomKey(27);
  // The server's time starts at a fixed instant instead of following the machine's clock.
  std::shared_ptr<standin::ManualClock> clock_ = std::make_shared<standin::ManualClock>(
      QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch());
  std::unique_ptr<standin::BackendServer> server_;
  int port_ = 0;
  std::unique_ptr<BackendHarness> backend_;
};

// Client and server each hold their own list of encrypted paths. Comparing them as sets ignores
// order but also hides repeats, so the client list's size is checked against its set first.
TEST(EncryptedPathsTest, TheStandInEncryptsExactlyTheClientsPaths) {
  const std::set<std::string_view> client(kEncryptedApiPaths.begin(), kEncryptedApiPaths.end());
  const std::set<std::string_view> server(standin::kEncryptedPaths.begin(), standin::kEncryptedPaths.end());
  EXPECT_EQ(client.size(), kEncryptedApiPaths.size()) << "a path listed twice";
  EXPECT_EQ(client, server);
}

TEST_F(StandinWireTest, ProductionHostEncryptsExactlyTheListedPathsBothWays) {
  BackendHarness& backend = client("127.0.0.1");
  // The login has to come before the overrides: an overridden login path would answer with an echo
  // and no token.
  const QString token = logIn(backend);
  ASSERT_FALSE(token.isEmpty());
  for (std::string_view path : standin::kEncryptedPaths) {
    if (path != "/digitalUser/logOut") overrideAnswer(std::string(path), {{"code", "10000"}, {"data", {{"echo", path}}}});
  }
  overrideAnswer("/digitalUser/logOut", {{"code", "10000"}, {"data", {{"echo", "/digitalUser/logOut"}}}});
  // Drops the requests made by the login, so that each path below must show exactly one record.
  server_->state().requests.Clear();

  for (std::string_view path : standin::kEncryptedPaths) {
    SCOPED_TRACE(std::string(path));
    // The record below has "k" at the top of the body, so "data" here names the request body and
    // is not sent itself. The Chinese value also checks that UTF-8 text survives encryption.
    const Json answer = runTask(backend.services->request().post(QString::fromUtf8(path.data(), path.size()),
                                                                 Json{{"data", {{"k", "值"}}}})).value();
    EXPECT_EQ(answer["data"]["echo"], std::string(path));  // decrypted on the way back
    const auto sent = records(std::string(path));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["encrypted"], true);
    EXPECT_EQ(sent[0]["body"]["k"], "值");
    EXPECT_EQ(sent[0]["auth"], "valid");
    EXPECT_EQ(sent[0]["headers"]["X-Client-Platform"], "linux");
    EXPECT_EQ(sent[0]["headers"]["X-Client-Channel"], "CLIENT_OFFICIAL");
    EXPECT_EQ(sent[0]["headers"]["X-Client-Version"], "1.2.3");
    EXPECT_EQ(sent[0]["headers"]["X-Client-Type"], "desktop");
    EXPECT_EQ(sent[0]["headers"]["X-Client-Device-Id"].get<std::string>().size(), 64u);
  }
  // Paths off the list travel plain.
  runTask(backend.services->user().signIn());
  // The results of these two calls are ignored; only the form in which the requests arrived
  // matters.
  runTask(backend.services->sorvell().fetchToken(token, QStringLiteral("u")));
  for (const char* path : {"/vellomir/digitalUser/signIn", "/vellomir/v1/auth/token"}) {
    SCOPED_TRACE(path);
    const auto sent = records(path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["encrypted"], false);
    EXPECT_EQ(sent[0]["encryptedPath"], false);
    EXPECT_TRUE(sent[0]["body"].contains("timeStamp"));
  }
}

TEST_F(StandinWireTest, LocalhostSendsEverythingPlain) {
  BackendHarness& backend = client("localhost");
  ASSERT_FALSE(logIn(backend).isEmpty());
  const Json info = runTask(backend.services->user().getUserInfo()).value();
  EXPECT_EQ(info["code"], "10000");
  // Without a path the query also returns the login's requests, so these are checked along with
  // the user info call.
  for (const auto& record : records()) {
    EXPECT_EQ(record["production"], false) << record.dump();
    EXPECT_EQ(record["encrypted"], false) << record.dump();
    EXPECT_TRUE(record["body"].is_object()) << record.dump();
  }
  // The label means "local".
  EXPECT_EQ(backend.services->env().envLabel(), QStringLiteral("本地"));
}

TEST_F(StandinWireTest, SignedSmsCodeLogsInAndAWrongCodeComesBackAsTheBackendsMessage) {
  BackendHarness& backend = client("127.0.0.1");
  LoginService& login = backend.services->login();
  ASSERT_EQ(runTask(login.fetchSendCodeVellomir(Json{{"userPhone", kPhone}})).value()["code"], "10000");
  // A wrong code still completes with a value, which the caller has to test with
  // isUserVisibleFailureResponse. The refused signature further down fails the task instead.
  const Json wrong = runTask(login.fetchAccountLogin(Json{{"userPhone", kPhone}, {"verificationCode", "000000x"}})).value();
  EXPECT_TRUE(Request::isUserVisibleFailureResponse(wrong));
  EXPECT_EQ(Request::businessFailureMessage(wrong, QString()), QStringLiteral("验证码错误"));

  // A signature made with another key is refused by the backend (a business failure, raised).
  BackendHarness other({.apiBaseUrl = backend.services->env().apiBaseUrl(), .aesKey = aesKey_, .smsKey = "wrong-key"});
  other.start();
  const auto refused = runTask(other.services->login().fetchSendCodeVellomir(Json{{"userPhone", kPhone}}));
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(refused.errorText(), "签名校验失败");
}

// The same code is tried twice, before and after confirmation. The early refusal must not use it
// up, because the second allowLogin has to return a token for it.
TEST_F(StandinWireTest, QrLoginNeedsTheConfirmedCode) {
  BackendHarness& backend = client("127.0.0.1");
  LoginService& login = backend.services->login();
  const Json generated = runTask(login.fetchWechatQRCode()).value();
  const std::string code = generated["data"]["webQrCode"];
  ASSERT_FALSE(code.empty());
  const Json early = runTask(login.allowLogin(Json{{"userPhone", kPhone}, {"registerChannel", "CLIENT_OFFICIAL"},
                                                   {"webQrCode", code}})).value();
  EXPECT_TRUE(Request::isUserVisibleFailureResponse(early));
  standin::QrCode changed;
  // Confirms the code directly in the server's state, in place of a scan on a phone.
  ASSERT_EQ(server_->state().qr.Confirm(code, kPhone, &changed), standin::QrLogins::Change::kDone);
  const Json status = runTask(login.fetchWechatLoginStatus(Json{{"webQrCode", code}})).value();
  EXPECT_EQ(status["data"]["userPhone"], kPhone);
  const Json allowed = runTask(login.allowLogin(Json{{"userPhone", kPhone}, {"registerChannel", "CLIENT_OFFICIAL"},
                                                     {"webQrCode", code}})).value();
  EXPECT_FALSE(allowed["data"].value("token", "").empty());
  // Two allowLogin requests were recorded by now; back() picks the later one.
  EXPECT_EQ(records("/digitalUser/wechat/allowLogin").back()["body"]["webQrCode"], code);
}

TEST_F(StandinWireTest, LoginOnlyPathWithoutTokenIsRefusedAndNothingArrives) {
  BackendHarness& backend = client("127.0.0.1");
  // The client itself refuses the call: the task fails with a text saying the login is no longer
  // valid, and the server has no record of the path.
  const auto refused = runTask(backend.services->request().post(QStringLiteral("/payment/order/list"), Json::object()));
  ASSERT_TRUE(refused.failed());
  EXPECT_NE(refused.errorText().find("登录失效"), std::string::npos);
  EXPECT_TRUE(records("/payment/order/list").empty());
  // Token-free paths go out.
  runTask(backend.services->login().fetchWechatQRCode());
  EXPECT_EQ(records("/digitalUser/wechat/generateQrCode").size(), 1u);
}

TEST_F(StandinWireTest, ThreeConcurrentForbiddenAnswersRunTheHandlerOnce) {
  BackendHarness& backend = client("127.0.0.1");
  ASSERT_FALSE(logIn(backend).isEmpty());
  // The client still holds its token and so sends the calls, but the server no longer accepts it.
  server_->state().accounts.RevokeAll();
  int runs = 0;
  Completion<void> release;
  backend.services->request().setOnUnauthorized([&runs, &release]() -> QCoro::Task<void> {
    ++runs;
    // Keeps the first run of the handler pending while the other answers come in, which is when a
    // second run could start.
    co_await release;
  });
  std::vector<std::unique_ptr<testing::RunningTask<Json>>> calls;
  // The calls are all created before the first wait, so that they overlap.
  for (int i = 0; i < 3; ++i) {
    calls.push_back(std::make_unique<testing::RunningTask<Json>>(backend.services->payment().getPaymentOrderList(i + 1)));
  }
  for (auto& call : calls) {
    const auto& outcome = call->wait();
    ASSERT_TRUE(outcome.finished);
    // The handler is still suspended at this point, so the calls do not wait for it; each gets the
    // same 403 answer as a value.
    EXPECT_EQ(outcome.value(), (Json{{"status", "403"}, {"msg", "登录已过期"}, {"success", false}}));
  }
  // Gives a late second run the chance to happen before the runs are counted.
  testing::processEvents();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(records("/payment/order/list").size(), 3u);
  // Lets the suspended handler finish; it refers to runs and release, which are locals of this
  // test.
  release.resolve();
}

TEST_F(StandinWireTest, BusinessCodesAndTheTrackingOfFailures) {
  BackendHarness& backend = client("127.0.0.1");
  ASSERT_FALSE(logIn(backend).isEmpty());
  // HTTP status 200 with a business code: the failed task and its error text come from the body
  // alone.
  overrideAnswer("/points/flow", {{"code", "20001"}, {"msg", "查询失败"}});
  const auto failed = runTask(backend.services->payment().getPointsFlow("ALL", 1));
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed.errorText(), "查询失败");
  // The spaces around the code are deliberate: it is still recognised as one the caller receives
  // as a value, and it comes back untrimmed.
  overrideAnswer("/payment/order/detail", {{"code", " 50006 "}, {"msg", "订单不存在"}});
  const Json visible = runTask(backend.services->payment().getPaymentOrderDetail("o1")).value();
  EXPECT_EQ(visible["code"], " 50006 ");
  // The first report fails: its batch (with the "20001" error) is dropped, and the failure is never tracked.
  standin::Override broken;
  broken.path = "/lawyer/vellomir/tracking/report";
  broken.answers = true;
  broken.status = 500;
  broken.body = nlohmann::json{{"msg", "down"}};
  // Limits the override to one answer, so it does not apply to the second flush.
  broken.remaining = 1;
  server_->state().overrides.Set(broken);
  runTask(backend.services->tracking().flush());
  EXPECT_EQ(backend.services->tracking().queuedCount(), 0);
  // The log text says that one event was dropped. Had the "50006" answer been tracked as well, the
  // batch would have held two.
  EXPECT_TRUE(backend.log.contains(QStringLiteral("埋点上报失败（已丢弃 1 条）")));
  ASSERT_EQ(records("/vellomir/tracking/report").size(), 1u);

  // "20001" again: the next batch carries it, and nothing about the failed report.
  EXPECT_TRUE(runTask(backend.services->payment().getPointsFlow("ALL", 2)).failed());
  runTask(backend.services->tracking().flush());
  const auto reports = records("/vellomir/tracking/report");
  // The failed report was recorded by the server too, so the new batch is at index 1.
  ASSERT_EQ(reports.size(), 2u);
  const auto& events = reports[1]["body"]["events"];
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["eventId"], "vellomir_system_api_error");
  // The HTTP status is 200 because overrideAnswer was called without one; the failure shows only
  // in the error code.
  EXPECT_EQ(events[0]["properties"],
            (nlohmann::json{{"vellomir_api_name", "/points/flow"}, {"vellomir_http_status", 200},
                            {"vellomir_error_code", "20001"}, {"vellomir_error_msg", "查询失败"}}));
}

TEST_F(StandinWireTest, TokenCallStoresTheModelsAndNoCredentialReachesTheLog) {
  BackendHarness& backend = client("127.0.0.1");
  const QString token = logIn(backend);
  ASSERT_FALSE(token.isEmpty());
  const Json info = runTask(backend.services->user().getUserInfo()).value();
  // The user info is stored before the token refresh, which then gets the user id from the same
  // answer.
  ASSERT_FALSE(runTask(UserService::persistUserInfoResponse(info, backend.services->preferences())).failed());
  const QString userId = QString::fromStdString(info["data"].value("userId", ""));
  EXPECT_TRUE(runTask(backend.services->sorvell().forceRefreshToken(token, nullptr, userId)).value());
  Preferences& preferences = backend.services->preferences();
  const QString modelToken = preferences.getString(QStringLiteral("sorvell_auth_token")).value_or(QString());
  EXPECT_FALSE(modelToken.isEmpty());
  const Json models = Json::parse(preferences.getString(QStringLiteral("sorvell_model_list"))->toStdString());
  ASSERT_FALSE(models.empty());
  // The refresh also selects a model: the id has to be that of the first stored entry.
  EXPECT_EQ(preferences.getString(QStringLiteral("sorvell_selected_model_id")),
            QString::fromStdString(models[0]["id"]));
  // This call and the logout add their own traffic to the log before it is searched for
  // credentials.
  EXPECT_FALSE(runTask(backend.services->legalAgent().recommendedQuestions()).failed());
  ASSERT_FALSE(runTask(backend.services->login().logOut()).failed());

  const QString log = backend.log.text();
  // Shows that responses were logged at all; on an empty log the checks below would pass without
  // proving anything.
  EXPECT_TRUE(log.contains(QStringLiteral("[HTTP] RESPONSE POST")));
  EXPECT_FALSE(log.contains(token));
  EXPECT_FALSE(log.contains(modelToken));
  EXPECT_FALSE(log.contains(QString::fromLatin1(aesKey_)));
  EXPECT_FALSE(log.contains(QString::fromLatin1(smsKey_)));
}

TEST_F(StandinWireTest, UploadSendsAMultipartFormWithTheLogin) {
  BackendHarness& backend = client("127.0.0.1");
  MultipartForm form;
  form.fields.append({QStringLiteral("type"), QStringLiteral("feedback")});
  form.files.append({QStringLiteral("file"), QStringLiteral("client.log"), QString(), QByteArray("日志内容"), "text/plain"});
  // Without a login the upload is refused before anything is sent.
  EXPECT_TRUE(runTask(backend.services->request().upload(form)).failed());
  EXPECT_TRUE(records("/vellomir/v1/file/upload").empty());

  ASSERT_FALSE(logIn(backend).isEmpty());
  // The same form as in the refused call, so the login is the only difference between the two
  // attempts.
  const Json answer = runTask(backend.services->request().upload(form)).value();
  EXPECT_EQ(answer["code"], "10000");
  // The storage key of the file, ending with its name.
  EXPECT_TRUE(answer["data"].get<std::string>().ends_with("/client.log")) << answer.dump();
  const auto sent = records("/vellomir/v1/file/upload");
  // A single record also confirms that the refused attempt left nothing behind.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["auth"], "valid");
  EXPECT_EQ(sent[0]["multipart"]["fields"]["type"], "feedback");
  EXPECT_EQ(sent[0]["multipart"]["files"][0]["contentType"], "text/plain");
}

}  // namespace
}  // namespace dorvane
