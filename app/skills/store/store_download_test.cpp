// The store's downloads through the download client against the stand-in backend (redirects and time limits) and
// a server of the test's own (the size caps, and downloads held while the store's downloads go).
#include "skills/store/store_download.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "backend/service_lifetime.h"

#include "common/download_client.h"
#include "skills/library/library_size_limits.h"
#include "skills/store/store_error.h"
#include "skills/store/store_failure_reason.h"
#include "skills/store/store_standin_test_support.h"
#include "testing/hand_fed_http_server.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/download_folders.h"
#include "testing/temporary_home.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::StoreStandin;

// The typed error behind a task's failure, as a copy made while the exception is being handled. No
// failure and a failure of another type both give nothing, which is why the tests print
// errorText() when they stop at ASSERT_TRUE.
std::optional<DownloadClientError> clientErrorOf(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const DownloadClientError& typed) {
    return typed;
  } catch (...) {
  }
  return std::nullopt;
}

class StoreDownloadTest : public ::testing::Test {
 protected:
  StoreDownloadTest() { EXPECT_EQ(standin.state().store.Seed({{"files", {{"a.md", {{"text", "# 甲"}}}}}}), ""); }

  QCoro::Task<QByteArray> download(const QString& address, StoreDownloadKind kind = StoreDownloadKind::markdown) {
    return downloads.fetch(kind, address, QStringLiteral("地址为空"), QStringLiteral("内容为空"));
  }
  // Hops /hop/1 … /hop/<count>, each redirecting to the next, the last to the file.
  QString redirectChain(int count) {
    // With a count of 2, /hop/1 leads to /hop/2 and /hop/2 to a.md, so the file is reached after
    // exactly `count` redirects.
    for (int hop = 1; hop <= count; ++hop) {
      const QString next = hop == count ? standin.fileUrl(QStringLiteral("a.md"))
                                        : standin.base() + QStringLiteral("/hop/%1").arg(hop + 1);
      standin.answerPath("/hop/" + std::to_string(hop), StoreStandin::answer(302, std::nullopt, next.toStdString()));
    }
    return standin.base() + QStringLiteral("/hop/1");
  }

  // Declared before the downloads and so destroyed after them: the downloads keep a reference to
  // this object's clock.
  StoreStandin standin;
  StoreDownloads downloads{standin.clock()};
};

TEST_F(StoreDownloadTest, FollowsUpToFiveRedirects) {
  const auto followed = runTask(download(redirectChain(5)));
  ASSERT_FALSE(followed.failed()) << followed.errorText();
  EXPECT_EQ(followed.value(), QByteArray("# 甲"));

  // The longer chain answers /hop/1 to /hop/5 anew: /hop/5 now leads to /hop/6 instead of the
  // file, so the sixth redirect is the one too many.
  const auto tooMany = runTask(download(redirectChain(6)));
  const std::optional<DownloadClientError> error = clientErrorOf(tooMany.error);
  ASSERT_TRUE(error) << tooMany.errorText();
  EXPECT_EQ(error->kind(), DownloadClientError::Kind::tooManyRedirects);
  // The one request is the first chain's; the second has to stop before it reaches the file.
  EXPECT_EQ(standin.received("/store/files/a.md"), 1u);
}

// A plain http address on another host is refused although the download began at an accepted
// address: the rule holds for a redirect's target too.
TEST_F(StoreDownloadTest, ARedirectMustKeepToTheAddressRule) {
  standin.answerPath("/away", StoreStandin::answer(307, std::nullopt, "http://downloads.example.com/a.md"));
  const auto away = runTask(download(standin.base() + QStringLiteral("/away")));
  const std::optional<DownloadClientError> error = clientErrorOf(away.error);
  ASSERT_TRUE(error) << away.errorText();
  EXPECT_EQ(error->kind(), DownloadClientError::Kind::refusedAddress);
  EXPECT_TRUE(error->message().contains(u"http://downloads.example.com/a.md")) << away.errorText();
}

TEST_F(StoreDownloadTest, ThirtySecondsToConnect) {
  // No event has been handled yet when the clock moves: the request has not gone out.
  testing::RunningTask<QByteArray> running(download(standin.fileUrl(QStringLiteral("a.md"))));
  // One millisecond short of the limit; the next step makes it exactly 30,000 ms, which is enough
  // to end the download.
  standin.clock().advance(29999ms);
  EXPECT_FALSE(running.finished());
  standin.clock().advance(1ms);
  const auto& outcome = running.wait();
  const std::optional<DownloadClientError> error = clientErrorOf(outcome.error);
  ASSERT_TRUE(error) << outcome.errorText();
  EXPECT_EQ(error->kind(), DownloadClientError::Kind::connectTimeout);
  // storeFailureReason looks at the text alone, so this also holds the client's message to
  // containing "timeout" or "timed out".
  EXPECT_EQ(storeFailureReason(outcome.error), QStringLiteral("超时"));
}

