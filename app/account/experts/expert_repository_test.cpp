// The experts' role files against the stand-in backend: the direct address and the storage proxy, plain and in a
// production build, their failures and time limits, the files on disk and what is logged and recorded.
#include "account/experts/expert_repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "account/experts/expert_test_world.h"
#include "backend/body_cipher.h"
#include "backend/service_lifetime.h"
#include "testing/hand_fed_http_server.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::DetailStandin;
using testing::ExpertWorld;
using testing::RunningTask;
using testing::runTask;

// Drives the role file repository through whole downloads and checks the task's outcome, the
// requests the test backend received, the bytes on disk, and what the log and the tracker took. An
// ExpertWorld brings the backend, a home folder, a tracker and a repository together, so the
// counts of requests and exceptions start at zero with each new world. The helpers direct() and
// stored() choose the route by the address they put in the expert. runTask carries a task to its
// end, while RunningTask lets a test act during the download. Answers and stalls are set before
// the download they affect starts.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts a full http address in the expert, which takes the direct route. The default version "1"
// makes the local file role_v1.md.
Expert direct(ExpertWorld& w, const QString& id, const QString& file, const QString& version = QStringLiteral("1")) {
  return Expert{.id = id, .name = QStringLiteral("王律师"), .roleFileUrl = w.fileUrl(file), .version = version};
}

// Puts a bare storage key where an address could stand, which takes the proxy route. The default
// version is empty and is stored as "0", so the local file is role_v0.md unless a test passes a
// version.
Expert stored(const QString& id, const QString& key, const QString& version = QString()) {
  return Expert{.id = id, .name = QStringLiteral("李律师"), .roleFileUrl = key, .version = version};
}

