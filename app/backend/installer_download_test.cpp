#include "backend/installer_download.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "backend/update_progress_text.h"
#include "testing/scripted_backend.h"
#include "testing/recording_app_log.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::runTask;

std::string sha256Of(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// Keeps only the nine permission bits. If stat fails, the zeroed struct gives mode 0, which
// matches neither of the expected modes.
mode_t modeOf(const QString& path) {
  struct stat info {};
  ::stat(QFile::encodeName(path).constData(), &info);
  return info.st_mode & 0777;
}

// The download finds its temporary folder through QDir::tempPath(), which reads TMPDIR on Unix, so
// SetUp must change the variable before a test starts a download.
class InstallerDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    payload.assign(100000, 'x');
    // Breaks up the uniform payload with letters at every seventh byte: index 0 gets 'a', 7 gets
    // 'h', 28 gets 'c' (28 % 26 = 2).
    for (size_t i = 0; i < payload.size(); i += 7) payload[i] = static_cast<char>('a' + i % 26);
    using Reply = testing::ScriptedBackend::Reply;
    server.setReply("/downloads/dorvane-1.3.0.deb", Reply{.body = payload, .contentType = "application/octet-stream"});
    // The same bytes sent chunked, hence without a Content-Length, for the case where no fraction
    // can be computed.
    server.setReply("/chunked/dorvane-1.3.0.deb",
                    Reply{.body = payload, .contentType = "application/octet-stream", .chunked = true});
    server.setReply("/missing.deb", Reply{.status = 404, .body = "no such file", .contentType = "text/plain"});
    // Leads from the loopback server to plain http on another host, a target the redirect handler
    // must refuse.
    server.setReply("/redirect-away",
                    Reply{.status = 302, .body = "", .contentType = "text/plain",
                          .headers = {{"Location", "http://example.com/dorvane-1.3.0.deb"}}});
    server.setReply("/redirect-here", Reply{.status = 302, .body = "", .contentType = "text/plain",
                                            .headers = {{"Location", "/downloads/dorvane-1.3.0.deb"}}});
  }
  void TearDown() override { qputenv("TMPDIR", previousTmp); }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server.port()) + path; }
  size_t requests() const { return server.receivedCount(); }

  struct Outcome {
    std::optional<QString> path;
    std::vector<double> progress;
    QStringList statuses;
  };

  // Without a digest the payload's true one is used, so a test passes its own only to provoke a
  // refusal or a mismatch. The callbacks write into the local outcome by reference, which holds
  // because runTask yields the result before this returns.
  Outcome download(const std::string& address, std::optional<std::string> digest = std::nullopt) {
    Outcome outcome;
    InstallerDownloadRequest request{QString::fromStdString(address),
                                     QString::fromStdString(digest.value_or(sha256Of(payload))),
                                     [&outcome](double fraction) { outcome.progress.push_back(fraction); },
                                     [&outcome](QString status) { outcome.statuses.append(status); }};
    outcome.path = runTask(downloadInstallerFile(network, log, std::move(request))).value();
    return outcome;
  }

  // What is left in the temporary folder.
  QStringList leftovers() const {
    // Hidden entries are listed too, so a dot file left behind would also be noticed.
    return QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  QTemporaryDir tmp;
  QByteArray previousTmp;
  std::string payload;
  testing::ScriptedBackend server;
  // After the server: its connections close before the server stops.
  QNetworkAccessManager network;
  // Keeps the logged lines with their level in front, as in "INFO ..." or "ERROR ...", which is
  // how the tests search for them.
  testing::RecordingAppLog log;
};

