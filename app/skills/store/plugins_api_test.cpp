// The plugin store's requests and downloads against the stand-in backend, and a package download against a server of
// the test's own that hands its body over piece by piece.
#include "skills/store/plugins_api.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "backend/request_exception.h"
#include "skills/store/store_download.h"
#include "skills/store/store_standin_test_support.h"
#include "testing/hand_fed_http_server.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/download_folders.h"
#include "testing/temporary_home.h"

namespace dorvane {
namespace {

using testing::runTask;
using testing::StoreStandin;

// Reads a whole file for comparison; the marker keeps a file that cannot be opened apart from an
// empty one.
QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The order of the members matters. TMPDIR points into the test's own folder before the downloads
// are made, so their files land where the helpers look. Destruction runs backwards, so the api and
// the downloads go before the variable and the folder do.
class PluginsApiTest : public ::testing::Test {
 protected:
  // The downloads' files below the system's temporary folder (the test's own), with their sizes.
  QMap<QString, qint64> downloadFiles() const {
    QMap<QString, qint64> files;
    for (const QString& folder : testing::downloadFoldersIn(temporary.path())) {
      // Hidden files are counted too, so a download under a dot name is not missed.
      for (const QFileInfo& file : QDir(temporary.filePath(folder)).entryInfoList(QDir::Files | QDir::Hidden)) {
        files.insert(file.filePath(), file.size());
      }
    }
    return files;
  }
  // Looks for the folders and not for files, so an empty folder left behind counts as a leftover.
  bool noDownloadsLeft() const { return testing::downloadFoldersIn(temporary.path()).isEmpty(); }

  QTemporaryDir temporary;
  testing::TemporaryVariable tmpdir{"TMPDIR", temporary.path()};
  StoreStandin standin;
  StoreDownloads downloads{standin.clock()};
  PluginsApi api{standin.request(), downloads};

  const QString listPath = QString::fromLatin1(PluginsApi::kListPath);
  const QString detailPath = QString::fromLatin1(PluginsApi::kDetailPath);
  const QString skillPath = QString::fromLatin1(PluginsApi::kSkillDetailPath);

  // After this call the list answers with the given plugins in place of the samples.
  void seedPlugins(const char* plugins) {
    EXPECT_EQ(standin.state().store.Seed({{"plugins", nlohmann::json::parse(plugins)}}), "");
  }
  QStringList pluginKeysOf(const QList<StorePluginItem>& plugins) {
    QStringList keys;
    for (const StorePluginItem& plugin : plugins) keys << plugin.key;
    return keys;
  }
};

// Goes through the sample list, then the spellings of the deleted mark, then replies that hold no
// usable list.
TEST_F(PluginsApiTest, TheListSendsThePlatformAndLeavesOutDeletedPlugins) {
  const auto samples = runTask(api.fetchStorePlugins());
  ASSERT_FALSE(samples.failed()) << samples.errorText();
  EXPECT_EQ(pluginKeysOf(samples.value()),
            (QStringList{QStringLiteral("contract-kit"), QStringLiteral("evidence-helper")}));
  EXPECT_EQ(samples.value()[0].name, QStringLiteral("合同工具箱"));
  EXPECT_EQ(samples.value()[0].packageUrl, standin.fileUrl(QStringLiteral("contract-kit.zip")));
  // The dump covers all bodies sent to this path, so it also shows that one request was made and
  // carried nothing but the platform.
  EXPECT_EQ(standin.requestBodies(listPath).dump(), R"([{"platform":"linux"}])");

  // "Y", " true " and 1 count as deleted, so case and surrounding spaces do not matter. "n",
  // false, 0 and a missing mark do not. The entry with just a name has no key and is dropped
  // because it does not parse.
  seedPlugins(R"([{"id":"y","isDeleted":"Y"},{"id":"t","isDeleted":" true "},{"id":"one","isDeleted":1},
                  {"id":"n","isDeleted":"n"},{"id":"f","isDeleted":false},{"id":"zero","isDeleted":0},
                  {"name":"no key"},{"id":"absent"}])");
  EXPECT_EQ(pluginKeysOf(runTask(api.fetchStorePlugins()).value()),
            (QStringList{QStringLiteral("n"), QStringLiteral("f"), QStringLiteral("zero"), QStringLiteral("absent")}));

