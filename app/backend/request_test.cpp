/*
 * Drives the Request client against a scripted HTTP server and checks what goes over the wire,
 * what the caller gets back, what is logged and what is tracked. Each fixture test builds a
 * backend whose host name decides between plain and sealed bodies, scripts replies where it needs
 * them, runs the call and then reads the requests the server recorded. Replies have to be scripted
 * before the call that uses them, and the tests flush the tracking service before they look for
 * tracked events. Time comes from a virtual clock, so stamps and timeouts are exact.
 */
#include "backend/request.h"

#include <algorithm>

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include "backend/tracking_service.h"
#include "testing/backend_harness.h"
#include "testing/scripted_backend.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::BackendHarness;
using testing::Gate;
using testing::runTask;
using testing::ScriptedBackend;

// Handed to each harness, so that the device id derived from it can be computed in the header
// test.
constexpr char kMachineId[] = "0123456789abcdef0123456789abcdef";
// The "timeStamp" expected in sent bodies, 1767603600000 in milliseconds. The comparisons hold as
// long as the harness clock starts at this moment and a test does not advance it before sending.
const qint64 kNowMs = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch();

// The test's own list of the 22 paths whose bodies are sealed in production. It is written out
// here rather than taken from the client, so an entry lost there fails a test; a path added there
// must be added here to be covered.
const char* const kEncryptedPaths[] = {
    "/digitalUser/checkLogin",          "/digitalUser/getUserInfo",
    "/digitalUser/logOut",              "/digitalUser/wechat/generateQrCode",
    "/digitalUser/wechat/qrCodeStatus", "/digitalUser/wechat/qrCode/expired",
    "/digitalUser/wechat/allowLogin",   "/vellomir/digitalUser/sendSms",
    "/lawCaseSearch/caseContentSearch", "/lawCaseSearch/caseDetailSearch",
    "/lawCaseSearch/caseSimilarRecommendation", "/legalSearch/queryLegalSearchResult",
    "/legalSearch/getAllLegalContent",  "/legalSearch/factContentHoverSearch",
    "/giftPackage/getMemberGiftPackageList", "/giftPackage/getPointsGiftPackageList",
    "/payment/order/create",            "/payment/order/detail",
    "/payment/order/list",              "/points/flow",
    "/pointsTask/today/signInfo",       "/legalAgent/recommendedQuestions",
};

Json parsed(const std::string& text) { return Json::parse(text); }

// Owns the scripted server and remembers the key of the latest harness. The harness itself is a
// local of the test body, so it is destroyed before server_ and the client does not outlive the
// server it talks to.
class RequestTest : public ::testing::Test {
 protected:
  // A harness whose API root names `host` ("localhost": plain bodies; "127.0.0.1": a production build).
  std::unique_ptr<BackendHarness> harness(const QString& host, QByteArray aesKey = testing::randomKey(16)) {
    // Kept so that a test can build its own BodyCipher with the same key, to seal replies and to
    // open recorded requests.
    aesKey_ = aesKey;
    auto made = std::make_unique<BackendHarness>(testing::BackendHarnessOptions{
        .apiBaseUrl = server_.baseUrl(host), .aesKey = aesKey, .machineId = QString::fromLatin1(kMachineId)});
    made->start();
    return made;
  }
  // Runs one call to its end and expects success. A failure is recorded without leaving the test
  // and a null Json comes back, so the checks after it still run. Tests that expect a failure use
  // runTask() directly.
  static Json post(BackendHarness& backend, const QString& path, Json body, RequestConfig config = {}) {
    auto outcome = runTask(backend.services->request().post(path, std::move(body), config));
    EXPECT_TRUE(outcome.finished);
    if (outcome.failed()) ADD_FAILURE() << outcome.errorText();
    return outcome.finished && !outcome.failed() ? outcome.value() : Json();
  }
  Json trackedEvents() const { return testing::trackedEvents(server_); }

  ScriptedBackend server_;
  QByteArray aesKey_;
};

