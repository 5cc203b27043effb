// The address rules every download follows, and the receiving of an answer written piece by piece by a server in
// the test: the progress it must make and its size cap (redirects and the store's own limits are tested against the
// stand-in backend with the store's downloads).
#include "common/download_client.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "testing/hand_fed_http_server.h"
#include "testing/task_runner.h"
#include "testing/download_folders.h"
#include "testing/temporary_home.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::HandFedHttpServer;

TEST(DownloadAddressTest, HttpsOrHttpToThisMachine) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"https://cdn.example.com/a.zip", true},
      {"HTTPS://cdn.example.com/a.zip", true},
      {"http://localhost:8080/a.zip", true},
      {"http://127.0.0.2/a.zip", true},
      {"http://[::1]:9/a.zip", true},
      {"http://192.168.1.5/a.zip", false},
      {"http://localhost.example.com/a", false},
      {"ftp://localhost/a.zip", false},
      {"file:///etc/passwd", false},
      {"https:///no-host", false},
      {"cdn.example.com/a.zip", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isAllowedDownloadAddress(QUrl(QString::fromUtf8(c.address))), c.allowed) << c.address;
  }
}

TEST(DownloadAddressTest, RedirectsNeverLeaveHttpsForHttp) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  const Case cases[] = {
      {"https://a.example/x", "https://b.example/y", true}, {"http://localhost/x", "https://b.example/y", true},
      {"http://localhost/x", "http://127.0.0.1/y", true},   {"https://a.example/x", "http://localhost/y", false},
      {"https://a.example/x", "http://b.example/y", false}, {"http://localhost/x", "http://b.example/y", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isAllowedDownloadRedirect(QUrl(QString::fromUtf8(c.from)), QUrl(QString::fromUtf8(c.to))), c.allowed)
        << c.from << " -> " << c.to;
  }
}

TEST(DownloadAddressTest, TheDefaultLimits) {
  const DownloadLimits limits;
  EXPECT_EQ(limits.connect, std::chrono::seconds(30));
  EXPECT_EQ(limits.receive, std::chrono::seconds(120));
  EXPECT_EQ(limits.maxRedirects, 5);
}

template <typename T>
std::optional<DownloadClientError::Kind> failureKind(const testing::TaskOutcome<T>& outcome) {
  try {
    if (outcome.error) std::rethrow_exception(outcome.error);
  } catch (const DownloadClientError& error) {
    return error.kind();
  } catch (...) {
  }
  return std::nullopt;
}

// A server that sends `piece` with its headers and then every 100 s, of a body it declares 1 MiB long.
struct TrickleCase {
  const char* name;
  qint64 progressBytes;  // the client's progress size
  QByteArray piece;
  bool progress;  // each piece starts the receive window again
  std::chrono::milliseconds failsAt;
};

TEST(DownloadTransferTest, OnlyRealProgressKeepsAnAnswerAlive) {
  const TrickleCase cases[] = {
      {"a byte every 100 s is no progress", kDownloadProgressBytes, "x", false, 120s},
      {"64 KiB every 100 s is", kDownloadProgressBytes, QByteArray(64 * 1024, 'x'), true, 420s},
      // The backend's own API calls count every piece.
      {"every piece counts", 0, "x", true, 420s},
  };
  for (const TrickleCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::VirtualClock clock;
    HandFedHttpServer server;
    DownloadLimits limits;
    limits.progressBytes = c.progressBytes;
    DownloadClient client(clock, limits);
    testing::RunningTask<QByteArray> download(client.get(server.url()));
    ASSERT_TRUE(server.waitForRequest());
    // The request has gone out once the receive window is the timer that runs.
    ASSERT_TRUE(testing::waitUntil([&] { return clock.hasTimerDueAt(120s); }));
    server.send(HandFedHttpServer::headers("Content-Length: 1048576\r\n") + c.piece);
    std::chrono::milliseconds now{0};
    for (const std::chrono::milliseconds at : {100s, 200s, 300s}) {
      if (at >= c.failsAt) break;
      clock.advance(at - now);
      now = at;
      testing::processEvents();
      ASSERT_FALSE(download.finished()) << "at " << now.count() << " ms";
      server.send(c.piece);
      if (c.progress) {
        ASSERT_TRUE(testing::waitUntil([&] { return clock.hasTimerDueAt(now + 120s); }));
      }
    }
    clock.advance(c.failsAt - 1ms - now);
    testing::processEvents();
    EXPECT_FALSE(download.finished()) << "just before 120 s without progress";
    clock.advance(1ms);
    const auto& outcome = download.wait();
    ASSERT_TRUE(outcome.failed());
    EXPECT_EQ(failureKind(outcome), DownloadClientError::Kind::receiveTimeout) << outcome.errorText();
  }
}

QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The body of the answer at `url`, held in memory or read back from the file it went to.
QCoro::Task<QByteArray> download(DownloadClient& client, QUrl url, bool toFile) {
  if (!toFile) co_return co_await client.get(url);
  const DownloadedFile file = co_await client.getToFile(url);
  co_return contentOf(file.path());
}

// The body in memory and in a file (where nothing is left of a failed download) keep to one cap.
TEST(DownloadTransferTest, AnAnswerBeyondTheCapEndsAsSoonAsItShows) {
  struct Case {
    const char* name;
    QByteArray headerLines;
    QByteArray body;
  };
  const Case cases[] = {
      {"declared longer", "Content-Length: 1048577\r\n", ""},
      {"longer without a length", "Connection: close\r\n", QByteArray(2 * 1024 * 1024, 'x')},
  };
  QTemporaryDir temporary;
  testing::TemporaryVariable tmpdir("TMPDIR", temporary.path());
  for (const bool toFile : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (toFile ? ", to a file" : ", in memory"));
      testing::VirtualClock clock;
      HandFedHttpServer server;
      DownloadLimits limits;
      limits.maxBytes = 1024 * 1024;
      DownloadClient client(clock, limits);
      testing::RunningTask<QByteArray> running(download(client, server.url(), toFile));
      ASSERT_TRUE(server.waitForRequest());
      server.send(HandFedHttpServer::headers(c.headerLines) + c.body);
      const auto& outcome = running.wait();
      ASSERT_TRUE(outcome.failed());
      EXPECT_EQ(failureKind(outcome), DownloadClientError::Kind::tooLarge) << outcome.errorText();
      EXPECT_EQ(outcome.errorText(), "下载失败：内容超过 1 MB 的上限（too large）");
      EXPECT_EQ(testing::downloadFoldersIn(temporary.path()), QStringList());
    }

    // Right at the cap it is a body like any other.
    testing::VirtualClock clock;
    HandFedHttpServer server;
    DownloadLimits limits;
    limits.maxBytes = 8 * 1024 * 1024;
    DownloadClient client(clock, limits);
    testing::RunningTask<QByteArray> running(download(client, server.url(), toFile));
    ASSERT_TRUE(server.waitForRequest());
    const QByteArray body(5 * 1024 * 1024, 'y');
    server.send(HandFedHttpServer::headers("Content-Length: 5242880\r\n") + body);
    EXPECT_EQ(running.wait().value(), body);
  }
  EXPECT_EQ(testing::downloadFoldersIn(temporary.path()), QStringList()) << "a file goes with its last copy";
}

}  // namespace
}  // namespace dorvane
