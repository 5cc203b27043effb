/*
 * Tests the parsing of token answers and expiry texts, then the refresh service against a scripted
 * server and a clock moved by hand. The fixture builds a harness with a stored login before each
 * of its tests; a test scripts the reply for the token path, runs a call to its end and inspects
 * preferences, log, received requests and tracked events. The fixture also fixes the time zone to
 * Shanghai, so expiry texts without a zone are read as UTC+8.
 */
#include "backend/sorvell_service.h"

#include <cstdlib>
#include <ctime>

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "backend/preferences.h"
#include "testing/backend_harness.h"
#include "testing/qt_printers.h"
#include "testing/scoped_time_zone.h"
#include "testing/scripted_backend.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::BackendHarness;
using testing::runTask;
using testing::ScriptedBackend;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The path as the server sees it: SorvellService posts without the "/lawyer" prefix, so replies
// and counts keyed by the service's own path would not match.
constexpr char kTokenPath[] = "/lawyer/vellomir/v1/auth/token";

using borvik::testing::ScopedTimeZone;

// Both arguments are spliced in unescaped: `expiredAt` lands between quotes and may hold no quote
// or backslash, while `models` must be complete JSON, such as "[]" for no models.
std::string tokenAnswer(const std::string& expiredAt, const std::string& models = R"([{"modelId":"m1","modelName":"一号"}])") {
  return R"({"code":10000,"msg":"ok","data":{"authToken":"MODEL-TOKEN","expireDuration":"7200","expiredAt":")" +
         expiredAt + R"(","publicKey":"PUBLIC-KEY","modelList":)" + models + "}}";
}

// ---- reading the token answer ------------------------------------------------------------------------------------

TEST(SorvellTokenResponseTest, CodeAndMessage) {
  struct Case {
    Json envelope;
    qint64 code;
    const char* message;
  };
  // A code may be a number or whole-number text, so "10000" reads as 10000; "abc", "10000.5" and a
  // missing code give -1. "status" stands in for an absent "code", and "message" wins over "msg"
  // when both are there.
  const Case cases[] = {
      {Json{{"code", "10000"}}, 10000, ""},
      {Json{{"code", 10000}, {"msg", "m"}}, 10000, "m"},
      {Json{{"status", 403}, {"message", "先"}, {"msg", "后"}}, 403, "先"},
      {Json{{"code", "abc"}}, -1, ""},
      {Json{{"code", "10000.5"}}, -1, ""},
      {Json::object(), -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.envelope.dump());
    const auto response = SorvellTokenResponse::fromJson(c.envelope);
    EXPECT_EQ(response.code, c.code);
    EXPECT_EQ(response.message, QString::fromUtf8(c.message));
    // None of the cases has "data", so the duration falls back to the text "0" and the model list
    // to empty.
    EXPECT_EQ(response.expireDuration, QStringLiteral("0"));
    EXPECT_TRUE(response.models.isEmpty());
  }
}

