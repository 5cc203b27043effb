// The backend client's receiving of an answer written piece by piece by a server in the test: every piece keeps an
// ordinary call alive, while a call that sets a progress size and a size cap (the role files' storage proxy) ends
// on a trickle or on too large an answer; calls still waiting end when the client ends its exchanges.
#include "backend/http_client.h"

#include <gtest/gtest.h>

#include "testing/hand_fed_http_server.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::HandFedHttpServer;

std::optional<HttpCallError::Kind> failureKind(const testing::TaskOutcome<HttpIncoming>& outcome) {
  try {
    if (outcome.error) std::rethrow_exception(outcome.error);
  } catch (const HttpCallError& error) {
    return error.kind();
  } catch (...) {
  }
  return std::nullopt;
}

HttpOutgoing getOf(const QUrl& url) {
  HttpOutgoing outgoing;
  outgoing.method = QStringLiteral("GET");
  outgoing.url = url;
  return outgoing;
}

TEST(HttpClientTest, AByteNowAndThenKeepsACallAliveOnlyWithoutAProgressSize) {
  const struct {
    const char* name;
    qint64 progressBytes;
    bool alive;  // still running 20 s after the last byte, 60 s after the request
  } cases[] = {
      {"every piece counts", 0, true},
      {"64 KiB make progress", 64 * 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::VirtualClock clock;
    HandFedHttpServer server;
    HttpClient client(clock, HttpLimits{.receive = 20s, .progressBytes = c.progressBytes});
    testing::RunningTask<HttpIncoming> call(client.send(getOf(server.url()), {}));
    ASSERT_TRUE(server.waitForRequest());
    server.send(HandFedHttpServer::headers("Content-Length: 100\r\n") + "x");
    ASSERT_TRUE(testing::waitUntil([&] { return clock.hasTimerDueAt(20s); }));
    for (const std::chrono::milliseconds at : {15s, 30s, 45s}) {
      clock.advance(15s);
      testing::processEvents();
      if (!c.alive && at > 20s) break;
      ASSERT_FALSE(call.finished()) << "at " << at.count() << " ms";
      server.send("x");
      if (c.alive) {
        ASSERT_TRUE(testing::waitUntil([&] { return clock.hasTimerDueAt(at + 20s); }));
      }
    }
    if (c.alive) {
      clock.advance(19s);
      testing::processEvents();
      EXPECT_FALSE(call.finished());
      continue;
    }
    const auto& outcome = call.wait();
    ASSERT_TRUE(outcome.failed());
    EXPECT_EQ(failureKind(outcome), HttpCallError::Kind::receiveTimeout) << outcome.errorText();
  }
}

TEST(HttpClientTest, AnAnswerBeyondTheCapEnds) {
  const struct {
    const char* name;
    QByteArray headerLines;
    QByteArray body;
  } cases[] = {
      {"declared longer", "Content-Length: 1048577\r\n", ""},
      {"longer without a length", "Connection: close\r\n", QByteArray(2 * 1024 * 1024, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::VirtualClock clock;
    HandFedHttpServer server;
    HttpClient client(clock, HttpLimits{.maxBodyBytes = 1024 * 1024});
    testing::RunningTask<HttpIncoming> call(client.send(getOf(server.url()), {}));
    ASSERT_TRUE(server.waitForRequest());
    server.send(HandFedHttpServer::headers(c.headerLines) + c.body);
    const auto& outcome = call.wait();
    ASSERT_TRUE(outcome.failed());
    EXPECT_EQ(failureKind(outcome), HttpCallError::Kind::tooLarge) << outcome.errorText();
    EXPECT_NE(outcome.errorText().find("回应内容超过 1 MB 的上限"), std::string::npos) << outcome.errorText();
  }
}

// Ending the exchanges resumes their callers right there, as the client's own destruction does, and the client
// goes on sending.
TEST(HttpClientTest, EndingTheExchangesCancelsTheWaitingCallsAndKeepsTheClient) {
  testing::VirtualClock clock;
  HandFedHttpServer waiting;
  HttpClient client(clock);
  testing::RunningTask<HttpIncoming> call(client.send(getOf(waiting.url()), {}));
  ASSERT_TRUE(waiting.waitForRequest());
  client.endExchanges();
  ASSERT_TRUE(call.finished()) << "ended inside the call";
  EXPECT_EQ(failureKind(call.outcome()), HttpCallError::Kind::cancel) << call.outcome().errorText();
  EXPECT_TRUE(waiting.waitForClose());

  HandFedHttpServer next;
  testing::RunningTask<HttpIncoming> later(client.send(getOf(next.url()), {}));
  ASSERT_TRUE(next.waitForRequest());
  next.send(HandFedHttpServer::headers("Content-Length: 2\r\n") + "ok");
  const auto& outcome = later.wait();
  ASSERT_FALSE(outcome.failed()) << outcome.errorText();
  EXPECT_EQ(outcome.value().body, QByteArray("ok"));
}

}  // namespace
}  // namespace dorvane