// Each case sends a body and compares what arrived. {"data": {"a": 1}} goes out as {"a": 1,
// "timeStamp": now}; {"data": [1, 2]} goes out as the bare list, which has no place for a stamp; a
// null payload becomes an object holding the stamp alone.
TEST_F(RequestTest, BodiesAreUnwrappedStampedAndSentAsTheyStand) {
  struct Case {
    const char* name;
    Json body;
    Json sent;  // "timeStamp" is added to objects
  };
  const Case cases[] = {
      {"data object", Json{{"data", {{"a", 1}}}}, Json{{"a", 1}, {"timeStamp", kNowMs}}},
      {"data list", Json{{"data", {1, 2}}}, Json{1, 2}},
      {"plain object", Json{{"count", 4}}, Json{{"count", 4}, {"timeStamp", kNowMs}}},
      {"notime dropped", Json{{"notime", true}, {"x", 1}}, Json{{"x", 1}, {"timeStamp", kNowMs}}},
      {"data null", Json{{"data", nullptr}}, Json{{"timeStamp", kNowMs}}},
  };
  auto backend = harness(QStringLiteral("localhost"));
  // The default config demands a login and this path is not token-free, so without a stored token
  // the call would be refused before sending.
  backend->storeLogin(QStringLiteral("Bearer"), QStringLiteral("t0k"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the requests of earlier cases, so that the size of 1 below counts this case alone.
    server_.clearReceived();
    post(*backend, QStringLiteral("/vellomir/some/call"), c.body);
    // The recorded path starts with "/lawyer", the path part of the API root that the client puts
    // in front.
    const auto received = server_.received("/lawyer/vellomir/some/call");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(parsed(received[0].body), c.sent);
  }
}

// Stores one token and sets a different one as the default header, so the Authorization value
// tells which of the two was used.
TEST_F(RequestTest, ClientHeadersAndStoredLoginGoWithEveryRequest) {
  auto backend = harness(QStringLiteral("localhost"));
  backend->storeLogin(QStringLiteral("Bearer"), QStringLiteral("login-token-1"));
  backend->services->request().setAuthToken(QStringLiteral("Bearer"), QStringLiteral("default-token"));
  post(*backend, QStringLiteral("/vellomir/some/call"), Json::object());
  const auto received = server_.received("/lawyer/vellomir/some/call");
  ASSERT_EQ(received.size(), 1u);
  const auto& request = received[0];
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("X-Client-Type"), "desktop");
  EXPECT_EQ(request.header("X-Client-Version"), "1.2.3");
  EXPECT_EQ(request.header("X-Client-Platform"), "linux");
  EXPECT_EQ(request.header("X-Client-Channel"), "CLIENT_OFFICIAL");
  // The raw machine id is not sent. The header holds the SHA-256 of "linux|" followed by the 32
  // characters of the machine id, written as 64 hex digits, so the platform prefix is part of the
  // identity.
  const QByteArray deviceId =
      QCryptographicHash::hash(QByteArray("linux|") + kMachineId, QCryptographicHash::Sha256).toHex();
  EXPECT_EQ(request.header("X-Client-Device-Id"), deviceId.toStdString());
  // The stored login wins over the default header.
  EXPECT_EQ(request.header("Authorization"), "Bearer login-token-1");
  EXPECT_EQ(request.header("Host"), "localhost:" + std::to_string(server_.port()));
}

TEST_F(RequestTest, DefaultAuthorizationHeaderWhenNoLoginIsStored) {
  auto backend = harness(QStringLiteral("localhost"));
  backend->services->request().setAuthToken(QStringLiteral("Bearer"), QStringLiteral("default-token"));
  // Token-free, so it goes out; the default header rides along.
  post(*backend, QStringLiteral("/digitalUser/checkLogin"), Json::object());
  EXPECT_EQ(server_.received("/lawyer/digitalUser/checkLogin").at(0).header("Authorization"), "Bearer default-token");

  // An empty token type takes the default header away again, even though a token is given. The
  // recorded requests are not cleared in between, so this second call is found at index 1.
  backend->services->request().setAuthToken(QString(), QStringLiteral("default-token"));
  post(*backend, QStringLiteral("/digitalUser/checkLogin"), Json::object());
  EXPECT_EQ(server_.received("/lawyer/digitalUser/checkLogin").at(1).header("Authorization"), "");
}