TEST_F(StoreDownloadTest, TwoMinutesOfSilenceWhileTheAnswerIsAwaited) {
  standin.answerPath("/store/files/a.md", StoreStandin::slowAnswer(20000));
  testing::RunningTask<QByteArray> running(download(standin.fileUrl(QStringLiteral("a.md"))));
  ASSERT_TRUE(testing::waitUntil([&] { return standin.received("/store/files/a.md") == 1; }));
  // The client has seen its request go out once its receive limit is the timer that runs.
  const auto receiveLimitRuns = [this] { return standin.clock().hasTimerDueAt(standin.clock().steadyTime() + 120s); };
  // Advancing before this point would count against the 30 s connect limit, and the 119 s step
  // would end the download with connectTimeout.
  ASSERT_TRUE(testing::waitUntil(receiveLimitRuns));
  standin.clock().advance(119s);
  // Lets a limit that fired too early show itself before finished() is asked: 119 s must pass
  // quietly, and the 120th second ends the wait.
  testing::processEvents();
  EXPECT_FALSE(running.finished());
  standin.clock().advance(1s);
  const auto& outcome = running.wait();
  const std::optional<DownloadClientError> error = clientErrorOf(outcome.error);
  ASSERT_TRUE(error) << outcome.errorText();
  EXPECT_EQ(error->kind(), DownloadClientError::Kind::receiveTimeout);
  EXPECT_EQ(storeFailureReason(outcome.error), QStringLiteral("超时"));
}

TEST_F(StoreDownloadTest, EachKindHasItsOwnSizeCap) {
  // One byte beyond what a SKILL.md text may be, and well within a package's cap.
  const QByteArray body(4 * 1024 * 1024 + 1, 'x');
  for (const StoreDownloadKind kind :
       {StoreDownloadKind::markdown, StoreDownloadKind::skillPackage, StoreDownloadKind::pluginPackage}) {
    SCOPED_TRACE(static_cast<int>(kind));
    testing::HandFedHttpServer server;
    // The local variable hides the fixture's method of the same name, even in its own initialiser,
    // hence `this->`.
    testing::RunningTask<QByteArray> download(this->download(server.url().toString(), kind));
    ASSERT_TRUE(server.waitForRequest());
    // The length is the body's size written out, 4 * 1024 * 1024 + 1 = 4194305; the two have to
    // change together.
    server.send(testing::HandFedHttpServer::headers("Content-Length: 4194305\r\n") + body);
    const auto& outcome = download.wait();
    if (kind != StoreDownloadKind::markdown) {
      EXPECT_EQ(outcome.value(), body);
      continue;
    }
    const std::optional<DownloadClientError> error = clientErrorOf(outcome.error);
    ASSERT_TRUE(error) << outcome.errorText();
    EXPECT_EQ(error->kind(), DownloadClientError::Kind::tooLarge);
    EXPECT_EQ(error->message(), QStringLiteral("下载失败：内容超过 4 MB 的上限（too large）"));
  }
}