// Follows one successful download through everything it promises: place, permissions, content,
// statuses, progress and log.
TEST_F(InstallerDownloadTest, KnownLengthReportsProgressAndKeepsAVerifiedPrivateFile) {
  const Outcome outcome = download(url("/downloads/dorvane-1.3.0.deb"));
  ASSERT_TRUE(outcome.path) << log.lines.join(u'\n').toStdString();
  const QFileInfo file(*outcome.path);
  EXPECT_EQ(file.fileName(), u"dorvane-1.3.0.deb");
  // Dropping the last section of the folder's path removes the private folder's own name, and what
  // remains must be the fixture's temporary folder.
  EXPECT_EQ(file.absolutePath().section(u'/', 0, -2), QDir(tmp.path()).absolutePath());
  EXPECT_EQ(modeOf(file.absolutePath()), 0700u);
  EXPECT_EQ(modeOf(*outcome.path), 0600u);
  QFile written(*outcome.path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll().toStdString(), payload);

  EXPECT_EQ(outcome.statuses, (QStringList{QStringLiteral("正在下载更新..."), QStringLiteral("下载完成")}));
  ASSERT_FALSE(outcome.progress.empty());
  // The last report must cover the full length, 100000 of 100000 bytes. How many reports come
  // before it depends on how the data arrives, so only their order is checked.
  EXPECT_DOUBLE_EQ(outcome.progress.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
  EXPECT_TRUE(log.contains(QStringLiteral("INFO 更新包下载完成: ") + *outcome.path));
}

// Qt still emits downloadProgress for a chunked answer; the handler has to drop those reports,
// including the final one where received equals total.
TEST_F(InstallerDownloadTest, UnknownLengthGivesNoProgressButTheStatuses) {
  const Outcome outcome = download(url("/chunked/dorvane-1.3.0.deb"));
  ASSERT_TRUE(outcome.path);
  EXPECT_TRUE(outcome.progress.empty());
  EXPECT_EQ(outcome.statuses, (QStringList{QStringLiteral("正在下载更新..."), QStringLiteral("下载完成")}));
}

// The transfer itself succeeds here, as the single request shows, so it is the digest comparison
// that must delete the file and hold back the closing status.
TEST_F(InstallerDownloadTest, DigestMismatchLeavesNothing) {
  const Outcome outcome = download(url("/downloads/dorvane-1.3.0.deb"), sha256Of("something else"));
  EXPECT_FALSE(outcome.path);
  EXPECT_EQ(requests(), 1u);
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
  EXPECT_EQ(log.startingWith(QStringLiteral("ERROR 更新包校验失败: SHA-256 不一致")).size(), 1);
  EXPECT_FALSE(outcome.statuses.contains(QStringLiteral("下载完成")));
}

// The computed digest is in lower case, so an upper-case one passes only if both the format check
// and the comparison ignore case.
TEST_F(InstallerDownloadTest, DigestIsComparedWithoutRegardToCase) {
  EXPECT_TRUE(download(url("/downloads/dorvane-1.3.0.deb"), QString::fromStdString(sha256Of(payload)).toUpper().toStdString()).path);
}

TEST_F(InstallerDownloadTest, MissingOrMalformedDigestRefusesBeforeSending) {
  // An empty digest, one that is too short, and one of the right length whose letters are not
  // hexadecimal.
  for (const std::string& digest : {std::string(), std::string("abc"), std::string(64, 'g')}) {
    EXPECT_FALSE(download(url("/downloads/dorvane-1.3.0.deb"), digest).path) << digest;
  }
  EXPECT_EQ(requests(), 0u);
  EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(InstallerDownloadTest, RefusedAddressesSendNothing) {
  // In turn: plain http to another host, a wrong scheme on loopback, a local file, text that is no
  // URL, https without a host, and a host name that merely begins with a loopback address.
  for (const char* address : {"http://example.com/setup.deb", "ftp://127.0.0.1/setup.deb", "file:///etc/passwd",
                              "not an address", "https:///setup.deb", "http://127.0.0.1.example.com/setup.deb"}) {
    EXPECT_FALSE(download(address).path) << address;
  }
  EXPECT_EQ(requests(), 0u);
  EXPECT_TRUE(leftovers().isEmpty());
}

// Covers an HTTP error and a refused redirect. The leftovers are counted before the last download,
// because that one succeeds and keeps its file.
TEST_F(InstallerDownloadTest, FailedTransfersLeaveNothing) {
  EXPECT_FALSE(download(url("/missing.deb")).path);
  EXPECT_FALSE(download(url("/redirect-away")).path);
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
  EXPECT_TRUE(download(url("/redirect-here")).path);
}

TEST(InstallerAddressTest, HttpsOrLoopbackHttp) {
  EXPECT_TRUE(isAllowedDownloadAddress(QUrl(QStringLiteral("https://cdn.example.com/a.deb"))));
  EXPECT_TRUE(isAllowedDownloadAddress(QUrl(QStringLiteral("http://localhost:8080/a.deb"))));
  EXPECT_TRUE(isAllowedDownloadAddress(QUrl(QStringLiteral("http://127.0.0.2/a.deb"))));
  EXPECT_TRUE(isAllowedDownloadAddress(QUrl(QStringLiteral("http://[::1]:9/a.deb"))));
  EXPECT_FALSE(isAllowedDownloadAddress(QUrl(QStringLiteral("http://192.168.1.5/a.deb"))));
  EXPECT_FALSE(isAllowedDownloadAddress(QUrl(QStringLiteral("http://localhost.example.com/a.deb"))));
}

TEST(InstallerFileNameTest, ReducesTheLastSegmentToAPlainName) {
  struct Case {
    const char* address;
    const char* name;
  };
  // The cases cover addresses without a last segment, encoded separators of both kinds, encoded
  // dots, control characters, UTF-8, blanks only, and a query with a fragment, which are not part
  // of the path.
  const Case cases[] = {
      {"https://h/downloads/setup.dmg", "setup.dmg"},
      {"https://h/", "Dorvane-Setup.exe"},
      {"https://h", "Dorvane-Setup.exe"},
      {"https://h/a/", "Dorvane-Setup.exe"},
      {"https://h/a/..%2F..%2Fevil.sh", "evil.sh"},
      {"https://h/a/..%5C..%5Cevil.exe", "evil.exe"},
      {"https://h/a/%2E%2E", "Dorvane-Setup.exe"},
      {"https://h/a/%2e", "Dorvane-Setup.exe"},
      {"https://h/a/x%00y%0A.deb", "xy.deb"},
      {"https://h/a/%E5%AE%89%E8%A3%85%E5%8C%85.deb", "安装包.deb"},
      {"https://h/a/%20%20", "Dorvane-Setup.exe"},
      {"https://h/a/setup.deb?token=1#frag", "setup.deb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(installerFileName(QUrl(QString::fromUtf8(c.address))), QString::fromUtf8(c.name)) << c.address;
  }
  // 300 bytes exceed the limit of 200, so the default name is used instead of a shortened one.
  EXPECT_EQ(installerFileName(QUrl(QStringLiteral("https://h/") + QString(300, u'a'))), u"Dorvane-Setup.exe");
}

TEST(UpdateProgressTextTest, OneDecimal) {
  EXPECT_EQ(updateProgressText(0), u"0.0%");
  EXPECT_EQ(updateProgressText(0.425), u"42.5%");
  // 99.999 rounds up at one decimal, so the text can show 100.0% slightly before the end.
  EXPECT_EQ(updateProgressText(0.99999), u"100.0%");
  EXPECT_EQ(updateProgressText(1), u"100.0%");
}

}  // namespace
}  // namespace dorvane