// One production harness serves both groups of paths. A listed path must send {"requestData":
// sealed text} and have its sealed reply opened; an unlisted one must send its JSON as it stands.
TEST_F(RequestTest, ProductionBuildEncryptsExactlyTheListedPathsBothWays) {
  auto backend = harness(QStringLiteral("127.0.0.1"));
  backend->storeLogin(QStringLiteral("Bearer"), QStringLiteral("t0k"));
  const BodyCipher cipher(aesKey_);
  std::vector<std::string> paths(std::begin(kEncryptedPaths), std::end(kEncryptedPaths));
  // "/vellomir/digitalUser/signIn" differs from the listed "/vellomir/digitalUser/sendSms" in its
  // last segment alone, so a match on the shared prefix would fail here.
  const std::vector<std::string> plainPaths = {"/vellomir/v1/auth/token", "/vellomir/digitalUser/signIn",
                                               "/vellomir/tracking/report", "/vellomir/version/latestVersion"};
  for (const std::string& path : paths) {
    // The whole envelope is sealed, its code included, and sent as plain text, so the client has
    // to decrypt before it can judge the answer. The handler holds its own copy of the cipher.
    server_.setHandler("/lawyer" + path, [cipher](const ScriptedBackend::Received&) {
      return ScriptedBackend::Reply{.body = cipher.encryptBody(Json{{"code", "10000"}, {"data", {{"ok", 1}}}}).toStdString(),
                                    .contentType = "text/plain; charset=utf-8"};
    });
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // The payload has a non-ASCII character, so a slip in the UTF-8 conversions around the cipher
    // would show.
    const Json answer = post(*backend, QString::fromStdString(path), Json{{"data", {{"k", "值"}}}});
    EXPECT_EQ(answer, (Json{{"code", "10000"}, {"data", {{"ok", 1}}}}));
    const auto received = server_.received("/lawyer" + path);
    ASSERT_EQ(received.size(), 1u);
    const Json outer = parsed(received[0].body);
    ASSERT_TRUE(outer.contains("requestData")) << received[0].body;
    // Nothing may travel beside the sealed text. The stamp sits inside it and is checked after
    // decrypting.
    EXPECT_EQ(outer.size(), 1u);
    EXPECT_EQ(parsed(cipher.decryptBody(QString::fromStdString(outer["requestData"])).toStdString()),
              (Json{{"k", "值"}, {"timeStamp", kNowMs}}));
  }
  for (const std::string& path : plainPaths) {
    SCOPED_TRACE(path);
    post(*backend, QString::fromStdString(path), Json{{"data", {{"k", 1}}}}, RequestConfig{false});
    const auto received = server_.received("/lawyer" + path);
    // Reads the last request instead of demanding exactly one, because the tracking service posts
    // its batches to one of these paths too.
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(parsed(received.back().body), (Json{{"k", 1}, {"timeStamp", kNowMs}}));
  }
}

// The path is one that production seals, so the plain body here is due to the localhost root.
TEST_F(RequestTest, LocalhostBuildNeverEncrypts) {
  auto backend = harness(QStringLiteral("localhost"));
  EXPECT_FALSE(backend->services->env().isProd());
  EXPECT_EQ(backend->services->env().envLabel(), QStringLiteral("本地"));
  post(*backend, QStringLiteral("/digitalUser/checkLogin"), Json{{"data", {{"userPhone", "13800000000"}}}});
  EXPECT_EQ(parsed(server_.received("/lawyer/digitalUser/checkLogin").at(0).body),
            (Json{{"userPhone", "13800000000"}, {"timeStamp", kNowMs}}));
}

// The path is a sealed one, so the client tries to decrypt; "!" is outside the Base64 alphabet and
// the attempt fails. The text is then handled like any successful answer that is not an object:
// wrapped as {"code": "10000", "data": text}, with an error line in the log.
TEST_F(RequestTest, AnswerThatDoesNotDecryptIsKeptAsText) {
  auto backend = harness(QStringLiteral("127.0.0.1"));
  server_.setReply("/lawyer/digitalUser/checkLogin", {.body = "not-base64!", .contentType = "text/plain"});
  const Json answer = post(*backend, QStringLiteral("/digitalUser/checkLogin"), Json::object());
  EXPECT_EQ(answer, (Json{{"code", "10000"}, {"data", "not-base64!"}}));
  EXPECT_TRUE(backend->log.contains(QStringLiteral("[ERROR] [HTTP] 响应解密失败 http://127.0.0.1:")));
}

