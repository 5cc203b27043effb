// The backend's MCP services registered through the real engine: the engine's MCP client performs each handshake
// against the stand-in backend (in this process), which records what it received.
#include <QTemporaryDir>

#include <backend_server.h>
#include <spdlog/sinks/null_sink.h>

#include <gtest/gtest.h>

#include "cases/mcp/remote_mcp_registration.h"
#include "engine_client/borvik_client.h"
#include "testing/backend_harness.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
namespace standin = dorvane::standin;

// Each name is also the last part of the service's path, which is how serviceOf() gets it back
// from a recorded request.
const QStringList kServiceOrder{"factorSearch", "contractReview", "docWriting", "caseSearch",
                                "legalConsult", "omniparser",     "expertConsult"};
constexpr char kMcpPathPrefix[] = "/lawyer/vellomir/mcp/";

// Runs the real engine against an HTTP backend in this process. SetUp starts the server, logs an
// account in and starts the engine; a test then calls runRegistration() and reads from the
// server's request log what arrived. Nothing is mocked between the registration and that log.
class RemoteMcpEngineTest : public ::testing::Test {
 protected:
  // The steps depend on each other: the server's port goes into the harness's base URL, and the
  // login must be stored and the device id resolved before a test can predict the query of a
  // handshake.
  void SetUp() override {
    standin::StandinOptions options;
    options.aes_key = testing::randomKey(16).toStdString();
    options.sms_key = testing::randomKey(27).toStdString();
    // The stand-in stamps what it receives with the real time.
    server = std::make_unique<standin::BackendServer>(
        options, std::make_shared<spdlog::logger>("standin", std::make_shared<spdlog::sinks::null_sink_mt>()));
    const int port = server->Start(0);
    backend = std::make_unique<testing::BackendHarness>(
        testing::BackendHarnessOptions{.apiBaseUrl = QStringLiteral("http://localhost:%1/lawyer/").arg(port)});
    backend->start();
    // The account logs in directly on the server's state, without a request, so the test knows
    // both the token and the user id.
    login = server->state().accounts.Login("13800138000");
    backend->storeLogin(QStringLiteral("Bearer"), QString::fromStdString(login.token));
    deviceId = testing::runTask(backend->services->trackingDeviceId().resolve()).value();

    BorvikClientOptions engineOptions;
    engineOptions.identifier = QStringLiteral("test-app");
    engine = std::make_unique<BorvikClient>(engineOptions);
    const auto started = testing::runTask(
        engine->initialize(dir.filePath(QStringLiteral("base")), dir.filePath(QStringLiteral("base/app.db"))));
    ASSERT_TRUE(started.finished && started.value()) << started.errorText();

    // The harness clock is the default; the test of the real intervals calls useClock() again with
    // the system clock.
    useClock(backend->clock);
  }

  // The clock the registration waits on between tries.
  void useClock(Clock& clock) {
    // This replaces the whole registration, and with it what it remembers of earlier runs, so the
    // clock has to be chosen before runRegistration().
    registration = std::make_unique<RemoteMcpRegistration>(RemoteMcpRegistration::Services{
        .clock = clock,
        .preferences = backend->services->preferences(),
        .deviceId = backend->services->trackingDeviceId(),
        .tracking = backend->services->tracking(),
        .apiBaseUrl = backend->services->env().apiBaseUrl(),
        .clientVersion = QStringLiteral("1.2.3")});
  }

  // Teardown goes from user to used: the registration refers to the harness's services and clock,
  // and the engine and harness talk to the server, which stops last. The engine check covers a
  // SetUp that ended before the engine was made.
  void TearDown() override {
    registration.reset();
    if (engine) testing::runTask(engine->shutdown());
    engine.reset();
    backend.reset();
    server->Stop();
  }

  // The limit leaves room for the slow test, whose retries alone take about 16 s (5 + 2 + 5 + 4).
  // A failed ASSERT in here leaves only this helper; the calling test goes on.
  void runRegistration() {
    const auto ran = testing::runTask(registration->run(*engine, QString::fromStdString(login.user_id)), 120s);
    ASSERT_TRUE(ran.finished);
    ASSERT_FALSE(ran.failed()) << ran.errorText();
  }

  // The handshakes the services received after `since`, oldest first.
  std::vector<nlohmann::json> handshakes(int64_t since = 0) const {
    std::vector<nlohmann::json> found;
    const nlohmann::json received = server->state().requests.Query(since, std::string());
    for (const nlohmann::json& record : received["requests"]) {
      if (!record["path"].get<std::string>().starts_with(kMcpPathPrefix)) continue;
      // The body is checked first because value() throws on JSON that is not an object. Only
      // "initialize" counts, so the later requests of the same session do not show up as further
      // handshakes.
      if (record["body"].is_object() && record["body"].value("method", "") == "initialize") found.push_back(record);
    }
    return found;
  }
  // Expects a path that starts with the prefix, as handshakes() ensures:
  // "/lawyer/vellomir/mcp/caseSearch" gives "caseSearch".
  static QString serviceOf(const nlohmann::json& record) {
    return QString::fromStdString(record["path"].get<std::string>().substr(std::string(kMcpPathPrefix).size()));
  }
  static QStringList servicesOf(const std::vector<nlohmann::json>& records) {
    QStringList names;
    for (const nlohmann::json& record : records) names << serviceOf(record);
    return names;
  }
  // Taken as a mark before an action and passed to handshakes(), it leaves out everything logged
  // earlier.
  int64_t lastSeq() const { return server->state().requests.Query(0, std::string())["lastSeq"].get<int64_t>(); }