  // The reply is a success whose data is an object instead of a list, which gives an empty list
  // and no error.
  standin.overrideAnswer(listPath, {{"code", "10000"}, {"data", {{"id", "k"}}}}, 200, 1);
  EXPECT_TRUE(runTask(api.fetchStorePlugins()).value().isEmpty());
  // A failure code is an error with the backend's message, so a caller can tell a store that is
  // unavailable from one that has no plugins.
  standin.overrideAnswer(listPath, {{"code", "50006"}, {"message", "暂不可用"}}, 200, 1);
  EXPECT_EQ(runTask(api.fetchStorePlugins()).errorText(), "暂不可用");
}

TEST_F(PluginsApiTest, TheDetailOfAPlugin) {
  // The spaces around the key must be gone from the request body, which is compared further down.
  const auto found = runTask(api.fetchPluginDetail(QStringLiteral(" contract-kit ")));
  ASSERT_FALSE(found.failed()) << found.errorText();
  ASSERT_TRUE(found.value());
  const StorePluginItem& kit = *found.value();
  EXPECT_EQ(kit.description, QStringLiteral("合同工具箱提供条款审查、版本比对和风险提示，适合处理各类商事合同。"));
  EXPECT_EQ(kit.capabilities, (QStringList{QStringLiteral("条款审查"), QStringLiteral("版本比对")}));
  ASSERT_EQ(kit.infoItems.size(), 4);
  EXPECT_EQ(kit.infoItems[0].value, QStringLiteral("条款审查、版本比对"));
  ASSERT_EQ(kit.skills.size(), 1);
  EXPECT_EQ(kit.skills[0].contentUrl, standin.fileUrl(QStringLiteral("contract-kit-review.md")));
  ASSERT_EQ(kit.mcpServers.size(), 1);
  EXPECT_EQ(standin.requestBodies(detailPath).dump(), R"([{"pluginKey":"contract-kit","platform":"linux"}])");

  // Data of the wrong type, and below it an object without a plugin key, both give no detail and
  // do not fail the call.
  standin.overrideAnswer(detailPath, {{"code", "10000"}, {"data", "not an object"}}, 200, 1);
  EXPECT_FALSE(runTask(api.fetchPluginDetail(QStringLiteral("contract-kit"))).value());
  standin.overrideAnswer(detailPath, {{"code", "10000"}, {"data", {{"pluginName", "无键"}}}}, 200, 1);
  EXPECT_FALSE(runTask(api.fetchPluginDetail(QStringLiteral("contract-kit"))).value());
  // A key the store does not know: the backend's failure reaches the caller.
  const auto unknown = runTask(api.fetchPluginDetail(QStringLiteral("nobody")));
  EXPECT_EQ(unknown.errorText(), "插件不存在");

  standin.clearRequests();
  // The recorded requests were cleared just before, so a count of zero shows that the blank key
  // was stopped before anything was sent.
  EXPECT_FALSE(runTask(api.fetchPluginDetail(QStringLiteral("   "))).value());
  EXPECT_EQ(standin.requests(detailPath).size(), 0u);
}

TEST_F(PluginsApiTest, TheDetailOfAPluginsSkill) {
  // The skill key has a leading space here; the body below shows it trimmed.
  const auto review = runTask(api.fetchPluginSkillDetail(QStringLiteral("contract-kit"), QStringLiteral(" review")));
  ASSERT_FALSE(review.failed()) << review.errorText();
  ASSERT_TRUE(review.value());
  EXPECT_EQ(review.value()->name, QStringLiteral("条款审查"));
  EXPECT_EQ(standin.requestBodies(skillPath).dump(),
            R"([{"pluginKey":"contract-kit","skillKey":"review","platform":"linux"}])");

  standin.clearRequests();
  // Either key alone is enough to stop the call: first a blank plugin key, then a null skill key.
  EXPECT_FALSE(runTask(api.fetchPluginSkillDetail(QStringLiteral(" "), QStringLiteral("review"))).value());
  EXPECT_FALSE(runTask(api.fetchPluginSkillDetail(QStringLiteral("contract-kit"), QString())).value());
  EXPECT_EQ(standin.requests(skillPath).size(), 0u);
  // An object without a skill key does not parse as a skill, so the answer is absent although the
  // reply was a success.
  standin.overrideAnswer(skillPath, {{"code", "10000"}, {"data", {{"summary", "no key"}}}}, 200, 1);
  EXPECT_FALSE(runTask(api.fetchPluginSkillDetail(QStringLiteral("contract-kit"), QStringLiteral("review"))).value());
}

// Checks one good download of each kind, then a table of failures, and looks after each of these
// failures whether something was left on disk.
TEST_F(PluginsApiTest, Downloads) {
  const QString package = standin.fileUrl(QStringLiteral("contract-kit.zip"));
  const QString markdown = standin.fileUrl(QStringLiteral("contract-kit-review.md"));
  {
    // The result lives in this inner block so that its last copy is gone before the folder is
    // checked below.
    const auto file = runTask(api.downloadPluginPackage(package));
    ASSERT_FALSE(file.failed()) << file.errorText();
    const QByteArray expected = QByteArray::fromStdString(standin.state().store.File("contract-kit.zip")->bytes);
    EXPECT_EQ(file.value().size(), expected.size());
    EXPECT_EQ(contentOf(file.value().path()), expected);
    // Qt's permission flags are hexadecimal digits, not octal ones: 0x0070 is the group and 0x0007
    // the others, so the mask covers everyone but the owner.
    EXPECT_EQ(QFile::permissions(file.value().path()) & 0x0077, 0) << "the package is the user's alone";
  }
  EXPECT_TRUE(noDownloadsLeft()) << "the package's file goes with its last copy";
  // The space put before the address must be trimmed, or the download would not find the file.
  const auto text = runTask(api.downloadSkillMarkdown(QStringLiteral(" ") + markdown));
  ASSERT_FALSE(text.failed()) << text.errorText();
  EXPECT_TRUE(text.value().contains(u"条款审查")) << text.value().toStdString();

  // One failing download: packageCall picks which of the two methods gets the address, and failure
  // is the exact text expected of its error.
  struct Case {
    const char* name;
    std::string overridden;  // the path answered with `answer`; "" for none
    StoreStandin::FileAnswer answer;
    bool packageCall;
    QString address;
    std::string failure;
  };
  const std::string packagePath = StoreStandin::filePath(QStringLiteral("contract-kit.zip"));
  const std::string markdownPath = StoreStandin::filePath(QStringLiteral("contract-kit-review.md"));
  // A 302 is not reported as a status failure: it has no body, so it ends as an empty package. 404
  // and 500 name their status, and the 404 does so although it carries a body.
  const Case cases[] = {
      {"package: blank address", "", {}, true, QStringLiteral("  "), "插件下载地址为空"},
      {"package: 302 without a body", packagePath, StoreStandin::answer(302), true, package, "插件包内容为空"},
      {"package: 404", packagePath, StoreStandin::answer(404, "missing"), true, package, "下载失败：HTTP 404 状态异常"},
      {"markdown: blank address", "", {}, false, QString(), "技能正文下载地址为空"},
      {"markdown: empty body", markdownPath, StoreStandin::answer(200), false, markdown, "技能正文为空"},
      {"markdown: 500", markdownPath, StoreStandin::answer(500), false, markdown, "下载失败：HTTP 500 状态异常"},
  };
  for (const Case& c : cases) {
    // Clears the answer set for the row before, so that it cannot reach this one.
    standin.state().overrides.Clear();
    if (!c.overridden.empty()) standin.answerPath(c.overridden, c.answer);
    // Just the error is kept; the rest of the outcome goes at the end of the statement, before the
    // leftover check.
    const std::exception_ptr error = c.packageCall ? runTask(api.downloadPluginPackage(c.address)).error
                                                   : runTask(api.downloadSkillMarkdown(c.address)).error;
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(testing::describe(error), c.failure) << c.name;
    EXPECT_TRUE(noDownloadsLeft()) << c.name << ": nothing is left of a failed download";
  }
}

// A package may be hundreds of megabytes: it goes to its file as it arrives, and the answer holds little at a time.
TEST_F(PluginsApiTest, APackageIsWrittenToItsFileAsItArrives) {
  constexpr qint64 kMiB = 1024 * 1024;
  // One piece is 1 MiB, so the counts of pieces below are also sizes in MiB.
  const QByteArray piece(kMiB, 'p');
  testing::HandFedHttpServer server;
  // The download has to run beside the test, because the test itself plays the server and decides
  // when the body goes on.
  testing::RunningTask<DownloadedFile> download(api.downloadPluginPackage(server.url().toString()));
  ASSERT_TRUE(server.waitForRequest());
  // The header promises 16 MiB but 12 are sent at first, so the download cannot complete until the
  // other 4 follow.
  server.send(testing::HandFedHttpServer::headers("Content-Length: " + QByteArray::number(16 * kMiB) + "\r\n"));
  for (int sent = 0; sent < 12; ++sent) server.send(piece);
  // All but what the answer and the connection may hold before a read.
  ASSERT_TRUE(testing::waitUntil([&] {
    const QMap<QString, qint64> files = downloadFiles();
    // With 12 MiB sent, 11 MiB on disk are enough, which leaves room for 1 MiB still in buffers. A
    // download that collected the body in memory would not get there.
    return files.size() == 1 && files.first() >= 11 * kMiB;
  })) << "the file holds what arrived while the download runs: " << downloadFiles().values().value(0);
  // Shows that the size above was seen during the download and not after it.
  EXPECT_FALSE(download.finished());

  for (int sent = 12; sent < 16; ++sent) server.send(piece);
  const auto& outcome = download.wait();
  ASSERT_FALSE(outcome.failed()) << outcome.errorText();
  EXPECT_EQ(outcome.value().size(), 16 * kMiB);
  // Comparing the bytes as well as the size would reveal a piece that was damaged on its way into
  // the file.
  EXPECT_EQ(contentOf(outcome.value().path()), piece.repeated(16));
}

}  // namespace
}  // namespace dorvane