// The failure must come while the body is being prepared: the caller gets the encryption message
// and the server's count stays at 0.
TEST_F(RequestTest, EmptyBodyKeyFailsAnEncryptedProductionRequestBeforeSending) {
  auto backend = harness(QStringLiteral("127.0.0.1"), QByteArray());
  auto outcome = runTask(backend->services->request().post(QStringLiteral("/digitalUser/checkLogin"), Json::object()));
  ASSERT_TRUE(outcome.failed());
  EXPECT_NE(outcome.errorText().find("请求体加密失败"), std::string::npos) << outcome.errorText();
  EXPECT_EQ(server_.receivedCount("/lawyer/digitalUser/checkLogin"), 0u);
  // Plain paths still work without the key.
  post(*backend, QStringLiteral("/vellomir/digitalUser/signIn"), Json::object(), RequestConfig{false});
  EXPECT_EQ(server_.receivedCount("/lawyer/vellomir/digitalUser/signIn"), 1u);
}

// The client makes up this refusal itself: an HttpCallError with a 403 answer attached, although
// no server was asked. Unlike a 403 from the server it does not start the logout handler, and it
// is not queued for tracking.
TEST_F(RequestTest, LoginOnlyPathWithoutTokenIsRefusedAndNothingIsSent) {
  auto backend = harness(QStringLiteral("localhost"));
  int handlerRuns = 0;
  backend->services->request().setOnUnauthorized([&handlerRuns]() -> QCoro::Task<void> {
    ++handlerRuns;
    co_return;
  });
  auto outcome = runTask(backend->services->request().post(QStringLiteral("/payment/order/list"), Json::object()));
  ASSERT_TRUE(outcome.failed());
  // Rethrown to check the type as well as the fields. An exception of another type leaves the test
  // body and is reported by gtest as a failure.
  try {
    std::rethrow_exception(outcome.error);
  } catch (const HttpCallError& error) {
    EXPECT_EQ(error.kind(), HttpCallError::Kind::badResponse);
    EXPECT_EQ(error.message(), QStringLiteral("登录失效"));
    ASSERT_TRUE(error.answer());
    EXPECT_EQ(error.answer()->status, 403);
    EXPECT_EQ(error.answer()->body, (Json{{"status", "403"}, {"msg", "登录已过期"}, {"success", false}}));
  }
  // The handler would run as a task of its own, so pending events are worked off before the zero
  // counts are read; otherwise a late run could go unseen.
  testing::processEvents();
  EXPECT_EQ(server_.receivedCount(), 0u);
  EXPECT_EQ(handlerRuns, 0);
  EXPECT_EQ(backend->services->tracking().queuedCount(), 0);
}

// Uses the default config, which demands a login, while none is stored. That the request arrives
// at all shows the path is exempt.
TEST_F(RequestTest, TokenFreePathsGoOutWithoutALogin) {
  auto backend = harness(QStringLiteral("localhost"));
  const char* const paths[] = {"/digitalUser/checkLogin", "/vellomir/digitalUser/sendSms",
                               "/digitalUser/wechat/generateQrCode", "/digitalUser/wechat/qrCodeStatus",
                               "/digitalUser/wechat/qrCode/expired", "/digitalUser/wechat/allowLogin",
                               "/vellomir/tracking/report"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    post(*backend, QString::fromLatin1(path), Json::object());
    EXPECT_EQ(server_.receivedCount(std::string("/lawyer") + path), 1u);
  }
}

