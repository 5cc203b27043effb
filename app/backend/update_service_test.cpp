/*
 * Tests the service against a fake backend: what it posts, which outcome it picks for each kind of
 * answer and what it logs. A test first installs the backend's answer for the latest-version call,
 * then runs a check against it. The launch tests use the real SystemUrlOpener, which runs a stub
 * script found through PATH, and the script's exit code decides the result.
 */
#include "backend/update_service.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/system_url_opener.h"

#include "testing/fake_backend.h"
#include "testing/recording_app_log.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::FakeBackend;
using testing::RecordingAppLog;
using testing::runTask;
using testing::successEnvelope;

// The fake backend knows a call by its method and path joined in one string.
const QString kLatestPath = QStringLiteral("post:/vellomir/version/latestVersion");

// A complete release record. Tests blank, erase or retype one field of it at a time, so each
// failure has a single cause. The digest is 64 characters long, the length of a SHA-256 in hex.
nlohmann::ordered_json release(const char* version, const char* url) {
  return {{"sysid", 3},     {"version", version}, {"downloadUrl", url},     {"orderSort", 1},
          {"creator", "x"}, {"createTime", "t"},  {"platform", "linux"}, {"arch", "x64"},
          {"sha256", std::string(64, 'a')}};
}

class UpdateServiceTest : public ::testing::Test {
 protected:
  // The default 1.2.3 is the running version the releases are measured against: 1.2.4 and 9.0.0
  // are newer.
  UpdateCheckResult check(const char* current = "1.2.3") {
    return runTask(service.checkForUpdate(QString::fromUtf8(current))).value();
  }
  void answer(nlohmann::ordered_json envelope) {
    // The envelope is captured by value because the handler runs later, inside check(). Calling
    // answer() again replaces the handler, which the loops below rely on.
    backend.on(kLatestPath, [envelope](const nlohmann::ordered_json&) { return envelope; });
  }

  FakeBackend backend;
  RecordingAppLog log;
  SystemUrlOpener opener;
  // Declared last because it keeps references to the three members above, which must be built
  // before it and outlive it.
  UpdateService service{backend, log, opener};
};

TEST_F(UpdateServiceTest, AsksForThisPlatformWithoutLogin) {
  answer(successEnvelope(release("1.2.4", "https://example.test/a/setup.deb")));
  const UpdateCheckResult result = check();
  ASSERT_EQ(backend.count(kLatestPath), 1);
  const auto call = backend.callsNamed(kLatestPath).front();
  // The payload must sit under "data", and ordered_json compares members in order, so platform has
  // to come before arch.
  EXPECT_EQ(call.arguments["body"], (nlohmann::ordered_json{{"data", {{"platform", "linux"}, {"arch", "x64"}}}}));
  EXPECT_EQ(call.arguments["needAuth"], false);

  const auto* available = std::get_if<UpdateAvailable>(&result);
  ASSERT_NE(available, nullptr);
  EXPECT_EQ(available->info.version, u"1.2.4");
  EXPECT_EQ(available->info.downloadUrl, u"https://example.test/a/setup.deb");
  EXPECT_EQ(available->info.sha256, QString(64, u'a'));
  EXPECT_EQ(available->currentVersion, u"1.2.3");
  EXPECT_TRUE(log.contains(QStringLiteral("INFO 检查更新: 当前版本=1.2.3, 最新版本=1.2.4")));
}

TEST_F(UpdateServiceTest, SameOrSuffixedVersionIsUpToDate) {
  // Neither a pre-release nor a build suffix makes 1.2.3 newer than itself.
  for (const char* latest : {"1.2.3", "1.2.3-rc1", "1.2.3+9"}) {
    answer(successEnvelope(release(latest, "https://example.test/setup.deb")));
    EXPECT_TRUE(std::holds_alternative<UpToDate>(check())) << latest;
  }
}

