/*
 * Checks the query encoding, the base address and whole registration runs against a fake engine
 * that records its calls and answers as told. The fixture stores a login token and a device id
 * first, because a run reads the token from the preferences. Engine answers are scripted before
 * the run starts, since the first call goes out as soon as it does. Waits between tries pass by
 * advancing the harness clock, and the results are read from the recorded calls, the set of
 * registered names, the log and the tracked events.
 */
#include "cases/mcp/remote_mcp_registration.h"

#include <gtest/gtest.h>

#include "testing/backend_harness.h"
#include "testing/fake_engine_client.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/tracked_events.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;

const QString kDeviceId = QStringLiteral("d3v1ce");
// Searched for in the log as well, so it has to be a text that no log line contains by chance.
const QString kLoginToken = QStringLiteral("login-token-7f3a9c");
// Has to follow the order of kRemoteMcpServices: the tests compare it with the recorded calls and
// use its index for the expected address and timeout.
const QStringList kServiceOrder{"factorSearch", "contractReview", "docWriting", "caseSearch",
                                "legalConsult", "omniparser",     "expertConsult"};

TEST(RemoteMcpQueryTest, ValuesAreEncodedAsFormComponents) {
  struct Case {
    QString text;
    QString encoded;
  };
  // A blank becomes "+" but a tab or newline is escaped, and a literal "+" becomes %2B so that it
  // isn't read back as a blank. Escapes are counted per UTF-8 byte: "律" has three bytes and gives
  // three. The last text has four bytes but is two UTF-16 units, so encoding unit by unit would
  // fail here.
  const Case cases[] = {
      {QString(), QString()},
      {QStringLiteral("AZaz09-_.!~*'()"), QStringLiteral("AZaz09-_.!~*'()")},
      {QStringLiteral("  a b "), QStringLiteral("++a+b+")},
      {QStringLiteral("&=?/#+%:@,;$"), QStringLiteral("%26%3D%3F%2F%23%2B%25%3A%40%2C%3B%24")},
      {QStringLiteral("律师 1"), QStringLiteral("%E5%BE%8B%E5%B8%88+1")},
      {QStringLiteral("\t\n\"<>"), QStringLiteral("%09%0A%22%3C%3E")},
      {QString::fromUtf8("\xF0\x9F\x98\x80"), QStringLiteral("%F0%9F%98%80")},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeRemoteMcpQueryComponent(c.text), c.encoded) << c.text.toStdString();
}

TEST(RemoteMcpQueryTest, TheQueryNamesUserVersionPlatformDeviceAndChannelInOrder) {
  // An empty user id takes its name and its "&" away too, so the query starts with clientVersion.
  // The expected platform is a literal, so these checks hold only where the code yields "linux".
  EXPECT_EQ(remoteMcpServiceQuery(QString(), QStringLiteral("1.2.3"), QStringLiteral("dev")),
            QStringLiteral("clientVersion=1.2.3&platform=linux&deviceId=dev&channel=CLIENT_OFFICIAL"));
  // An unescaped "&" in the user id would end the value and start another parameter; here "u&1 律"
  // has to arrive as one value.
  EXPECT_EQ(remoteMcpServiceQuery(QStringLiteral("u&1 律"), QStringLiteral("2.0 beta"), QStringLiteral("d=1")),
            QStringLiteral("userId=u%261+%E5%BE%8B&clientVersion=2.0+beta&platform=linux&deviceId=d%3D1"
                           "&channel=CLIENT_OFFICIAL"));
}

TEST(RemoteMcpQueryTest, TheBaseAddressLosesOneTrailingSlash) {
  EXPECT_EQ(remoteMcpApiBase(QStringLiteral("http://h/lawyer/")), QStringLiteral("http://h/lawyer"));
  EXPECT_EQ(remoteMcpApiBase(QStringLiteral(" http://h/lawyer \n")), QStringLiteral("http://h/lawyer"));
  // One slash goes and no more: of two, one stays.
  EXPECT_EQ(remoteMcpApiBase(QStringLiteral("http://h/lawyer//")), QStringLiteral("http://h/lawyer/"));
}

class RemoteMcpRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.start();
    backend.storeLogin(QStringLiteral("Bearer"), kLoginToken);
    testing::runTask(backend.services->preferences().setString(QStringLiteral("tracking_device_id"), kDeviceId));
    // This base address differs from the harness's own, so the address check below shows that it
    // comes from the Services. Its trailing slash must not turn up twice in the service addresses.
    registration = std::make_unique<RemoteMcpRegistration>(RemoteMcpRegistration::Services{
        .clock = backend.clock,
        .preferences = backend.services->preferences(),
        .deviceId = backend.services->trackingDeviceId(),
        .tracking = backend.services->tracking(),
        .apiBaseUrl = QStringLiteral("http://backend.test/lawyer/"),
        .clientVersion = QStringLiteral("1.2.3")});
  }

  // The index isn't checked here; it must be below registrationCalls().
  QVariantMap described(int call) const { return engine.callsOf("registerMcpService")[call].arguments[0].toMap(); }
  // `from` skips the calls of earlier runs, since the engine keeps recording across runs: after a
  // full run of seven calls, 7 gives just the next run.
  QStringList registeredNames(int from = 0) const {
    QStringList names;
    const auto calls = engine.callsOf("registerMcpService");
    for (int i = from; i < calls.size(); ++i) names << calls[i].arguments[0].toMap().value("name").toString();
    return names;
  }
  int registrationCalls() const { return engine.callsOf("registerMcpService").size(); }
  // Queues one refusal for each coming call, so it belongs before the run. Once they are used up,
  // the engine accepts again.
  void refuse(int times) {
    for (int i = 0; i < times; ++i) engine.respond(QStringLiteral("registerMcpService"), false);
  }

  // Declared before the registration, which holds references into the harness: members are
  // destroyed in reverse order, so the registration goes first.
  testing::BackendHarness backend{{.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/lawyer/")}};
  testing::FakeEngineClient engine;
  std::unique_ptr<RemoteMcpRegistration> registration;
};

TEST_F(RemoteMcpRegistrationTest, RegistersTheSevenServicesInOrderWithTheLoginAndTheirTimeouts) {
  // Nothing is refused, so the run has no wait and finishes without moving the clock.
  ASSERT_TRUE(testing::runTask(registration->run(engine, QString())).finished);

  EXPECT_EQ(registeredNames(), kServiceOrder);
  const QString query = QStringLiteral("?clientVersion=1.2.3&platform=linux&deviceId=") + kDeviceId +
                        QStringLiteral("&channel=CLIENT_OFFICIAL");
  const int timeouts[] = {30, 600, 30, 30, 300, 30, 30};
  for (int i = 0; i < 7; ++i) {
    const QVariantMap service = described(i);
    EXPECT_EQ(service.value("type"), "http");
    EXPECT_EQ(service.value("url"), QStringLiteral("http://backend.test/lawyer/vellomir/mcp/") + kServiceOrder[i] + query);
    EXPECT_EQ(service.value("timeout").toInt(), timeouts[i]) << kServiceOrder[i].toStdString();
    EXPECT_EQ(service.value("defer_tools"), false);
    // The token goes out bare, without the "Bearer" type it was stored with.
    EXPECT_EQ(service.value("auth_token"), kLoginToken);
  }
  EXPECT_EQ(registration->registered().size(), 7);
  EXPECT_FALSE(registration->isRunning());
  EXPECT_TRUE(backend.log.contains(QStringLiteral("[MCP] 注册远程服务 expertConsult => 成功（第 1 次）")));
  EXPECT_FALSE(backend.log.contains(kLoginToken)) << "the token is never logged";
}

TEST_F(RemoteMcpRegistrationTest, AUserIdLeadsTheQuery) {
  ASSERT_TRUE(testing::runTask(registration->run(engine, QStringLiteral("user 42"))).finished);
  EXPECT_TRUE(described(0).value("url").toString().endsWith(
      QStringLiteral("/vellomir/mcp/factorSearch?userId=user+42&clientVersion=1.2.3&platform=linux&deviceId=") +
      kDeviceId + QStringLiteral("&channel=CLIENT_OFFICIAL")));
}

TEST_F(RemoteMcpRegistrationTest, EachServiceIsRegisteredOncePerLoginAndAllAgainAfterAReset) {
  ASSERT_TRUE(testing::runTask(registration->run(engine, QStringLiteral("u1"))).finished);
  ASSERT_EQ(registrationCalls(), 7);

  // Every name is already in the registered set, so this run completes without calling the engine.
  ASSERT_TRUE(testing::runTask(registration->run(engine, QStringLiteral("u1"))).finished);
  EXPECT_EQ(registrationCalls(), 7) << "a second run registers nothing";

  registration->reset();
  EXPECT_TRUE(registration->registered().isEmpty());
  ASSERT_TRUE(testing::runTask(registration->run(engine, QStringLiteral("u1"))).finished);
  // The first seven calls are from before the reset; the list from there on shows the whole order
  // again.
  EXPECT_EQ(registeredNames(7), kServiceOrder);
}

TEST_F(RemoteMcpRegistrationTest, ARefusedServiceWaitsTwoThenFourSecondsAndTheOthersStillRegister) {
  refuse(3);  // factorSearch, every try
  // The run is held as a running task because it stays suspended in its waits until the clock
  // moves. The first try has been made by the time this line is done.
  testing::RunningTask<void> running(registration->run(engine, QString()));
  ASSERT_EQ(registrationCalls(), 1);

  // Stops one millisecond short of each wait and then steps over it, which pins the limits: the
  // tries fall at 0, 2000 and 6000 ms.
  backend.clock.advance(1999ms);
  EXPECT_EQ(registrationCalls(), 1);
  backend.clock.advance(1ms);
  EXPECT_EQ(registrationCalls(), 2);
  backend.clock.advance(3999ms);
  EXPECT_EQ(registrationCalls(), 2);
  backend.clock.advance(1ms);
  // The third try fails too, and the next service follows at once.
  ASSERT_TRUE(running.wait(1s).finished);
  // Three tries of the first service and one for each of the other six make nine calls.
  EXPECT_EQ(registeredNames(), (QStringList{"factorSearch", "factorSearch", "factorSearch"} + kServiceOrder.mid(1)));
  EXPECT_FALSE(registration->registered().contains("factorSearch"));
  EXPECT_EQ(registration->registered().size(), 6);

  // One event for the service after its last try, not one for each failed try.
  EXPECT_EQ(testing::trackedExceptions(backend.services->tracking()),
            QStringList{QStringLiteral("错误|MCP服务注册失败|远程 MCP 服务 factorSearch 注册失败（已重试 3 次）")});
  for (const char* line : {"[MCP] 注册远程服务 factorSearch => 失败（第 1/3 次）",
                           "[MCP] 注册远程服务 factorSearch => 失败（第 3/3 次）"}) {
    EXPECT_TRUE(backend.log.contains(QString::fromUtf8(line))) << line;
  }

  // The next run tries only the one that failed.
  ASSERT_TRUE(testing::runTask(registration->run(engine, QString())).finished);
  // The nine calls of the first run are skipped. One more is enough, as the queued refusals are
  // used up.
  EXPECT_EQ(registeredNames(9), QStringList{"factorSearch"});
}

TEST_F(RemoteMcpRegistrationTest, AnEngineErrorIsAFailedTryAndASecondTrySucceeds) {
  // One call ends in an error instead of an answer. The run logs this in other words than a
  // refusal, but waits the same 2 s before the next try.
  engine.fail(QStringLiteral("registerMcpService"), QStringLiteral("Borvik not initialized"));
  testing::RunningTask<void> running(registration->run(engine, QString()));
  backend.clock.advance(2s);
  ASSERT_TRUE(running.wait(1s).finished);
  // The error was turned into a failed try; had it left the run, the outcome would carry it.
  EXPECT_FALSE(running.outcome().failed());
  EXPECT_EQ(registeredNames().mid(0, 3), (QStringList{"factorSearch", "factorSearch", "contractReview"}));
  EXPECT_EQ(registration->registered().size(), 7);
  EXPECT_TRUE(backend.log.contains(QStringLiteral("[MCP] 注册远程服务 factorSearch 异常（第 1/3 次）: ")));
  EXPECT_TRUE(backend.log.contains(QStringLiteral("[MCP] 注册远程服务 factorSearch => 成功（第 2 次）")));
  EXPECT_TRUE(testing::trackedExceptions(backend.services->tracking()).isEmpty());
}

TEST_F(RemoteMcpRegistrationTest, ARunDuringARunDoesNothing) {
  // The held call keeps the first run suspended in the middle, with its running state set.
  engine.hold(QStringLiteral("registerMcpService"));
  testing::RunningTask<void> first(registration->run(engine, QString()));
  ASSERT_EQ(registrationCalls(), 1);
  EXPECT_TRUE(registration->isRunning());

  // The second run has to return at once: if it waited for the first, it couldn't finish while the
  // call is held.
  const auto second = testing::runTask(registration->run(engine, QString()));
  EXPECT_TRUE(second.finished);
  EXPECT_EQ(registrationCalls(), 1);

  engine.release(QStringLiteral("registerMcpService"));
  ASSERT_TRUE(first.wait(1s).finished);
  EXPECT_EQ(registeredNames(), kServiceOrder);
  EXPECT_FALSE(registration->isRunning());
}

TEST_F(RemoteMcpRegistrationTest, WithoutALoginTokenNothingIsRegistered) {
  for (const QString& token : {QString(), QStringLiteral("")}) {
    // A null token stands for a preference that is removed; the other one is stored as it is. Both
    // must lead to the same skipped run.
    if (token.isNull()) {
      testing::runTask(backend.services->preferences().remove(QStringLiteral("token")));
    } else {
      testing::runTask(backend.services->preferences().setString(QStringLiteral("token"), token));
    }
    ASSERT_TRUE(testing::runTask(registration->run(engine, QStringLiteral("u1"))).finished);
    EXPECT_EQ(registrationCalls(), 0);
    EXPECT_TRUE(backend.log.contains(QStringLiteral("[MCP] 跳过远程 MCP 注册：未登录或缺少 token")));
    // Without this the second pass would find the log line of the first.
    backend.log.clear();
  }
}

}  // namespace
}  // namespace dorvane