// Three calls are held at the server, then answered 403 together while the first handler run is
// kept unfinished. The busy flag must swallow the second and third trigger, yet each caller still
// gets the expired-login envelope as a normal result, not as an exception.
TEST_F(RequestTest, ConcurrentForbiddenAnswersRunTheHandlerOnceAndEachCallerGetsTheEnvelope) {
  auto backend = harness(QStringLiteral("localhost"));
  backend->storeLogin(QStringLiteral("Bearer"), QStringLiteral("expired"));
  Request& request = backend->services->request();
  int handlerRuns = 0;
  // Keeps the handler suspended until the test resolves it, so the busy flag stays up while the
  // other answers come in.
  Completion<void> handlerMayEnd;
  request.setOnUnauthorized([&handlerRuns, &handlerMayEnd]() -> QCoro::Task<void> {
    ++handlerRuns;
    co_await handlerMayEnd;
  });
  auto gate = std::make_shared<Gate>();
  server_.setReply("/lawyer/payment/order/list", {.status = 403, .body = R"({"msg":"forbidden"})", .gate = gate});

  // Each call is started without waiting for it, so the three are in flight together.
  std::vector<std::unique_ptr<testing::RunningTask<Json>>> calls;
  for (int i = 0; i < 3; ++i) {
    calls.push_back(std::make_unique<testing::RunningTask<Json>>(
        request.post(QStringLiteral("/payment/order/list"), Json{{"data", {{"pageNum", i}}}})));
  }
  // The gate may open only once the server holds all three; otherwise one call could be answered
  // and finished before another had arrived.
  ASSERT_TRUE(testing::waitUntil([&] { return server_.receivedCount("/lawyer/payment/order/list") == 3; }));
  server_.open(gate);
  // The client's own envelope takes the place of the server's {"msg": "forbidden"}, which the
  // callers do not see.
  const Json expired{{"status", "403"}, {"msg", "登录已过期"}, {"success", false}};
  for (auto& call : calls) {
    const auto& outcome = call->wait();
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.value(), expired);
  }
  testing::processEvents();
  EXPECT_EQ(handlerRuns, 1);
  EXPECT_TRUE(request.isHandlingUnauthorized());
  // Resolving resumes the handler inside this call, so the flag is down on the next line without
  // any events being processed.
  handlerMayEnd.resolve();
  EXPECT_FALSE(request.isHandlingUnauthorized());

  // A 403 after the handler has finished runs it again.
  server_.setReply("/lawyer/payment/order/list", {.status = 403, .body = "{}"});
  EXPECT_EQ(post(*backend, QStringLiteral("/payment/order/list"), Json::object()), expired);
  // The handler's run is separate from the result that post() has already returned, hence the wait
  // instead of a direct comparison.
  ASSERT_TRUE(testing::waitUntil([&] { return handlerRuns == 2; }));
  EXPECT_TRUE(backend->log.contains(QStringLiteral("[WARNING] [HTTP] 403 登录已过期 POST http://localhost:")));

  // An HTTP 403 is not tracked as an API error.
  runTask(backend->services->tracking().flush());
  for (const Json& event : trackedEvents()) EXPECT_NE(event["eventId"], "vellomir_system_api_error");
}

// Sorts answers into those handed back and those thrown. The code may stand under "code" or
// "status", as a number or as text, with blanks around it, and a missing code counts as success.
// An object is handed back in its original form, so " 50006 " is recognised as 50006 but returned
// with its blanks.
TEST_F(RequestTest, EnvelopeCodes) {
  struct Case {
    const char* name;
    std::string answer;
    std::optional<Json> returned;           // the envelope handed back
    std::optional<std::string> exception;  // else the RequestException's message
  };
  // In each row {} leaves one of the two optionals without a value, which tells the loop below
  // which outcome to check. The last three rows cover where the message comes from: "msg",
  // "message", or a fixed text when neither is present.
  const Case cases[] = {
      {"code 10000 as a number", R"({"code":10000,"data":1})", Json{{"code", 10000}, {"data", 1}}, {}},
      {"status 10000 as text", R"({"status":"10000"})", Json{{"status", "10000"}}, {}},
      {"no code", R"({"data":2})", Json{{"data", 2}}, {}},
      {"envelope 403", R"({"code":"403","msg":"x"})", Json{{"code", "403"}, {"msg", "x"}}, {}},
      {"user-visible 50006 with blanks", R"({"code":" 50006 ","msg":"积分不足"})",
       Json{{"code", " 50006 "}, {"msg", "积分不足"}}, {}},
      {"user-visible 50005 under status", R"({"status":"50005","msg":"已签到"})",
       Json{{"status", "50005"}, {"msg", "已签到"}}, {}},
      {"list body", R"([1,2])", Json{{"code", "10000"}, {"data", {1, 2}}}, {}},
      {"business failure", R"({"code":"20001","msg":"余额不足"})", {}, "余额不足"},
      {"failure with message", R"({"code":20002,"message":"参数错误"})", {}, "参数错误"},
      {"failure without text", R"({"code":"20003"})", {}, "请求失败"},
  };
  auto backend = harness(QStringLiteral("localhost"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.setReply("/lawyer/vellomir/some/call", {.body = c.answer});
    // No login is stored in this test, so the config has to switch the demand for one off.
    auto outcome = runTask(backend->services->request().post(QStringLiteral("/vellomir/some/call"), Json::object(),
                                                             RequestConfig{false}));
    ASSERT_TRUE(outcome.finished);
    if (c.returned) {
      ASSERT_FALSE(outcome.failed()) << outcome.errorText();
      EXPECT_EQ(outcome.value(), *c.returned);
    } else {
      try {
        std::rethrow_exception(outcome.error);
      } catch (const RequestException& e) {
        EXPECT_EQ(e.message().toStdString(), *c.exception);
      } catch (...) {
        ADD_FAILURE() << "not a RequestException: " << outcome.errorText();
      }
    }
  }
}

// HTTP itself succeeded here, so the event carries status 200 beside the business code 20001. The
// failed call only queues the event; the flush sends it to the server, where trackedEvents() finds
// it.
TEST_F(RequestTest, BusinessFailureIsTrackedInTheNextBatch) {
  auto backend = harness(QStringLiteral("localhost"));
  server_.setReply("/lawyer/vellomir/some/call", {.body = R"({"code":"20001","msg":"余额不足"})"});
  auto outcome = runTask(backend->services->request().post(QStringLiteral("/vellomir/some/call"), Json::object(),
                                                           RequestConfig{false}));
  ASSERT_TRUE(outcome.failed());
  EXPECT_TRUE(backend->log.contains(QStringLiteral("[ERROR] [SystemException] API接口异常: /vellomir/some/call | HTTP 200 | 20001 | 余额不足")));
  runTask(backend->services->tracking().flush());
  const Json events = trackedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["eventId"], "vellomir_system_api_error");
  EXPECT_EQ(events[0]["properties"], (Json{{"vellomir_api_name", "/vellomir/some/call"},
                                           {"vellomir_http_status", 200},
                                           {"vellomir_error_code", "20001"},
                                           {"vellomir_error_msg", "余额不足"}}));
}