TEST(SorvellTokenResponseTest, ModelEntriesWithDefaultsThinkingLevelsAndIcons) {
  // Five entries go in and three come out: the object without "modelId" and the plain string are
  // dropped without failing the rest, which puts a, b and c at indexes 0 to 2.
  const Json envelope = Json::parse(R"({"code":"10000","data":{"authToken":"t","expiredAt":"2026-01-05 12:00:00",
    "modelList":[
      {"modelName":"无标识"},
      "not an object",
      {"modelId":"a","modelName":"甲","modelIconUrl":"  https://icons/a.png  ","contextWindow":200000.9,"maxTokens":4096,
       "temperature":0.2,"input":["text",3,"image"],
       "supportedThinkingLevels":[" low ","",5,"high"],"defaultThinkingLevel":" low "},
      {"modelId":"b","supportedThinkingLevels":["medium"]},
      {"modelId":"c","modelIconUrl":"   ","supportedThinkingLevels":[]}
    ]}})");
  const auto response = SorvellTokenResponse::fromJson(envelope);
  ASSERT_EQ(response.models.size(), 3);
  const BorvikModelDefinition& a = response.models[0];
  EXPECT_EQ(a.id, QStringLiteral("a"));
  // The number 3 between the two strings is skipped, not converted.
  EXPECT_EQ(a.input, (QStringList{QStringLiteral("text"), QStringLiteral("image")}));
  // The fraction of 200000.9 is cut off, not rounded up.
  EXPECT_EQ(a.contextWindow, 200000);
  EXPECT_EQ(a.maxTokens, 4096);
  EXPECT_DOUBLE_EQ(a.temperature, 0.2);
  // " low " is trimmed, while the empty text and the number 5 drop out, leaving two of four.
  EXPECT_EQ(a.supportedThinkingLevels, (QStringList{QStringLiteral("low"), QStringLiteral("high")}));
  EXPECT_EQ(a.defaultThinking, QStringLiteral("low"));
  const BorvikModelDefinition& b = response.models[1];
  // Entry b names just its id and one level, so the values from here on are the parser's defaults.
  EXPECT_EQ(b.input, QStringList{QStringLiteral("text")});
  EXPECT_EQ(b.contextWindow, 128000);
  EXPECT_EQ(b.maxTokens, 8192);
  EXPECT_DOUBLE_EQ(b.temperature, 0.7);
  EXPECT_EQ(b.defaultThinking, QStringLiteral("high"));  // levels without a default
  const BorvikModelDefinition& c = response.models[2];
  EXPECT_TRUE(c.supportedThinkingLevels.isEmpty());
  // The blanks around a's address are trimmed; c's address is nothing but blanks and counts as
  // absent, so it gets no map entry.
  EXPECT_EQ(response.modelIconUrls, (std::map<QString, QString>{{QStringLiteral("a"), QStringLiteral("https://icons/a.png")}}));
  // Entries a and b have levels; c's empty list leaves no thinking metadata to keep.
  EXPECT_EQ(response.modelThinkingMeta.size(), 2u);

  // The stored entries: the definition's keys in order, then the icon and the thinking metadata.
  const Json stored = response.storedModelEntries();
  std::vector<std::string> keys;
  // The expected order is not alphabetical, so this also fails if Json stops keeping its keys in
  // insertion order.
  for (const auto& [key, value] : stored[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "input", "contextWindow", "maxTokens", "temperature",
                                            "supportedThinkingLevels", "defaultThinking", "modelIconUrl",
                                            "defaultThinkingLevel"}));
  EXPECT_EQ(stored[0]["defaultThinkingLevel"], "low");
  EXPECT_EQ(stored[1]["supportedThinkingLevels"], (Json{"medium"}));
  // b was sent without a default level. The derived "high" is stored under "defaultThinking",
  // while this key stays out because it mirrors what the server sent.
  EXPECT_FALSE(stored[1].contains("defaultThinkingLevel"));
  EXPECT_EQ(stored[1]["defaultThinking"], "high");
  EXPECT_FALSE(stored[2].contains("modelIconUrl"));
}