  QTemporaryDir dir;
  std::unique_ptr<standin::BackendServer> server;
  std::unique_ptr<testing::BackendHarness> backend;
  standin::Session login;
  QString deviceId;
  std::unique_ptr<BorvikClient> engine;
  std::unique_ptr<RemoteMcpRegistration> registration;
};

TEST_F(RemoteMcpEngineTest, TheSevenServicesRegisterInOrderWithTheLoginOncePerLoginAndAgainAfterLogout) {
  runRegistration();
  const std::vector<nlohmann::json> first = handshakes();
  EXPECT_EQ(servicesOf(first), kServiceOrder);
  EXPECT_EQ(registration->registered().size(), 7);
  // The target is compared as a whole string, so the order of the parameters is fixed here along
  // with their values.
  const std::string query = "?userId=" + login.user_id + "&clientVersion=1.2.3&platform=linux&deviceId=" +
                            deviceId.toStdString() + "&channel=CLIENT_OFFICIAL";
  for (const nlohmann::json& record : first) {
    EXPECT_EQ(record["target"], record["path"].get<std::string>() + query);
    EXPECT_EQ(record["auth"], "valid") << "the login token as bearer";
    EXPECT_EQ(record["userId"], login.user_id);
  }
  // Each handshake went on to the tool listing.
  size_t listings = 0;
  const nlohmann::json received = server->state().requests.Query(0, std::string());
  for (const nlohmann::json& record : received["requests"]) {
    if (record["body"].is_object() && record["body"].value("method", "") == "tools/list") ++listings;
  }
  EXPECT_EQ(listings, 7u);

  // One mark serves both checks: the second run must add no handshake, so whatever follows the
  // mark after reset() belongs to the third run.
  const int64_t afterFirst = lastSeq();
  runRegistration();
  EXPECT_TRUE(handshakes(afterFirst).empty()) << "once per login";

  registration->reset();
  runRegistration();
  EXPECT_EQ(servicesOf(handshakes(afterFirst)), kServiceOrder);
}

// The one test that waits through the real intervals: the backend holds two handshakes back longer than the
// engine client's 5 s wait, so the tries are 5 s + 2 s and 5 s + 4 s apart.
TEST_F(RemoteMcpEngineTest, SlowHandshakesAreRetriedAfterTwoAndFourSeconds) {
  standin::McpScript slow;
  // 5600 ms is past the client's 5 s limit, so the first two tries time out; only two are delayed,
  // and the third is answered at once.
  slow.delay_ms = 5600;
  slow.delayed = 2;
  server->state().mcp.Set("factorSearch", slow);
  // The gaps are read from the server's real receipt times, so the waits between tries must pass
  // in real time too.
  useClock(systemClock());
  runRegistration();

  const std::vector<nlohmann::json> received = handshakes();
  // The second service appears only after the third try of the first: services are registered one
  // after another, and a retry holds back the rest. The assertion also guarantees the three
  // records indexed below.
  ASSERT_EQ(servicesOf(received).mid(0, 4),
            (QStringList{"factorSearch", "factorSearch", "factorSearch", "contractReview"}));
  const int64_t firstGap = received[1]["receivedAtMs"].get<int64_t>() - received[0]["receivedAtMs"].get<int64_t>();
  const int64_t secondGap = received[2]["receivedAtMs"].get<int64_t>() - received[1]["receivedAtMs"].get<int64_t>();
  std::printf("gaps between tries: %lld ms, %lld ms\n", static_cast<long long>(firstGap),
              static_cast<long long>(secondGap));
  // The client's 5 s limit and the waits run on timers that may fire a little early (coarse timers).
  EXPECT_GE(firstGap, 6700);
  EXPECT_LT(firstGap, 8500);
  // About 9000 ms are expected here and 7000 ms for the first gap; the room above is wider than
  // below because a loaded machine can only add delay.
  EXPECT_GE(secondGap, 8600);
  EXPECT_LT(secondGap, 10500);
  // The 5 s timeout is in both gaps and cancels out, which leaves 4 s - 2 s = 2 s and shows that
  // the wait grows.
  EXPECT_GE(secondGap - firstGap, 1700) << "the second wait is 2 s longer than the first";
  EXPECT_LT(secondGap - firstGap, 2500);
  EXPECT_EQ(registration->registered().size(), 7) << "the third try was answered in time";
}

}  // namespace
}  // namespace dorvane