// Two failures in a row: the first call's 500 is tracked with the code and message taken from its
// body, then the report carrying that event gets a 500 as well. If failed reports were tracked
// too, each would queue the next one without end.
TEST_F(RequestTest, TransportFailuresAreTrackedExceptForTheTrackingPath) {
  auto backend = harness(QStringLiteral("localhost"));
  server_.setReply("/lawyer/vellomir/some/call", {.status = 500, .body = R"({"code":"E1","msg":"boom"})"});
  server_.setReply("/lawyer/vellomir/tracking/report", {.status = 500, .body = "{}"});
  auto failed = runTask(backend->services->request().post(QStringLiteral("/vellomir/some/call"), Json::object(),
                                                          RequestConfig{false}));
  ASSERT_TRUE(failed.failed());
  try {
    std::rethrow_exception(failed.error);
  } catch (const HttpCallError& e) {
    EXPECT_EQ(e.kind(), HttpCallError::Kind::badResponse);
    EXPECT_EQ(e.answer()->status, 500);
  }
  // The tracking report itself fails too: its batch is dropped and never tracked.
  runTask(backend->services->tracking().flush());
  EXPECT_TRUE(backend->log.contains(QStringLiteral("埋点上报失败（已丢弃 1 条）")));
  const auto reports = server_.received("/lawyer/vellomir/tracking/report");
  ASSERT_EQ(reports.size(), 1u);
  const Json events = parsed(reports[0].body)["events"];
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["properties"], (Json{{"vellomir_api_name", "/vellomir/some/call"},
                                           {"vellomir_http_status", 500},
                                           {"vellomir_error_code", "E1"},
                                           {"vellomir_error_msg", "boom"}}));
  // Together with the single report above, the empty queue shows that the dropped batch is neither
  // sent again nor replaced by an event about its own failure.
  EXPECT_EQ(backend->services->tracking().queuedCount(), 0);
}

// Holds the answer back and moves the virtual clock to either side of the 20 s receive limit:
// still waiting at 19999 ms, timed out at 20001 ms.
TEST_F(RequestTest, SilentServerTimesOutOnTheApplicationClock) {
  auto backend = harness(QStringLiteral("localhost"));
  auto gate = std::make_shared<Gate>();
  server_.setReply("/lawyer/vellomir/slow", {.gate = gate});
  testing::RunningTask<Json> call(
      backend->services->request().post(QStringLiteral("/vellomir/slow"), Json::object(), RequestConfig{false}));
  ASSERT_TRUE(testing::waitUntil([&] { return server_.receivedCount("/lawyer/vellomir/slow") == 1; }));
  // The server may hold the request before the client thread's word that it went out reaches this thread; until
  // then the exchange still runs on its 15 s connect limit, which the advance below would pass.
  ASSERT_TRUE(testing::waitUntil([&] { return !backend->clock.hasTimerDueAt(std::chrono::milliseconds(15000)); }))
      << "the request never left the connecting phase";
  testing::processEvents();
  backend->clock.advance(std::chrono::milliseconds(19999));
  // Gives a timer that fired too early the chance to finish the call, so that the check after it
  // would notice.
  testing::processEvents();
  EXPECT_FALSE(call.finished());
  backend->clock.advance(std::chrono::milliseconds(2));
  const auto& outcome = call.wait();
  ASSERT_TRUE(outcome.failed());
  try {
    std::rethrow_exception(outcome.error);
  } catch (const HttpCallError& e) {
    EXPECT_EQ(e.kind(), HttpCallError::Kind::receiveTimeout);
  }
  // Releases the reply the server still holds before the test ends. The call has already failed
  // and no longer needs it.
  server_.open(gate);
}

