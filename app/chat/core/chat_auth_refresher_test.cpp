// The chat's silent token refresh against a local backend: who may refresh, and one refresh shared by its
// callers.
#include "chat/core/chat_auth_refresher.h"

#include <gtest/gtest.h>

#include "backend/preferences.h"
#include "testing/backend_harness.h"
#include "testing/qt_printers.h"
#include "testing/scripted_backend.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::RunningTask;
using testing::runTask;

constexpr char kTokenPath[] = "/lawyer/vellomir/v1/auth/token";

// Runs the refresher with the harness's real services against a scripted local server, and counts
// requests on the server and configuration pushes in `configPushes`.
class ChatAuthRefresherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.start();
    // The default reply is a successful one; tests that need a held or refused answer replace it
    // for the same path.
    server.setReply(kTokenPath, answer(R"({"code":10000,"msg":"ok","data":{"authToken":"MODEL-TOKEN","expireDuration":"7200",)"
                                       R"("expiredAt":"2099-01-01 00:00:00","publicKey":"PK","modelList":[]}})"));
  }
  static testing::ScriptedBackend::Reply answer(std::string body) {
    testing::ScriptedBackend::Reply reply;
    reply.body = std::move(body);
    return reply;
  }
  std::function<QCoro::Task<bool>()> refresher() {
    ChatAuthRefresherServices services;
    services.preferences = &backend.services->preferences();
    services.sorvell = &backend.services->sorvell();
    services.tracking = &backend.services->tracking();
    // Stands in for the engine and always accepts, so `configPushes` tells how often a refresh got
    // as far as the push.
    services.refreshEngineConfig = [this]() -> QCoro::Task<bool> {
      ++configPushes;
      co_return true;
    };
    return buildAuthTokenSilentRefresher(services);
  }
  // Stores both things a refresh needs, the login token and the user record. The record is passed
  // as raw JSON so that a test can also store one without a usable id.
  void logIn(const char* userInfo) {
    backend.storeLogin(QStringLiteral("Bearer"), QStringLiteral("LOGIN-TOKEN"));
    runTask(backend.services->preferences().setString(QStringLiteral("user_info"), QString::fromUtf8(userInfo)));
  }

  // Must be declared before `backend`, whose initialiser takes the server's address.
  testing::ScriptedBackend server;
  testing::BackendHarness backend{{.apiBaseUrl = server.baseUrl()}};
  int configPushes = 0;
};

// Three incomplete logins in turn: nothing stored, a user record without a token, then a token
// with a record whose id lies outside the "data" object. None of them may reach the server, which
// the request count confirms at the end.
TEST_F(ChatAuthRefresherTest, NoLoginOrNoUserIdRefreshesNothing) {
  auto refresh = refresher();
  EXPECT_FALSE(runTask(refresh()).value());
  runTask(backend.services->preferences().setString(QStringLiteral("user_info"), QStringLiteral(R"({"data":{"uid":7}})")));
  EXPECT_FALSE(runTask(refresh()).value()) << "no login token";
  logIn(R"({"userId":"top-level only"})");
  EXPECT_FALSE(runTask(refresh()).value()) << "no data object";
  EXPECT_EQ(server.receivedCount(kTokenPath), 0u);
  EXPECT_EQ(configPushes, 0);
}

TEST_F(ChatAuthRefresherTest, CallersShareTheRefreshInFlight) {
  logIn(R"({"data":{"userId":"u-1"}})");
  // The gate holds the server's reply back, so the first refresh is certain to be still running
  // when the second call comes.
  auto gate = std::make_shared<testing::Gate>();
  server.setHandler(kTokenPath, [gate](const testing::ScriptedBackend::Received&) {
    testing::ScriptedBackend::Reply held;
    held.body = R"({"code":10000,"msg":"ok","data":{"authToken":"T2","expireDuration":"7200","expiredAt":"2099-01-01 00:00:00","publicKey":"PK","modelList":[]}})";
    held.gate = gate;
    return held;
  });
  auto refresh = refresher();
  RunningTask<bool> first(refresh());
  RunningTask<bool> second(refresh());
  // Waits for the request to arrive before the gate is opened. Both callers are then waiting on
  // the same refresh.
  ASSERT_TRUE(testing::waitUntil([&] { return server.receivedCount(kTokenPath) == 1; }));
  server.open(gate);
  ASSERT_TRUE(first.wait().finished);
  ASSERT_TRUE(second.wait().finished);
  EXPECT_TRUE(first.outcome().value());
  EXPECT_TRUE(second.outcome().value());
  EXPECT_EQ(server.receivedCount(kTokenPath), 1u);
  EXPECT_EQ(configPushes, 1) << "the engine got the new configuration once";
  // "T2" comes from the held reply and differs from the default "MODEL-TOKEN", so this proves
  // which answer was stored.
  EXPECT_EQ(backend.services->preferences().getString(QStringLiteral("sorvell_auth_token")), QStringLiteral("T2"));

  // The gate is open by now, so this request is answered without being held.
  EXPECT_TRUE(runTask(refresh()).value());
  EXPECT_EQ(server.receivedCount(kTokenPath), 2u) << "a call after the refresh ended starts another";
}

// The login is complete, so the request does go out; the reply's code 40100 is what makes it fail,
// and the configuration push is not reached.
TEST_F(ChatAuthRefresherTest, ARefusedRefreshAnswersFalse) {
  logIn(R"({"data":{"uid":9}})");
  server.setReply(kTokenPath, answer(R"({"code":40100,"msg":"login expired"})"));
  auto refresh = refresher();
  EXPECT_FALSE(runTask(refresh()).value());
  EXPECT_EQ(configPushes, 0);
}

}  // namespace
}  // namespace dorvane