TEST(SorvellTokenResponseTest, WrongTypesFailTheParse) {
  // Each text has a single field of the wrong type, and that fails the whole parse instead of
  // falling back to a default. Wrong elements inside a list of texts are merely skipped, as the
  // test above shows.
  for (const char* text : {R"({"data":{"authToken":5}})", R"({"data":{"expiredAt":true}})",
                           R"({"data":{"modelList":[{"modelId":7}]}})", R"({"data":{"modelList":[{"modelId":"a","input":"text"}]}})",
                           R"({"data":{"modelList":[{"modelId":"a","maxTokens":"8"}]}})",
                           R"({"data":{"modelList":[{"modelId":"a","defaultThinkingLevel":1}]}})"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(SorvellTokenResponse::fromJson(Json::parse(text)), JsonTypeError);
  }
  // "data" that is not an object, and "modelList" that is not a list, count as absent.
  EXPECT_NO_THROW(SorvellTokenResponse::fromJson(Json::parse(R"({"data":[1]})")));
  EXPECT_TRUE(SorvellTokenResponse::fromJson(Json::parse(R"({"data":{"modelList":{}}})")).models.isEmpty());
}

TEST(ModelThinkingMetaTest, FromJson) {
  struct Case {
    const char* entry;
    QStringList levels;
    std::optional<QString> defaultLevel;
  };
  // Null and blank text count as absent. In the second case five elements shrink to two: " high "
  // is trimmed, "low" stays, and the blank text, the null and the number go.
  const Case cases[] = {
      {R"({})", {}, std::nullopt},
      {R"({"supportedThinkingLevels":[" high ","  ",null,1,"low"],"defaultThinkingLevel":" high "})",
       {QStringLiteral("high"), QStringLiteral("low")}, QStringLiteral("high")},
      {R"({"supportedThinkingLevels":null,"defaultThinkingLevel":"   "})", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const auto meta = ModelThinkingMeta::fromJson(Json::parse(c.entry));
    EXPECT_EQ(meta.supportedThinkingLevels, c.levels);
    EXPECT_EQ(meta.defaultThinkingLevel, c.defaultLevel);
  }
  // A value that is neither null nor of the expected type is an error, even when it holds a usable
  // level in the wrong shape.
  EXPECT_THROW(ModelThinkingMeta::fromJson(Json::parse(R"({"supportedThinkingLevels":"high"})")), JsonTypeError);
  EXPECT_THROW(ModelThinkingMeta::fromJson(Json::parse(R"({"defaultThinkingLevel":["high"]})")), JsonTypeError);
}

TEST(SorvellExpiryTest, ParsesTheBackendsDateTimeText) {
  EXPECT_EQ(SorvellService::_parseExpiredAt(QString()), std::nullopt);
  // Text that is no date gives no value instead of an error; shouldRefreshToken treats that as
  // due.
  EXPECT_EQ(SorvellService::_parseExpiredAt(QStringLiteral("明天")), std::nullopt);
  const auto local = SorvellService::_parseExpiredAt(QStringLiteral("2026-01-05 12:00:00"));
  ASSERT_TRUE(local);
  // No zone is fixed in this test, so it compares the kind of time and the wall clock, which hold
  // wherever it runs.
  EXPECT_EQ(local->timeSpec(), Qt::LocalTime);
  EXPECT_EQ(local->time(), QTime(12, 0));
  const auto zoned = SorvellService::_parseExpiredAt(QStringLiteral("2026-01-05T12:00:00Z"));
  ASSERT_TRUE(zoned);
  EXPECT_EQ(zoned->toUTC(), QDateTime(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC));
  EXPECT_EQ(SorvellService::_generateTraceId().size(), 16);
  // Sixteen hex digits allow 2^64 ids, so two equal draws in a row are no practical risk to this
  // check.
  EXPECT_NE(SorvellService::_generateTraceId(), SorvellService::_generateTraceId());
}

// ---- the service against a server -------------------------------------------------------------------------------

class SorvellServiceTest : public ::testing::Test {
 protected:
  // 09:00 UTC is 17:00 in Shanghai, so an expiry of "2026-01-05 20:00:00" is three hours away and
  // not due for renewal until after 19:00.
  void SetUp() override { start(QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC)); }

  // Tests call this again for another time of day or for fresh services. The old harness is
  // destroyed first, so two never exist side by side, and the wall time is set before the services
  // start and can read it.
  void start(const QDateTime& now) {
    backend_.reset();
    backend_ = std::make_unique<BackendHarness>(testing::BackendHarnessOptions{.apiBaseUrl = server_.baseUrl()});
    backend_->clock.setWallTime(now);
    backend_->start();
    backend_->storeLogin(QStringLiteral("Bearer"), QStringLiteral("LOGIN-TOKEN"));
  }
  SorvellService& sorvell() { return backend_->services->sorvell(); }
  Preferences& preferences() { return backend_->services->preferences(); }
  std::optional<QString> stored(const char* key) { return preferences().getString(QString::fromLatin1(key)); }
  // Counts since the server was created or last cleared; start() replaces the harness but keeps
  // the server, so the number carries over.
  size_t fetches() const { return server_.receivedCount(kTokenPath); }
  // Flushes first, since events still waiting in the tracker have not reached the server that is
  // read next.
  Json trackedEventsNow() {
    runTask(backend_->services->tracking().flush());
    return testing::trackedEvents(server_);
  }
  // The callback keeps a reference to `count`, so the variable must outlive every refresh that may
  // still call it, timer ticks included.
  SorvellService::Callback counter(int& count) {
    return [&count]() -> QCoro::Task<void> {
      ++count;
      co_return;
    };
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // harness goes before the server it talks to, and the time zone is restored at the end.
  ScopedTimeZone zone_{"Asia/Shanghai"};
  ScriptedBackend server_;
  std::unique_ptr<BackendHarness> backend_;
};

TEST_F(SorvellServiceTest, ForceRefreshFetchesStoresAndLogsNoCredential) {
  server_.setReply(kTokenPath, {.body = tokenAnswer("2026-01-05 20:00:00")});
  int refreshed = 0;
  EXPECT_TRUE(runTask(sorvell().forceRefreshToken(QStringLiteral("LOGIN-TOKEN"), counter(refreshed), QStringLiteral("u1"))).value());
  EXPECT_EQ(refreshed, 1);
  const auto requests = server_.received(kTokenPath);
  ASSERT_EQ(requests.size(), 1u);
  const Json body = Json::parse(requests[0].body);
  EXPECT_EQ(body["userId"], "u1");
  // Compares the whole object, so an extra field beside the token would fail too.
  EXPECT_EQ(body["auth_info"], (Json{{"token", "LOGIN-TOKEN"}}));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(QString::fromStdString(body["traceId"])).hasMatch());
  // fetchToken does not set this field; it shows that the body passed through the request client's
  // own additions.
  EXPECT_TRUE(body.contains("timeStamp"));
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer LOGIN-TOKEN");

  EXPECT_EQ(stored(kSorvellAuthTokenKey), QStringLiteral("MODEL-TOKEN"));
  EXPECT_EQ(stored(kSorvellExpiredAtKey), QStringLiteral("2026-01-05 20:00:00"));
  EXPECT_EQ(stored(kSorvellExpireDurationKey), QStringLiteral("7200"));
  EXPECT_EQ(stored(kSorvellPublicKeyKey), QStringLiteral("PUBLIC-KEY"));
  EXPECT_EQ(stored(kSorvellSelectedModelIdKey), QStringLiteral("m1"));
  // The server sends "modelName"; the stored entry uses the definition's key "name".
  EXPECT_EQ(Json::parse(stored(kSorvellModelListKey)->toStdString())[0]["name"], "一号");
  // The model-access token is a credential: not in the preferences file.
  backend_->settle();
  // Read from disk on purpose: the preferences hand the token out above, so asking them could not
  // show where it is kept.
  QFile file(backend_->preferencesFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("MODEL-TOKEN"));

  const QString log = backend_->log.text();
  EXPECT_TRUE(log.contains(QStringLiteral("[INFO] [Sorvell] 强制刷新 token, userId: u1")));
  EXPECT_TRUE(log.contains(QStringLiteral("[INFO] [Sorvell] Token 响应: ")));
  EXPECT_TRUE(log.contains(QStringLiteral("[INFO] [Sorvell] 模型配置已保存，过期时间: 2026-01-05 20:00:00")));
  // fetchToken logs the entire answer, so this guards its redaction as well as the request's own
  // logging.
  for (const char* secret : {"MODEL-TOKEN", "PUBLIC-KEY", "LOGIN-TOKEN"}) EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret;
}

TEST_F(SorvellServiceTest, SelectionKeepsAnOfferedModelElseTheFirstElseNone) {
  server_.setReply(kTokenPath, {.body = tokenAnswer("2026-01-05 20:00:00", R"([{"modelId":"m1"},{"modelId":"m2"}])")});
  // Stored with blanks around it, the choice must still match the offered m2, and it is written
  // back trimmed.
  runTask(preferences().setString(QString::fromLatin1(kSorvellSelectedModelIdKey), QStringLiteral(" m2 ")));
  runTask(sorvell().forceRefreshToken(QStringLiteral("LOGIN-TOKEN"), nullptr, QStringLiteral("u1")));
  EXPECT_EQ(stored(kSorvellSelectedModelIdKey), QStringLiteral("m2"));

  // A model that is no longer offered gives way to the first in the list.
  runTask(preferences().setString(QString::fromLatin1(kSorvellSelectedModelIdKey), QStringLiteral("gone")));
  runTask(sorvell().forceRefreshToken(QStringLiteral("LOGIN-TOKEN"), nullptr, QStringLiteral("u1")));
  EXPECT_EQ(stored(kSorvellSelectedModelIdKey), QStringLiteral("m1"));

  // With no models at all the key has to disappear, not hold an empty id.
  server_.setReply(kTokenPath, {.body = tokenAnswer("2026-01-05 20:00:00", "[]")});
  runTask(sorvell().forceRefreshToken(QStringLiteral("LOGIN-TOKEN"), nullptr, QStringLiteral("u1")));
  EXPECT_FALSE(preferences().containsKey(QString::fromLatin1(kSorvellSelectedModelIdKey)));
}

TEST_F(SorvellServiceTest, RefreshesAnHourBeforeTheExpiryInLocalTime) {
  // 10:59:59 in Shanghai is 02:59:59 UTC; the token expires at 12:00 local time.
  start(QDateTime(QDate(2026, 1, 5), QTime(2, 59, 59), Qt::UTC));
  // Set after start(), because the new harness brings its own preferences.
  runTask(preferences().setString(QString::fromLatin1(kSorvellExpiredAtKey), QStringLiteral("2026-01-05 12:00:00")));
  // Renewal begins one hour before 12:00, and 10:59:59 is a second short of that.
  EXPECT_FALSE(sorvell().shouldRefreshToken());
  // 1000 ms would land exactly on 11:00:00, which does not count as due yet; the extra millisecond
  // crosses the limit.
  backend_->clock.advance(milliseconds(1001));  // 11:00:00.001
  EXPECT_TRUE(sorvell().shouldRefreshToken());

  // Starting at 10:58:30 puts the first tick at 10:59:30 and the second at 11:00:30, one on each
  // side of the 11:00 limit.
  start(QDateTime(QDate(2026, 1, 5), QTime(2, 58, 30), Qt::UTC));  // 10:58:30
  runTask(preferences().setString(QString::fromLatin1(kSorvellExpiredAtKey), QStringLiteral("2026-01-05 12:00:00")));
  server_.setReply(kTokenPath, {.body = tokenAnswer("2026-01-05 14:00:00")});
  int refreshed = 0;
  int failed = 0;
  runTask(sorvell().startAutoRefresh(QStringLiteral("LOGIN-TOKEN"), counter(failed), counter(refreshed), QStringLiteral("u1")));
  EXPECT_TRUE(sorvell().isAutoRefreshing());
  EXPECT_EQ(fetches(), 0u);  // checked at once: not yet due
  backend_->clock.advance(seconds(60));  // 10:59:30
  testing::processEvents();
  EXPECT_EQ(fetches(), 0u);
  backend_->clock.advance(seconds(60));  // 11:00:30
  // The fetch runs on after the tick, so the test waits for the callback instead of checking at
  // once.
  ASSERT_TRUE(testing::waitUntil([&] { return refreshed == 1; }));
  EXPECT_EQ(fetches(), 1u);
  EXPECT_EQ(stored(kSorvellExpiredAtKey), QStringLiteral("2026-01-05 14:00:00"));
  // That makes it 11:10:30, while an expiry at 14:00 is not due before 13:00.
  backend_->clock.advance(seconds(600));  // the new expiry is far away
  testing::processEvents();
  EXPECT_EQ(fetches(), 1u);
  EXPECT_EQ(failed, 0);

  sorvell().stopAutoRefresh();
  EXPECT_FALSE(sorvell().isAutoRefreshing());
  EXPECT_TRUE(backend_->log.contains(QStringLiteral("[INFO] [Sorvell] 自动刷新已停止")));
}

TEST_F(SorvellServiceTest, MissingOrUnreadableExpiryRefreshesOnEveryTick) {
  // The service stores this text as it came, so each successful refresh leaves behind an expiry
  // that makes the next check due again.
  server_.setReply(kTokenPath, {.body = tokenAnswer("not a date")});
  int refreshed = 0;
  runTask(sorvell().startAutoRefresh(QStringLiteral("LOGIN-TOKEN"), nullptr, counter(refreshed), QStringLiteral("u1")));
  EXPECT_EQ(refreshed, 1);
  // Counting starts at 2 because the awaited first check already refreshed once. Waiting inside
  // the loop lets each tick's refresh finish before the clock moves on.
  for (int tick = 2; tick <= 3; ++tick) {
    backend_->clock.advance(seconds(60));
    ASSERT_TRUE(testing::waitUntil([&] { return refreshed == tick; }));
  }
  EXPECT_EQ(fetches(), 3u);
  runTask(sorvell().clearConfig());
}

TEST_F(SorvellServiceTest, FailuresAreTrackedAndAnExpiredLoginIsNoSystemFault) {
  struct Case {
    const char* name;
    ScriptedBackend::Reply reply;
    bool systemException;
    const char* logLine;
  };
  // The two ways to fail differ in the log: the first three replies come back as answers and are
  // logged as 失败, while 20001 and HTTP 500 arrive as exceptions and are logged as 异常. The two 403
  // cases are the ones that must raise no system exception; code 50007 is a refusal too, but not
  // an expired login.
  const Case cases[] = {
      {"envelope 403", {.body = R"({"code":"403","msg":"登录已过期"})"}, false, "[ERROR] [Sorvell] Token 刷新失败: 登录已过期"},
      {"HTTP 403", {.status = 403, .body = "{}"}, false, "[ERROR] [Sorvell] Token 刷新失败: 登录已过期"},
      {"user-visible code", {.body = R"({"code":"50007","msg":"会员已到期"})"}, true, "[ERROR] [Sorvell] Token 刷新失败: 会员已到期"},
      {"business failure", {.body = R"({"code":"20001","msg":"服务繁忙"})"}, true, "[ERROR] [Sorvell] Token 刷新异常: 服务繁忙"},
      {"server error", {.status = 500, .body = "{}"}, true, "[ERROR] [Sorvell] Token 刷新异常: HttpCallError [bad response]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));
    // The server outlives the restart, so the events of the previous case have to be dropped
    // before this one is judged.
    server_.clearReceived();
    server_.setReply(kTokenPath, c.reply);
    int failed = 0;
    runTask(sorvell().startAutoRefresh(QStringLiteral("LOGIN-TOKEN"), counter(failed), nullptr, QStringLiteral("u1")));
    // A failed first check does not keep the timer from starting, so it is stopped before the
    // counts are compared.
    sorvell().stopAutoRefresh();
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(backend_->log.contains(QString::fromUtf8(c.logLine))) << backend_->log.text().toStdString();
    // A failure must leave nothing half stored.
    EXPECT_FALSE(preferences().containsKey(QString::fromLatin1(kSorvellAuthTokenKey)));
    bool result = false;
    bool exception = false;
    for (const Json& event : trackedEventsNow()) {
      if (event["eventId"] == "vellomir_sorvell_token_refresh_result") {
        result = true;
        EXPECT_EQ(event["properties"], (Json{{"vellomir_is_success", false}}));
      }
      if (event["eventId"] == "vellomir_system_exception") {
        exception = true;
        EXPECT_EQ(event["properties"]["vellomir_exception_type"], "Sorvell Token刷新失败");
      }
    }
    // The result event is expected in each case, whereas the system exception depends on the kind
    // of failure.
    EXPECT_TRUE(result);
    EXPECT_EQ(exception, c.systemException);
  }
}

TEST_F(SorvellServiceTest, ARefusedRequestIsAnExpiredLoginToo) {
  // Without a stored login the call fails before anything is sent, hence no fetch below; the
  // failure callback must run all the same.
  runTask(preferences().remove(QStringLiteral("token")));
  int failed = 0;
  EXPECT_FALSE(runTask(sorvell().forceRefreshToken(QString(), nullptr, QStringLiteral("u1"), counter(failed))).value());
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(fetches(), 0u);
  for (const Json& event : trackedEventsNow()) EXPECT_NE(event["eventId"], "vellomir_system_exception");
}

TEST_F(SorvellServiceTest, AFailingSuccessCallbackMakesTheForcedRefreshFailAfterStoring) {
  server_.setReply(kTokenPath, {.body = tokenAnswer("2026-01-05 20:00:00")});
  int failed = 0;
  // The unreachable co_return makes this lambda a coroutine, so the error surfaces when the
  // service awaits the callback, as it would in a real one.
  auto throwing = []() -> QCoro::Task<void> {
    throw std::runtime_error("engine push failed");
    co_return;
  };
  EXPECT_FALSE(runTask(sorvell().forceRefreshToken(QStringLiteral("LOGIN-TOKEN"), throwing, QStringLiteral("u1"), counter(failed))).value());
  EXPECT_EQ(failed, 1);
  // Saving is complete before the callback runs and is not rolled back: the result is false, yet
  // the new token stays in use.
  EXPECT_EQ(stored(kSorvellAuthTokenKey), QStringLiteral("MODEL-TOKEN"));
  EXPECT_TRUE(backend_->log.contains(QStringLiteral("[ERROR] [Sorvell] 强制刷新 token 异常: engine push failed")));
}

TEST_F(SorvellServiceTest, ClearConfigRemovesEverySorvellKeyAndStops) {
  server_.setReply(kTokenPath, {.body = tokenAnswer("2026-01-05 20:00:00")});
  runTask(sorvell().startAutoRefresh(QStringLiteral("LOGIN-TOKEN"), nullptr, nullptr, QStringLiteral("u1")));
  // A refresh does not write this key, so it is put there by hand; "user_info" is the counterpart
  // that must survive the clearing.
  runTask(preferences().setString(QString::fromLatin1(kSorvellModelThinkingOverridesKey), QStringLiteral("{}")));
  runTask(preferences().setString(QStringLiteral("user_info"), QStringLiteral("{}")));
  runTask(sorvell().clearConfig());
  for (const QString& key : preferences().keys()) EXPECT_FALSE(key.startsWith(QLatin1String("sorvell_"))) << key.toStdString();
  EXPECT_TRUE(preferences().containsKey(QStringLiteral("user_info")));
  EXPECT_FALSE(sorvell().isAutoRefreshing());
  // The model token is kept in the credential store, so the key check above could not tell whether
  // it was removed there as well.
  EXPECT_EQ(runTask(backend_->credentials->read(QString::fromLatin1(kSorvellAuthTokenKey))).value(), std::nullopt);
  EXPECT_TRUE(backend_->log.contains(QStringLiteral("[INFO] [Sorvell] 配置已清除")));
}

TEST_F(SorvellServiceTest, AStopDuringTheFirstCheckLeavesNoTimerBehind) {
  // The gate holds the server's reply back, which keeps the first check open until the test has
  // stopped the refresh.
  auto gate = std::make_shared<testing::Gate>();
  // The unreadable expiry makes the final check telling: a timer left behind would find a refresh
  // due at each tick and fetch again.
  server_.setReply(kTokenPath, {.body = tokenAnswer("not a date"), .gate = gate});
  testing::RunningTask<void> starting(
      sorvell().startAutoRefresh(QStringLiteral("LOGIN-TOKEN"), nullptr, nullptr, QStringLiteral("u1")));
  // Once the request has reached the server, the start is known to be inside its first check, past
  // the point where it copied the generation.
  ASSERT_TRUE(testing::waitUntil([&] { return fetches() == 1; }));
  sorvell().stopAutoRefresh();  // the user logs out meanwhile
  server_.open(gate);
  ASSERT_TRUE(starting.wait().finished);
  EXPECT_FALSE(sorvell().isAutoRefreshing());
  // Time for two ticks at 60 s each; the count stays at the single fetch from the start.
  backend_->clock.advance(seconds(120));
  testing::processEvents();
  EXPECT_EQ(fetches(), 1u);
}

}  // namespace
}  // namespace dorvane