TEST(ExpertRepositoryTest, BothRoutesDownloadOnceThenTheFileIsUsed) {
  ExpertWorld w;
  w.seed({{"files", {{"e1/role.md", {{"text", "# 角色一"}}}, {"roles/e2.md", {{"text", "# 角色二\n"}}}}}});
  const Expert first = direct(w, QStringLiteral("e1"), QStringLiteral("e1/role.md"));
  const Expert second = stored(QStringLiteral("e2"), QStringLiteral("roles/e2.md"));

  EXPECT_EQ(runTask(w.repository.ensureRoleMarkdown(first)).value(), w.roleFile("e1", "role_v1.md"));
  EXPECT_EQ(runTask(w.repository.ensureRoleMarkdown(second)).value(), w.roleFile("e2", "role_v0.md"));
  EXPECT_EQ(fileBytes(w.roleFile("e1", "role_v1.md")), QByteArray("# 角色一"));
  EXPECT_EQ(fileBytes(w.roleFile("e2", "role_v0.md")), QByteArray("# 角色二\n"));

  // The proxy is called with its own three headers and {"key", "timeStamp"}, not like the backend's paths.
  const nlohmann::json proxied = w.received(ExpertWorld::kProxyPath);
  // Two experts were downloaded but only the one with a key may reach the proxy; a second record
  // here would mean the direct address went that way too.
  ASSERT_EQ(proxied.size(), 1u);
  const nlohmann::json& record = proxied[0];
  EXPECT_EQ(record["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(record["headers"]["X-Client-Type"], "desktop");
  EXPECT_EQ(record["auth"], "valid");
  for (const char* header : {"X-Client-Version", "X-Client-Platform", "X-Client-Device-Id", "X-Client-Channel"}) {
    EXPECT_FALSE(record["headers"].contains(header)) << header;
  }
  EXPECT_EQ(record["bodyKeys"], nlohmann::json({"key", "timeStamp"}));
  EXPECT_EQ(record["body"]["key"], "roles/e2.md");
  EXPECT_FALSE(record["encrypted"].get<bool>());
  EXPECT_EQ(w.received(ExpertWorld::filePath("e1/role.md")).size(), 1u);

  // With the file on disk nothing is requested; its content is taken as it is.
  QFile::remove(w.roleFile("e2", "role_v0.md"));
  // The new content differs from what the backend serves, so getting it back from the read below
  // proves that the text came from disk.
  QFile edited(w.roleFile("e2", "role_v0.md"));
  ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
  edited.write("本地修改");
  edited.close();
  // Forgets the two downloads above, so the count of 0 after the reads covers the reads alone.
  w.standin.clearRequests();
  EXPECT_EQ(runTask(w.repository.readRoleMarkdown(first)).value(), QStringLiteral("# 角色一"));
  EXPECT_EQ(runTask(w.repository.readRoleMarkdown(second)).value(), QStringLiteral("本地修改"));
  EXPECT_EQ(w.standin.state().requests.Query(0, "")["requests"].size(), 0u);

  const QString address = w.fileUrl("e1/role.md");
  // The lengths count UTF-16 units, not bytes: "# 角色一" is 5, and the second text is 6 because of
  // its line break. The skip line shows "e2 v" with nothing after it because the log takes the
  // version as given, while the file name turns the blank into 0.
  for (const QString& line : {QStringLiteral("[Expert] 角色文件按 URL 直连下载: ") + address,
                              QStringLiteral("[Expert] 开始下载角色文件: 王律师(e1) v1 <- ") + address,
                              QStringLiteral("[Expert] 角色文件下载成功(URL)，长度: 5"),
                              QStringLiteral("[Expert] 角色文件已写入本地: ") + w.roleFile("e1", "role_v1.md") +
                                  QStringLiteral(" (5 chars)"),
                              QStringLiteral("[Expert] 角色文件按 S3 key 走后端代理下载: roles/e2.md"),
                              QStringLiteral("[Expert] 角色文件下载成功(S3代理)，长度: 6"),
                              QStringLiteral("[Expert] 角色文件已存在本地，跳过下载: e2 v -> ") +
                                  w.roleFile("e2", "role_v0.md")}) {
    EXPECT_TRUE(w.standin.backend().log.contains(line)) << line.toStdString();
  }
  EXPECT_TRUE(w.tracker.exceptions.empty());
}

TEST(ExpertRepositoryTest, ACapitalSchemeIsDirectAndABareKeyGoesThroughTheProxy) {
  ExpertWorld w;
  w.seed({{"files", {{"a/b.md", {{"text", "直连"}}}, {"https.md", {{"text", "代理"}}}}}});
  Expert capital = direct(w, QStringLiteral("c"), QStringLiteral("a/b.md"));
  capital.roleFileUrl.replace(QStringLiteral("http://"), QStringLiteral("HTTP://"));
  EXPECT_EQ(runTask(w.repository.readRoleMarkdown(capital)).value(), QStringLiteral("直连"));
  // The key begins with "https" but has no "://", so a check on the first letters alone would
  // wrongly go direct. The blanks around it must be gone when it reaches the proxy, as the next
  // check shows.
  EXPECT_EQ(runTask(w.repository.readRoleMarkdown(stored(QStringLiteral("k"), QStringLiteral("  https.md ")))).value(),
            QStringLiteral("代理"));
  EXPECT_EQ(w.received(ExpertWorld::kProxyPath)[0]["body"]["key"], "https.md");
}

TEST(ExpertRepositoryTest, ProductionSealsTheProxyBodyAndRefusesPlainHttp) {
  // The encrypted wire goes with a production environment, which the next line asserts first:
  // without it, neither the sealed body nor the refusal of plain http would be under test.
  ExpertWorld w(DetailStandin::Wire::encrypted);
  ASSERT_TRUE(w.standin.request().env().isProd());
  w.seed({{"files", {{"roles/e2.md", {{"text", "# 生产"}}}, {"e1/role.md", {{"text", "明文"}}}}}});
  EXPECT_EQ(runTask(w.repository.readRoleMarkdown(stored(QStringLiteral("e2"), QStringLiteral("roles/e2.md")))).value(),
            QStringLiteral("# 生产"));
  const nlohmann::json record = w.received(ExpertWorld::kProxyPath)[0];
  EXPECT_TRUE(record["encrypted"].get<bool>()) << "sent as {\"requestData\": …}";
  // The same two keys as in the plain build: sealing changes how the body travels, not what it
  // holds.
  EXPECT_EQ(record["bodyKeys"], nlohmann::json({"key", "timeStamp"}));

  const Expert plain = direct(w, QStringLiteral("e1"), QStringLiteral("e1/role.md"));
  const auto refused = runTask(w.repository.ensureRoleMarkdown(plain));
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(refused.errorText(), "角色文件地址不安全");
  // The file is seeded and could be served, so the empty request list shows that the address was
  // refused before anything was sent.
  EXPECT_TRUE(w.received(ExpertWorld::filePath("e1/role.md")).empty());
  EXPECT_FALSE(QFileInfo::exists(w.roleFile("e1", "role_v1.md")));
  ASSERT_EQ(w.tracker.exceptions.size(), 1u);
  const auto& exception = w.tracker.exceptions[0];
  // An ensure records its failure as a warning and a refresh as an error; the wording is picked by
  // mode in the download, so level and type change together.
  EXPECT_EQ(exception.level, QStringLiteral("警告"));
  EXPECT_EQ(exception.message, QStringLiteral("角色文件地址不安全"));
  EXPECT_EQ(exception.type, QStringLiteral("专家角色下载失败"));
  EXPECT_EQ(exception.pageName, QStringLiteral("vellomir_expert_store_entry"));
  // The download hands the tracker the caught exception itself beside its text.
  EXPECT_TRUE(exception.hasCause);
  EXPECT_TRUE(w.standin.backend().log.contains(QStringLiteral("[Expert] 角色文件下载失败: e1 <- ") + plain.roleFileUrl));
  // The chat's read passes the failure on (it sends without role text).
  EXPECT_TRUE(runTask(w.repository.readRoleMarkdown(plain)).failed());
}

TEST(ExpertRepositoryTest, FailedDownloadsLeaveNoFileAndAreRecorded) {
  struct Case {
    const char* name;
    bool proxy;
    int status;
    std::string body;
    std::string expected;  // a part of the error's text
  };
  const Case cases[] = {
      {"proxy, empty body", true, 200, "", "角色文件内容为空"},
      {"direct, empty body", false, 200, "", "角色文件内容为空"},
      {"proxy, 502", true, 502, "bad gateway", "HTTP 502"},
      {"direct, 500", false, 500, "oops", "500"},
      {"proxy, 404", true, 404, "no such key", "HTTP 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpertWorld w;
    // The file exists on the backend, so each failure comes from the answer set for the path below
    // and not from a missing file.
    w.seed({{"files", {{"r.md", {{"text", "# 角色"}}}}}});
    const Expert expert = c.proxy ? stored(QStringLiteral("e"), QStringLiteral("r.md"), QStringLiteral("3"))
                                  : direct(w, QStringLiteral("e"), QStringLiteral("r.md"), QStringLiteral("3"));
    // The answer replaces what the route would return: the proxy has one path for all keys, while
    // the direct route is addressed by the file's own path.
    w.answer(c.proxy ? ExpertWorld::kProxyPath : ExpertWorld::filePath("r.md"), c.status, c.body);
    const auto ensured = runTask(w.repository.ensureRoleMarkdown(expert));
    ASSERT_TRUE(ensured.failed());
    EXPECT_NE(ensured.errorText().find(c.expected), std::string::npos) << ensured.errorText();
    EXPECT_FALSE(QFileInfo::exists(w.roleFile("e", "role_v3.md")));
    // One failure makes one record: the download reports it and the callers above it only pass it
    // on.
    ASSERT_EQ(w.tracker.exceptions.size(), 1u);
    EXPECT_EQ(w.tracker.exceptions[0].type, QStringLiteral("专家角色下载失败"));
    EXPECT_EQ(w.tracker.exceptions[0].message.toStdString(), ensured.errorText());

    // A forced update fails the same way, recorded as an error of its own kind.
    const auto refreshed = runTask(w.repository.refreshRoleMarkdown(expert));
    ASSERT_TRUE(refreshed.failed());
    // The refresh runs in the same world, so its record is added to the one from the ensure: 1 + 1
    // = 2, and the new one is at index 1.
    ASSERT_EQ(w.tracker.exceptions.size(), 2u);
    EXPECT_EQ(w.tracker.exceptions[1].level, QStringLiteral("错误"));
    EXPECT_EQ(w.tracker.exceptions[1].type, QStringLiteral("专家角色更新失败"));
    EXPECT_EQ(w.tracker.exceptions[1].pageName, QStringLiteral("vellomir_expert_store_entry"));
    EXPECT_TRUE(w.standin.backend().log.contains(QStringLiteral("[Expert] 角色文件更新失败: e <- ") + expert.roleFileUrl));
  }
}

TEST(ExpertRepositoryTest, AnExpiredLoginFailsTheProxy) {
  ExpertWorld w;
  w.seedFile("r.md", "# 角色");
  // The file stays seeded and only the login is spoiled, so the 403 can be put down to the login
  // and not to the key.
  w.standin.expireLogins();
  const auto ensured = runTask(w.repository.ensureRoleMarkdown(stored(QStringLiteral("e"), QStringLiteral("r.md"))));
  ASSERT_TRUE(ensured.failed());
  EXPECT_NE(ensured.errorText().find("HTTP 403"), std::string::npos) << ensured.errorText();
}

TEST(ExpertRepositoryTest, AStalledAnswerFailsAfterTheReceiveLimit) {
  for (const bool proxy : {true, false}) {
    SCOPED_TRACE(proxy ? "proxy" : "direct");
    ExpertWorld w;
    w.seedFile("slow.md", "# 慢");
    const Expert expert = proxy ? stored(QStringLiteral("e"), QStringLiteral("slow.md"))
                                : direct(w, QStringLiteral("e"), QStringLiteral("slow.md"));
    const std::string path = proxy ? ExpertWorld::kProxyPath : ExpertWorld::filePath("slow.md");
    w.stall(path);
    RunningTask<std::optional<QString>> ensuring(w.repository.ensureRoleMarkdown(expert));
    // The clock is moved by hand, so both waits are needed before it moves: the request must have
    // arrived and the receive window must be running, or the 119 s would pass before the limit
    // began to count.
    ASSERT_TRUE(testing::waitUntil([&] { return w.received(path).size() == 1; }));
    ASSERT_TRUE(testing::waitUntil([&] { return w.receiveWindowRuns(); }));
    // One second short of the limit. Events are processed before the check, so a timer that was
    // already due would get its chance to fire.
    w.standin.clock().advance(119s);
    testing::processEvents();
    EXPECT_FALSE(ensuring.finished()) << "120 s of silence are allowed";
    // Brings the silence to 119 + 2 = 121 s, just past the 120 s allowed.
    w.standin.clock().advance(2s);
    const auto& outcome = ensuring.wait();
    ASSERT_TRUE(outcome.failed());
    EXPECT_NE(outcome.errorText().find("receive timeout"), std::string::npos) << outcome.errorText();
    EXPECT_EQ(w.tracker.exceptions.size(), 1u);
  }
}

TEST(ExpertRepositoryTest, ARoleFileBeyondItsCapIsRefusedOnBothRoutes) {
  // One byte over the cap, the smallest size that must be refused. The cap is 4194304 bytes, so
  // this is the 4194305 that the direct case below declares as its content length.
  const std::string text(ExpertApi::kMaxRoleFileBytes + 1, 'x');
  // Shared check for an answer that is already in place. The direct case cannot use it, because
  // runTask would wait for an answer that the test has yet to send.
  const auto refused = [](ExpertWorld& w, const Expert& expert) {
    const auto ensured = runTask(w.repository.ensureRoleMarkdown(expert));
    ASSERT_TRUE(ensured.failed());
    EXPECT_NE(ensured.errorText().find("4 MB"), std::string::npos) << ensured.errorText();
    EXPECT_FALSE(QFileInfo::exists(w.roleFile("e", "role_v1.md")));
    EXPECT_EQ(w.tracker.exceptions.size(), 1u);
  };
  {
    SCOPED_TRACE("proxy");
    ExpertWorld w;
    // As bytes, which the stand-in sends as they are (a text it would compress first, slowly).
    standin::Override answer;
    answer.path = ExpertWorld::kProxyPath;
    answer.answers = true;
    answer.status = 200;
    answer.raw_body = text;
    answer.content_type = "application/octet-stream";
    // No file is seeded for "huge.md"; the override on the proxy's path supplies the whole answer.
    w.standin.state().overrides.Set(answer);
    refused(w, stored(QStringLiteral("e"), QStringLiteral("huge.md"), QStringLiteral("1")));
  }
  {
    SCOPED_TRACE("direct");
    ExpertWorld w;
    testing::HandFedHttpServer server;
    const Expert expert{.id = QStringLiteral("e"), .name = QStringLiteral("王律师"),
                        .roleFileUrl = server.url(QStringLiteral("/huge.md")).toString(), .version = QStringLiteral("1")};
    testing::RunningTask<std::optional<QString>> ensuring(w.repository.ensureRoleMarkdown(expert));
    // The server answers only when told to, so the request has to be there before the headers and
    // the body are sent.
    ASSERT_TRUE(server.waitForRequest());
    server.send(testing::HandFedHttpServer::headers("Content-Length: 4194305\r\n") + QByteArray::fromStdString(text));
    const auto& ensured = ensuring.wait();
    ASSERT_TRUE(ensured.failed());
    EXPECT_NE(ensured.errorText().find("4 MB"), std::string::npos) << ensured.errorText();
    EXPECT_FALSE(QFileInfo::exists(w.roleFile("e", "role_v1.md")));
  }
}

TEST(ExpertRepositoryTest, AnIdThatCleansToDotsStoresNothingAnywhere) {
  ExpertWorld w;
  w.seedFile("r.md", "# 角色");
  // Both ids hold only dots and blanks. Used as folder names they could lead to the experts folder
  // itself or to .vellomir above it.
  for (const char* id : {". .", ".. ."}) {
    SCOPED_TRACE(id);
    const Expert expert = direct(w, QString::fromUtf8(id), QStringLiteral("r.md"));
    const auto ensured = runTask(w.repository.ensureRoleMarkdown(expert));
    // The call fails while the path is being worked out, before the download starts, which is why
    // no request is seen at the end of the test.
    ASSERT_TRUE(ensured.failed());
    EXPECT_EQ(ensured.errorText(), "专家标识无效，无法保存角色文件");
    EXPECT_TRUE(runTask(w.repository.refreshRoleMarkdown(expert)).failed());
    EXPECT_TRUE(runTask(w.repository.readRoleMarkdown(expert)).failed()) << "the chat sends without role text";
    // The update check does not throw for such an id: it finds no local versions and answers
    // false.
    EXPECT_FALSE(ExpertRepository::hasUpdate(expert));
  }
  EXPECT_TRUE(w.received(ExpertWorld::filePath("r.md")).empty());
  const QDir vellomir(QDir(w.home.path()).filePath(QStringLiteral(".vellomir")));
  // Looks in the two places where a stray role_v1.md would land, .vellomir here and experts below.
  // A folder that does not exist lists as empty and passes as well.
  EXPECT_TRUE(vellomir.entryList(QDir::Files | QDir::Hidden).isEmpty()) << vellomir.entryList().join(u',').toStdString();
  EXPECT_TRUE(QDir(vellomir.filePath(QStringLiteral("experts"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(ExpertRepositoryTest, TwoConcurrentEnsuresLeaveOneWholeFile) {
  ExpertWorld w;
  std::string big;
  // Builds at least 512 KiB of numbered lines. As each line differs, a cut or a mixture of two
  // downloads would show in the byte comparison.
  for (int i = 0; big.size() < 512 * 1024; ++i) big += "第" + std::to_string(i) + "条：当事人应当遵循诚信原则。\n";
  w.seedFile("big.md", big);
  const Expert expert = stored(QStringLiteral("e"), QStringLiteral("big.md"), QStringLiteral("7"));
  // Both tasks start before either is waited for, so each finds no file and downloads on its own.
  // Waiting for the first before starting the second would leave only one request.
  RunningTask<std::optional<QString>> first(w.repository.ensureRoleMarkdown(expert));
  RunningTask<std::optional<QString>> second(w.repository.ensureRoleMarkdown(expert));
  EXPECT_EQ(first.wait().value(), w.roleFile("e", "role_v7.md"));
  EXPECT_EQ(second.wait().value(), w.roleFile("e", "role_v7.md"));
  EXPECT_EQ(w.received(ExpertWorld::kProxyPath).size(), 2u) << "nothing was on disk when both started";
  EXPECT_EQ(fileBytes(w.roleFile("e", "role_v7.md")), QByteArray::fromStdString(big));
  // Hidden entries are listed too, so a leftover temporary file with a leading dot would also fail
  // the check.
  EXPECT_EQ(QDir(w.roleFile("e", "")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"role_v7.md"})
      << "no temporary file is left";
}

TEST(ExpertRepositoryTest, InvalidUtf8IsReplacedAndStoredAsUtf8) {
  ExpertWorld w;
  // The length is 6 + 2 + 6 = 14 bytes: two characters of three bytes, the two invalid bytes, and
  // two more characters. It is seeded as base64 because JSON text cannot carry the invalid bytes.
  const QByteArray raw("角色\xff\xfe结束", 14);
  w.seed({{"files", {{"bad.md", {{"base64", raw.toBase64().toStdString()}}}}}});
  const QString text = runTask(w.repository.readRoleMarkdown(stored(QStringLiteral("e"), QStringLiteral("bad.md")))).value();
  EXPECT_TRUE(text.startsWith(QStringLiteral("角色\uFFFD")));
  // The two checks together pin the text on both sides of the damage but not the number of
  // replacement characters between them; a single one would satisfy both.
  EXPECT_TRUE(text.endsWith(QStringLiteral("\uFFFD结束")));
  // The disk holds the repaired text encoded again, not the bytes received, so a later read gives
  // the same string.
  EXPECT_EQ(fileBytes(w.roleFile("e", "role_v0.md")), text.toUtf8());
}

TEST(ExpertRepositoryTest, UpdateCheckComparesTheCurrentVersionWithTheFilesOnDisk) {
  ExpertWorld w;
  w.seedFile("r.md", "# 第二版");
  // The slash in the id would otherwise split the path into two folders; on disk the id becomes
  // "e_1", while the log keeps "e/1".
  Expert expert = stored(QStringLiteral("e/1"), QStringLiteral("r.md"), QStringLiteral("1"));
  EXPECT_FALSE(ExpertRepository::hasUpdate(expert)) << "no folder: nothing to update yet";
  ASSERT_TRUE(runTask(w.repository.ensureRoleMarkdown(expert)).value());
  EXPECT_FALSE(ExpertRepository::hasUpdate(expert));
  expert.version = QStringLiteral("2");
  // Version 2 is wanted and only version 1 is on disk. An update needs both: some local version,
  // and the current one missing.
  EXPECT_TRUE(ExpertRepository::hasUpdate(expert));
  EXPECT_EQ(ExpertRepository::localVersions(expert.id), QStringList{"1"});
  // The version is part of the file name, so refreshing to version 2 writes a new file beside
  // role_v1.md; a refresh replaces a file only when the version is unchanged.
  EXPECT_EQ(runTask(w.repository.refreshRoleMarkdown(expert)).value(), w.roleFile("e_1", "role_v2.md"));
  EXPECT_TRUE(QFileInfo::exists(w.roleFile("e_1", "role_v1.md"))) << "older versions stay";
  EXPECT_FALSE(ExpertRepository::hasUpdate(expert));
  EXPECT_TRUE(w.standin.backend().log.contains(QStringLiteral("[Expert] 强制更新角色文件: 李律师(e/1) v2 <- r.md")));
  EXPECT_TRUE(w.standin.backend().log.contains(QStringLiteral("[Expert] 角色文件已更新: ") + w.roleFile("e_1", "role_v2.md") +
                                                QStringLiteral(" (5 chars)")));

  // Links and folders are not role files; a blank version is "0".
  const QString folder = w.roleFile("e_1", "");
  // The link's name fits the pattern and it points to a real role file, so only the listing's
  // filter against links can leave out version 9. The folder named role_v8.md is left out because
  // the listing takes files alone.
  ASSERT_TRUE(QFile::link(w.roleFile("e_1", "role_v2.md"), folder + QStringLiteral("role_v9.md")));
  ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("role_v8.md")));
  QStringList versions = ExpertRepository::localVersions(expert.id);
  // The versions come in the unsorted order of the listing, so they are sorted before being
  // compared.
  versions.sort();
  EXPECT_EQ(versions, (QStringList{"1", "2"}));
  expert.version = QStringLiteral("9");
  // Had the link counted as a local file, version 9 would seem present and no update would be
  // offered.
  EXPECT_TRUE(ExpertRepository::hasUpdate(expert));
  expert.version = QString();
  // A blank version is looked up as "0", so putting a role_v0.md in place is enough to end the
  // update.
  QFile(w.roleFile("e_1", "role_v1.md")).copy(folder + QStringLiteral("role_v0.md"));
  EXPECT_FALSE(ExpertRepository::hasUpdate(expert));
  expert.roleFileUrl = QStringLiteral("  ");
  // Version 5 is not on disk while others are, so the answer would be true if the blank address
  // did not end the check first.
  expert.version = QStringLiteral("5");
  EXPECT_FALSE(ExpertRepository::hasUpdate(expert)) << "no role file, no update";
}

TEST(ExpertRepositoryTest, WithoutHomeNothingIsStoredOrRequested) {
  ExpertWorld w;
  // Takes HOME away for the calls below, so no local path can be formed and the repository stops
  // before it asks for anything.
  testing::TemporaryHome noHome(std::nullopt);
  w.seedFile("r.md", "# 角色");
  const Expert expert = stored(QStringLiteral("e"), QStringLiteral("r.md"), QStringLiteral("1"));
  // Missing HOME is a normal outcome, not a failure: the task succeeds with no path, and a read
  // gives "". The tracker therefore stays empty at the end.
  EXPECT_EQ(runTask(w.repository.ensureRoleMarkdown(expert)).value(), std::nullopt);
  EXPECT_EQ(runTask(w.repository.refreshRoleMarkdown(expert)).value(), std::nullopt);
  EXPECT_EQ(runTask(w.repository.readRoleMarkdown(expert)).value(), QString());
  EXPECT_TRUE(ExpertRepository::localVersions(expert.id).isEmpty());
  EXPECT_FALSE(ExpertRepository::hasUpdate(expert));
  EXPECT_TRUE(w.received(ExpertWorld::kProxyPath).empty());
  // Without a role file address there is nothing to fetch either.
  testing::TemporaryHome home(w.home.path());
  // HOME is set again here, so the missing path is due to the expert having no role file address.
  EXPECT_EQ(runTask(w.repository.ensureRoleMarkdown(Expert{.id = "x", .name = "x"})).value(), std::nullopt);
  EXPECT_EQ(runTask(w.repository.readRoleMarkdown(Expert{.id = "x", .name = "x"})).value(), QString());
  EXPECT_TRUE(w.tracker.exceptions.empty());
}

// The expert services go (a logout) while a role file downloads: they end their lifetime, then their API goes with
// its network clients, which resume the download inside that teardown. It ends as going, not as failed: nothing
// written, nothing reported. What is asked of them while they go starts nothing.
TEST(ExpertRepositoryTest, DownloadsEndWithTheirServicesOnBothRoutes) {
  for (const bool proxy : {true, false}) {
    SCOPED_TRACE(proxy ? "proxy" : "direct");
    ExpertWorld w;
    w.seedFile("slow.md", "# 慢");
    // The stored expert is given version 1 explicitly, as its default would be written to
    // role_v0.md; both rounds can then look for role_v1.md at the end.
    const Expert expert = proxy ? stored(QStringLiteral("e"), QStringLiteral("slow.md"), QStringLiteral("1"))
                                : direct(w, QStringLiteral("e"), QStringLiteral("slow.md"));
    const std::string path = proxy ? ExpertWorld::kProxyPath : ExpertWorld::filePath("slow.md");
    // Holds the answer back, so the download is still in flight when the services end.
    w.stall(path);
    ServiceLifetime services;
    // Built apart from the world's own API and held by pointer, so the test can end its lifetime
    // and destroy it while the repository's download is pending.
    auto api = std::make_unique<ExpertApi>(w.standin.request(), w.standin.backend().services->preferences(),
                                           w.standin.clock(), services.token());
    ExpertRepository repository(*api, &w.tracker);
    RunningTask<std::optional<QString>> ensuring(repository.ensureRoleMarkdown(expert));
    ASSERT_TRUE(testing::waitUntil([&] { return w.received(path).size() == 1; }));

    // The lifetime ends first and the API goes second. In that order the download, resumed by the
    // teardown, finds its services going and reports that instead of a network error.
    services.end();
    api.reset();
    // Checked without waiting or processing events: the task must have finished during the reset
    // itself.
    ASSERT_TRUE(ensuring.finished()) << "ended inside the teardown";
    ASSERT_TRUE(ensuring.outcome().failed());
    EXPECT_EQ(ensuring.outcome().errorText(), ServicesGoingError().what());
    EXPECT_TRUE(w.tracker.exceptions.empty()) << "a logout is no failure to report";
    EXPECT_FALSE(QFileInfo::exists(w.roleFile("e", "role_v1.md")));
  }

  ExpertWorld w;
  w.seed({{"experts", {{{"expertId", "e1"}}}}});
  ServiceLifetime services;
  ExpertApi api(w.standin.request(), w.standin.backend().services->preferences(), w.standin.clock(), services.token());
  ExpertRepository repository(api, &w.tracker);
  // Here the lifetime ends before any call is made, with the API still alive, so the calls below
  // test refusal at the start and not interruption.
  services.end();
  for (const Expert& expert : {stored(QStringLiteral("e1"), QStringLiteral("r.md")),
                               direct(w, QStringLiteral("e1"), QStringLiteral("r.md"))}) {
    const auto ensured = runTask(repository.ensureRoleMarkdown(expert));
    ASSERT_TRUE(ensured.failed());
    EXPECT_EQ(ensured.errorText(), ServicesGoingError().what());
  }
  EXPECT_TRUE(runTask(api.fetchExpertList()).failed());
  // Summoning differs from fetching the list: it completes without an error even though the
  // services are going. The empty request list below shows that it still sent nothing.
  EXPECT_FALSE(runTask(api.summon(QStringLiteral("e1"))).failed());
  EXPECT_TRUE(w.received(ExpertWorld::kProxyPath).empty());
  EXPECT_TRUE(w.received(ExpertWorld::filePath("r.md")).empty());
  EXPECT_TRUE(w.standin.requests(QString::fromLatin1(ExpertApi::kSummonPath)).empty()) << "no use counted";
  EXPECT_TRUE(w.standin.requests(QString::fromLatin1(ExpertApi::kListPath)).empty());
  EXPECT_TRUE(w.tracker.exceptions.empty());
}

TEST(ExpertRepositoryTest, AnEnsureNobodyWaitsForSwallowsItsFailure) {
  ExpertWorld w;
  w.answer(ExpertWorld::kProxyPath, 500, "down");
  // No task is returned, so the test has no outcome to wait for. The exception is swallowed in the
  // detached task, and the tracker's record is the sign that the download ran and failed.
  w.repository.startEnsureRoleMarkdown(stored(QStringLiteral("e"), QStringLiteral("r.md")));
  ASSERT_TRUE(testing::waitUntil([&] { return !w.tracker.exceptions.empty(); }));
  EXPECT_EQ(w.tracker.exceptions[0].type, QStringLiteral("专家角色下载失败"));
}

}  // namespace
}  // namespace dorvane