TEST_F(UpdateServiceTest, IncompleteOrMissingAnswersFail) {
  struct Case {
    nlohmann::ordered_json envelope;
    const char* message;
  };
  // 9.0.0 is well above the running 1.2.3, so a gap that went unnoticed would show up as an
  // UpdateAvailable and fail the test.
  nlohmann::ordered_json noUrl = release("9.0.0", "");
  nlohmann::ordered_json noVersion = release("9.0.0", "https://example.test/s");
  noVersion.erase("version");
  nlohmann::ordered_json nullUrl = release("9.0.0", "x");
  nullUrl["downloadUrl"] = nullptr;
  // The first two cases stop at the lookup of "data", the other three at isValid. A null
  // downloadUrl thus counts as absent, not as mistyped.
  const Case cases[] = {
      {{{"code", "10000"}}, "获取版本信息失败"},
      {{{"code", "10000"}, {"data", nullptr}}, "获取版本信息失败"},
      {successEnvelope(noUrl), "版本信息不完整"},
      {successEnvelope(noVersion), "版本信息不完整"},
      {successEnvelope(nullUrl), "版本信息不完整"},
  };
  for (const Case& c : cases) {
    answer(c.envelope);
    const UpdateCheckResult result = check();
    ASSERT_TRUE(std::holds_alternative<UpdateCheckFailed>(result)) << c.envelope.dump();
    EXPECT_EQ(std::get<UpdateCheckFailed>(result).message, QString::fromUtf8(c.message)) << c.envelope.dump();
  }
}

TEST_F(UpdateServiceTest, MistypedFieldFailsWithTheError) {
  for (const char* key : {"sysid", "orderSort", "version", "downloadUrl", "creator", "arch", "sha256"}) {
    nlohmann::ordered_json data = release("9.0.0", "https://example.test/s");
    // Each field gets the wrong type: the two numeric ones become a string, the text ones a
    // number.
    data[key] = std::string(key) == "sysid" || std::string(key) == "orderSort" ? nlohmann::ordered_json("7") : nlohmann::ordered_json(7);
    answer(successEnvelope(data));
    const UpdateCheckResult result = check();
    ASSERT_TRUE(std::holds_alternative<UpdateCheckFailed>(result)) << key;
    const QString message = std::get<UpdateCheckFailed>(result).message;
    EXPECT_TRUE(message.startsWith(u"检查更新失败: ")) << message.toStdString();
    // The text has to name the field, so that it tells which part of the answer was wrong.
    EXPECT_TRUE(message.contains(QString::fromUtf8(key))) << message.toStdString();
    EXPECT_FALSE(log.startingWith(QStringLiteral("ERROR 检查更新异常: ")).isEmpty());
  }
  // Here "data" itself is a text instead of an object and ends in the same kind of failure.
  answer(successEnvelope("a text"));
  EXPECT_TRUE(std::get<UpdateCheckFailed>(check()).message.startsWith(u"检查更新失败: "));
}

TEST_F(UpdateServiceTest, BackendAndTransportFailuresHaveTheirTexts) {
  // The backend's own text must not reach the user: a business failure has a fixed message,
  // whatever the exception says.
  backend.on(kLatestPath, [](const nlohmann::ordered_json&) -> nlohmann::ordered_json { throw testing::FakeBusinessError("维护中"); });
  EXPECT_EQ(std::get<UpdateCheckFailed>(check()).message, u"检查更新失败，请稍后重试");
  backend.on(kLatestPath, [](const nlohmann::ordered_json&) -> nlohmann::ordered_json { throw testing::FakeTransportError("timeout"); });
  EXPECT_EQ(std::get<UpdateCheckFailed>(check()).message, u"网络连接失败，请检查网络");
}