// A skill package's record declares its size: the download stops a little beyond it instead of running on to the
// kind's cap, whether the answer declares its length or not.
TEST_F(StoreDownloadTest, ADeclaredSizeBoundsTheDownload) {
  constexpr qint64 declared = 1000;
  // 1000 + 65536 = 66536 bytes.
  const qint64 bound = declared + kDeclaredSizeMargin;
  struct Case {
    const char* name;
    qint64 bodyBytes;
    bool lengthHeader;
    bool arrives;
  };
  // The bound itself is still allowed: 66536 bytes arrive and 66537 do not. The last body, 2097152
  // bytes, would fit the kind's cap (EachKindHasItsOwnSizeCap passes a larger one), so only the
  // declared size can end it.
  const Case cases[] = {
      {"the declared size", declared, true, true},
      {"a little beyond it, left to the size check", bound, true, true},
      {"one byte past the bound, declared by the answer", bound + 1, true, false},
      {"two megabytes without a length", 2 * 1024 * 1024, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::HandFedHttpServer server;
    testing::RunningTask<QByteArray> running(downloads.fetch(StoreDownloadKind::skillPackage, server.url().toString(),
                                                             QStringLiteral("地址为空"), QStringLiteral("内容为空"),
                                                             declared));
    ASSERT_TRUE(server.waitForRequest());
    const QByteArray body(c.bodyBytes, 'z');
    // Without a Content-Length the body runs until the connection closes, so the client can find
    // the excess only by counting what arrives.
    const QByteArray length = c.lengthHeader ? "Content-Length: " + QByteArray::number(c.bodyBytes) + "\r\n"
                                             : QByteArray("Connection: close\r\n");
    server.send(testing::HandFedHttpServer::headers(length) + body);
    const auto& outcome = running.wait();
    if (c.arrives) {
      EXPECT_EQ(outcome.value(), body);
      continue;
    }
    const std::optional<DownloadClientError> error = clientErrorOf(outcome.error);
    ASSERT_TRUE(error) << outcome.errorText();
    EXPECT_EQ(error->kind(), DownloadClientError::Kind::tooLarge);
  }

  // The kind's cap stays the most any download brings, and a size below zero leaves only the margin.
  EXPECT_EQ(storeDownloadCap(StoreDownloadKind::skillPackage), kSkillPackageMaxBytes);
  EXPECT_EQ(storeDownloadCap(StoreDownloadKind::skillPackage, kSkillPackageMaxBytes * 2), kSkillPackageMaxBytes);
  // -5 is taken as 0 and gives 65536, not 65531.
  EXPECT_EQ(storeDownloadCap(StoreDownloadKind::skillPackage, -5), kDeclaredSizeMargin);
}

TEST_F(StoreDownloadTest, ARefusedConnectionIsANetworkFailure) {
  // Port 1 of the local host is expected to have no listener, so the connection is turned down
  // without the clock having to move.
  const auto refused = runTask(download(QStringLiteral("http://127.0.0.1:1/a.md")));
  const std::optional<DownloadClientError> error = clientErrorOf(refused.error);
  ASSERT_TRUE(error) << refused.errorText();
  EXPECT_EQ(error->kind(), DownloadClientError::Kind::connection);
  EXPECT_EQ(storeFailureReason(refused.error), QStringLiteral("网络异常"));
}

// The store's downloads go with the logged-in screen: the downloads still running end with them, their callers get
// ServicesGoingError, and nothing of a package's file is left.
TEST(StoreDownloadsGoingTest, DownloadsStillRunningEndWithThem) {
  QTemporaryDir temporary;
  // Qt takes its temporary folder from TMPDIR on Unix systems, so the package's file lands where
  // the last check looks. It has to be set before the download starts.
  testing::TemporaryVariable tmpdir("TMPDIR", temporary.path());
  StoreStandin standin;
  auto downloads = std::make_unique<StoreDownloads>(standin.clock());
  testing::HandFedHttpServer bodyServer;
  testing::HandFedHttpServer fileServer;
  testing::RunningTask<QByteArray> body(downloads->fetch(StoreDownloadKind::markdown, bodyServer.url().toString(),
                                                         QStringLiteral("地址为空"), QStringLiteral("内容为空")));
  testing::RunningTask<DownloadedFile> file(downloads->fetchFile(StoreDownloadKind::pluginPackage,
                                                                 fileServer.url().toString(),
                                                                 QStringLiteral("地址为空"), QStringLiteral("内容为空")));
  ASSERT_TRUE(bodyServer.waitForRequest());
  ASSERT_TRUE(fileServer.waitForRequest());
  // Two stages are covered: this download has 1000 of its 1000000 bytes when the teardown comes,
  // the other has had no answer at all.
  fileServer.send(testing::HandFedHttpServer::headers("Content-Length: 1000000\r\n") + QByteArray(1000, 'z'));

  downloads.reset();
  // The tasks outlive the downloads and are waited for only now, so each has to end with an error
  // instead of hanging.
  for (const std::exception_ptr& error : {body.wait().error, file.wait().error}) {
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), ServicesGoingError);
  }
  // The servers must see their connections close: the requests themselves end, not just the tasks
  // awaiting them.
  EXPECT_TRUE(bodyServer.waitForClose());
  EXPECT_TRUE(fileServer.waitForClose());
  // The half-written package file must be gone together with its folder.
  EXPECT_EQ(testing::downloadFoldersIn(temporary.path()), QStringList());
}

}  // namespace
}  // namespace dorvane