// Puts a distinct marker into each credential, in the login header, at the top of the data and
// inside a nested list, then searches the finished log for each marker.
TEST_F(RequestTest, CredentialsNeverReachTheLog) {
  auto backend = harness(QStringLiteral("localhost"));
  backend->storeLogin(QStringLiteral("Bearer"), QStringLiteral("LOGIN-SECRET-1"));
  server_.setReply("/lawyer/vellomir/v1/auth/token",
                   {.body = R"({"code":"10000","data":{"authToken":"MODEL-SECRET-2","publicKey":"PK-SECRET-3",)"
                            R"("nested":[{"token":"T-SECRET-4","accessToken":"A-SECRET-5","keep":"visible"}]}})"});
  const Json answer = post(*backend, QStringLiteral("/vellomir/v1/auth/token"), Json::object());
  EXPECT_EQ(answer["data"]["authToken"], "MODEL-SECRET-2");  // the caller gets everything
  // An answer that does not parse is not quoted in the log either.
  server_.setReply("/lawyer/digitalUser/checkLogin", {.body = R"({"code":"10000","data":{"token":"BROKEN-SECRET-6\x")"});
  // The body breaks off after an invalid escape, so parsing fails and there is no tree from which
  // redaction by key could remove the token. The log gives the offset of the error instead of the
  // text.
  EXPECT_TRUE(runTask(backend->services->request().post(QStringLiteral("/digitalUser/checkLogin"), Json::object())).failed());
  // Flushed before the log is read, so that lines written while reporting the failed call are
  // searched as well.
  runTask(backend->services->tracking().flush());
  const QString log = backend->log.text();
  EXPECT_TRUE(log.contains(QStringLiteral("[DEBUG] [HTTP] RESPONSE POST")));
  // The counterpart to the secrets: this value must appear, which shows that the answer's body was
  // logged and the markers are missing because they were removed.
  EXPECT_TRUE(log.contains(QStringLiteral("visible")));
  EXPECT_TRUE(log.contains(QStringLiteral("[FormatException] offset=")));
  for (const char* secret : {"LOGIN-SECRET-1", "MODEL-SECRET-2", "PK-SECRET-3", "T-SECRET-4", "A-SECRET-5", "BROKEN-SECRET-6"}) {
    EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret;
  }
}

// Checks what EnvConfig derives from the API root, without a server. With a root ending in
// "/lawyer/", the web address is the bare host, the agreement page stays below the root and the
// legal search page sits directly on the host. Production has an empty label, while the "x-dev"
// and "x-pre" hosts each get their own.
TEST(RequestUrlTest, PathsLandBelowTheApiRoot) {
  testing::VirtualClock clock;
  const EnvConfig env(QStringLiteral("https://api.example.test/lawyer/"));
  EXPECT_TRUE(env.isProd());
  EXPECT_EQ(env.envLabel(), QString());
  EXPECT_EQ(env.webBaseUrl(), QStringLiteral("https://api.example.test"));
  EXPECT_EQ(env.userAgreementUrl(), QStringLiteral("https://api.example.test/lawyer/vellomir/agreement/user.html"));
  EXPECT_EQ(env.legalSearchUrl(), QStringLiteral("https://api.example.test/legal-home"));
  EXPECT_EQ(EnvConfig(QStringLiteral("https://x-dev.test/lawyer/")).envLabel(), QStringLiteral("测试"));
  EXPECT_EQ(EnvConfig(QStringLiteral("https://x-pre.test/lawyer/")).envLabel(), QStringLiteral("预发"));
  EXPECT_FALSE(EnvConfig(QStringLiteral("https://x-pre.test/lawyer/")).isProd());
}

}  // namespace
}  // namespace dorvane