TEST_F(UpdateServiceTest, ReportsTheRunningVersionAndSwallowsFailures) {
  const QString path = QStringLiteral("post:/vellomir/clientVersion/report");
  ASSERT_FALSE(runTask(service.reportVersion(QStringLiteral("1.4.0"))).failed());
  const auto call = backend.callsNamed(path).at(0);
  EXPECT_EQ(call.arguments["body"], (nlohmann::ordered_json{{"data",
                                                     {{"platform", "linux"},
                                                      {"version", "1.4.0"},
                                                      {"clientChannel", "CLIENT_OFFICIAL"},
                                                      {"arch", "x64"}}}}));
  // The report is sent with a login, while the version check does without one.
  EXPECT_EQ(call.arguments["needAuth"], true);
  EXPECT_TRUE(log.contains(
      QStringLiteral("INFO 客户端版本上报成功: platform=linux, arch=x64, version=1.4.0, channel=CLIENT_OFFICIAL")));

  // Now the backend call raises. The task must still end normally, leaving the failure only in the
  // log.
  backend.on(path, [](const nlohmann::ordered_json&) -> nlohmann::ordered_json { throw testing::FakeTransportError("refused"); });
  EXPECT_FALSE(runTask(service.reportVersion(QStringLiteral("1.4.0"))).failed());
  EXPECT_TRUE(log.contains(QStringLiteral("WARNING 客户端版本上报失败: refused")));
}

// Puts a stub `xdg-open` first on PATH for one test; it records its arguments and exits with the given code.
class InstallerLaunchTest : public UpdateServiceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bin.isValid());
    // PATH belongs to the whole process, so the old value is kept for TearDown; otherwise later
    // tests would still look in this directory.
    previousPath = qgetenv("PATH");
    // The stub directory goes in front of the old value, so the stub is found before a real
    // xdg-open while other programs stay reachable.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + previousPath);
  }
  void TearDown() override { qputenv("PATH", previousPath); }

  void installOpener(int exitCode) {
    QFile file(bin.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The script writes one argument per line. The quoted "$@" keeps a path with spaces in one
    // piece, so a single path is recorded as that path and a newline.
    file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(argumentsFile()) + "'\nexit " +
               QByteArray::number(exitCode) + "\n");
    // Closing writes out what is still buffered, so the script is complete before it is run. The
    // execute permission is then added, without which it could not be started.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  QString argumentsFile() const { return bin.filePath(QStringLiteral("arguments")); }
  QString recordedArguments() const {
    QFile file(argumentsFile());
    // An empty text means the stub never ran, since the file is then missing.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  QTemporaryDir bin;
  QByteArray previousPath;
};

TEST_F(InstallerLaunchTest, HandsTheInstallerToTheDesktop) {
  installOpener(0);
  // The space and the Chinese characters would reveal a path that is split or wrongly encoded on
  // its way to the opener.
  const QString path = QStringLiteral("/tmp/dorvane-update-x/安装 包.deb");
  EXPECT_TRUE(runTask(service.launchInstaller(path)).value());
  EXPECT_EQ(recordedArguments(), path + u'\n');
  EXPECT_TRUE(log.contains(QStringLiteral("INFO 已启动安装程序: ") + path));
}

TEST_F(InstallerLaunchTest, FailingOpenerIsAFailure) {
  // The opener starts but exits with 3, which must give false and exactly one error line, with no
  // success line beside it.
  installOpener(3);
  EXPECT_FALSE(runTask(service.launchInstaller(QStringLiteral("/tmp/x.deb"))).value());
  EXPECT_EQ(log.startingWith(QStringLiteral("ERROR 启动安装程序失败")).size(), 1);
  EXPECT_TRUE(log.startingWith(QStringLiteral("INFO 已启动安装程序")).isEmpty());
}

TEST_F(InstallerLaunchTest, MissingOpenerIsAFailure) {
  // PATH is cut down to the still empty stub directory, so not even the system's xdg-open can be
  // found. TearDown puts the old value back.
  qputenv("PATH", QFile::encodeName(bin.path()));
  EXPECT_FALSE(runTask(service.launchInstaller(QStringLiteral("/tmp/x.deb"))).value());
  EXPECT_EQ(log.startingWith(QStringLiteral("ERROR 启动安装程序失败")).size(), 1);
}

}  // namespace
}  // namespace dorvane
