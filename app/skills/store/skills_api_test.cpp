// The skill store's requests and downloads against the stand-in backend.
#include "skills/store/skills_api.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QCryptographicHash>

#include "backend/http_call_error.h"
#include "backend/request_exception.h"
#include "common/byte_size_text.h"
#include "common/download_client.h"
#include "skills/store/store_download.h"
#include "skills/store/store_error.h"
#include "skills/store/store_failure_reason.h"
#include "skills/store/store_standin_test_support.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::runTask;
using testing::StoreStandin;

class SkillsApiTest : public ::testing::Test {
 protected:
  StoreStandin standin;
  StoreDownloads downloads{standin.clock()};
  SkillsApi api{standin.request(), downloads};

  const QString listPath = QString::fromLatin1(SkillsApi::kListPath);
  const QString detailPath = QString::fromLatin1(SkillsApi::kDetailPath);

  // The dump and parse carry the skills from Json into the nlohmann::json that Seed is given.
  // Seed's answer is a text, and an empty one counts as success here.
  void seedSkills(const Json& skills) {
    EXPECT_EQ(standin.state().store.Seed(nlohmann::json{{"skills", nlohmann::json::parse(skills.dump())}}), "");
  }
  StoreSkillDetail detailOf(const QString& skillId) {
    // gtest's ASSERT macros need a function returning void, so a failure is recorded with EXPECT
    // and an empty detail is returned; the calling test goes on with that.
    const auto fetched = runTask(api.fetchSkillDetail(skillId));
    EXPECT_FALSE(fetched.failed()) << fetched.errorText();
    return fetched.failed() ? StoreSkillDetail() : fetched.value();
  }
};

// The error as `Error`, or nothing when it is another kind (or none).
template <typename Error>
std::optional<Error> storeErrorAs(const std::exception_ptr& error) {
  // Rethrowing is the way to reach the type behind an exception_ptr. A null pointer must not be
  // rethrown, so it falls through to nullopt, as does any type other than Error or one derived
  // from it.
  try {
    if (error) std::rethrow_exception(error);
  } catch (const Error& typed) {
    return typed;
  } catch (...) {
  }
  return std::nullopt;
}

TEST_F(SkillsApiTest, TheListSendsAnEmptyBodyAndKeepsTheParsableEntriesInOrder) {
  const auto samples = runTask(api.fetchStoreSkillsList());
  ASSERT_FALSE(samples.failed()) << samples.errorText();
  ASSERT_EQ(samples.value().size(), 3);
  EXPECT_EQ(samples.value()[0].skillId, QStringLiteral("contract-review"));
  EXPECT_EQ(samples.value()[0].skillName, QStringLiteral("合同审查"));
  EXPECT_EQ(samples.value()[0].iconLargeUrl, standin.fileUrl(QStringLiteral("contract-review.png")));
  // The dump covers all bodies received on this path: one request, whose body is an empty object
  // rather than null.
  EXPECT_EQ(standin.requestBodies(listPath).dump(), "[{}]");

  // Of five entries two survive: the one without an id, the bare text and the blank id are
  // dropped, and "b" stays ahead of "a". A null icon address reads as empty text, and the number 2
  // as the text "2".
  seedSkills(Json::parse(R"([{"skillId":"b","iconLargeUrl":null},{"skillName":"no id"},"text",{"skillId":" "},
                             {"skillId":"a","latestVersion":2}])"));
  const auto seeded = runTask(api.fetchStoreSkillsList());
  ASSERT_EQ(seeded.value().size(), 2);
  EXPECT_EQ(seeded.value()[0].skillId, QStringLiteral("b"));
  EXPECT_EQ(seeded.value()[0].iconLargeUrl, QString());
  EXPECT_EQ(seeded.value()[1].latestVersion, QStringLiteral("2"));

  // Here "data" is an object, so the is_array check ends the call with an empty list and no error.
  standin.overrideAnswer(listPath, {{"code", "10000"}, {"data", {{"skillId", "x"}}}});
  const auto notAList = runTask(api.fetchStoreSkillsList());
  ASSERT_FALSE(notAList.failed()) << notAList.errorText();
  EXPECT_TRUE(notAList.value().isEmpty());
}

TEST_F(SkillsApiTest, RequestFailuresReachTheCaller) {
  // The HTTP status is 200, so only the envelope's code marks the failure; its message must arrive
  // as the exception's text.
  standin.overrideAnswer(listPath, {{"code", "50005"}, {"msg", "商店维护中"}}, 200, 1);
  const auto visible = runTask(api.fetchStoreSkillsList());
  ASSERT_TRUE(storeErrorAs<RequestException>(visible.error)) << visible.errorText();
  EXPECT_EQ(visible.errorText(), "商店维护中");

  standin.overrideAnswer(listPath, {{"code", "40009"}, {"msg", "参数错误"}}, 200, 1);
  EXPECT_EQ(runTask(api.fetchStoreSkillsList()).errorText(), "参数错误");

  // With HTTP status 500 the failure is an HttpCallError instead, and storeFailureReason is what
  // turns it into words for the user.
  standin.overrideAnswer(listPath, {{"error", "boom"}}, 500, 1);
  const auto failed = runTask(api.fetchStoreSkillsList());
  ASSERT_TRUE(storeErrorAs<HttpCallError>(failed.error)) << failed.errorText();
  EXPECT_EQ(storeFailureReason(failed.error), QStringLiteral("服务端错误"));

  // The list path carries overrides from above, so the expired login is shown on the detail path,
  // which also proves that the second call reports envelope failures.
  standin.expireLogins();
  const auto expired = runTask(api.fetchSkillDetail(QStringLiteral("contract-review")));
  ASSERT_TRUE(storeErrorAs<RequestException>(expired.error)) << expired.errorText();
  EXPECT_EQ(expired.errorText(), "登录已过期");
}

TEST_F(SkillsApiTest, AStalledAnswerIsATimeOutByItsReason) {
  standin.answerPath("/lawyer" + listPath.toStdString(), StoreStandin::slowAnswer(10000));
  // The call has to stay in flight while the test moves the clock, so it is held as a running task
  // instead of being awaited with runTask.
  testing::RunningTask<QList<StoreSkillItem>> running(api.fetchStoreSkillsList());
  // The clock may move only after the request has arrived; moved earlier, it could pass before the
  // call had begun to wait.
  ASSERT_TRUE(testing::waitUntil([&] { return standin.received("/lawyer" + listPath.toStdString()) == 1; }));
  testing::processEvents();
  standin.clock().advance(std::chrono::minutes(1));
  const auto& outcome = running.wait();
  ASSERT_TRUE(outcome.failed());
  EXPECT_EQ(storeFailureReason(outcome.error), QStringLiteral("超时")) << outcome.errorText();
}

// The request client's own transport failure, with nothing listening where the backend should be.
TEST(SkillsApiTransportTest, ARefusedConnectionIsANetworkFailure) {
  // The fixture's backend always listens, so this test builds its own harness, pointed at a
  // loopback port where the connection is refused.
  testing::BackendHarness backend(
      testing::BackendHarnessOptions{.apiBaseUrl = QStringLiteral("http://127.0.0.1:1/lawyer/"),
                                     .aesKey = testing::randomKey(16),
                                     .smsKey = testing::randomKey(27)});
  backend.start();
  backend.storeLogin(QStringLiteral("Bearer"), QStringLiteral("token"));
  StoreDownloads downloads(backend.clock);
  SkillsApi api(backend.services->request(), downloads);
  const auto refused = runTask(api.fetchStoreSkillsList());
  ASSERT_TRUE(storeErrorAs<HttpCallError>(refused.error)) << refused.errorText();
  EXPECT_EQ(storeFailureReason(refused.error), QStringLiteral("网络异常")) << refused.errorText();
}

TEST_F(SkillsApiTest, TheDetailIsAskedForByTheTrimmedIdAndMustMatchIt) {
  // The padding is on purpose: the recorded body below must hold the bare id.
  const StoreSkillDetail sample = detailOf(QStringLiteral("  contract-review "));
  EXPECT_EQ(standin.requestBodies(detailPath).dump(), R"([{"skillId":"contract-review"}])");
  EXPECT_EQ(sample.downloadUrl, standin.fileUrl(QStringLiteral("contract-review.zip")));
  EXPECT_EQ(sample.contentUrl, standin.fileUrl(QStringLiteral("contract-review.md")));
  EXPECT_GT(sample.archiveSize, 0);
  // A SHA-256 digest is 32 bytes, which makes 64 hex digits.
  EXPECT_EQ(sample.archiveSha256.size(), 64);

  struct Case {
    const char* name;
    Json data;
    const char* failure;  // nullptr: accepted
  };
  // The first case is accepted although the id differs in letter case and the size comes as the
  // text "12". The second parses, so it fails at the id comparison. The last two fail earlier, as
  // tryParse gives nothing for a missing size or for an array around the object.
  const Case cases[] = {
      {"letter case differs", {{"skillId", "CONTRACT-Review"}, {"archiveSize", "12"}}, nullptr},
      {"another skill", {{"skillId", "legal-research"}, {"archiveSize", 12}}, "技能详情响应的 skillId 不匹配"},
      {"no archive size", {{"skillId", "contract-review"}}, "技能详情响应格式无效"},
      {"not an object", Json::array({{{"skillId", "contract-review"}, {"archiveSize", 1}}}), "技能详情响应格式无效"},
  };
  for (const Case& c : cases) {
    standin.overrideAnswer(detailPath, {{"code", "10000"}, {"data", c.data}}, 200, 1);
    const auto fetched = runTask(api.fetchSkillDetail(QStringLiteral("contract-review")));
    if (c.failure == nullptr) {
      EXPECT_FALSE(fetched.failed()) << c.name << ": " << fetched.errorText();
      continue;
    }
    const std::optional<StoreError> error = storeErrorAs<StoreError>(fetched.error);
    ASSERT_TRUE(error) << c.name << ": " << fetched.errorText();
    EXPECT_EQ(error->kind(), StoreError::Kind::format) << c.name;
    EXPECT_EQ(fetched.errorText(), c.failure) << c.name;
  }

  // Earlier requests are cleared so that the count of zero at the end proves that a blank id
  // throws before anything is posted.
  standin.clearRequests();
  const auto blank = runTask(api.fetchSkillDetail(QStringLiteral("   ")));
  const std::optional<StoreError> error = storeErrorAs<StoreError>(blank.error);
  ASSERT_TRUE(error) << blank.errorText();
  EXPECT_EQ(error->kind(), StoreError::Kind::argument);
  EXPECT_EQ(error->argumentName(), QStringLiteral("skillId"));
  EXPECT_EQ(error->message(), QStringLiteral("不能为空"));
  EXPECT_EQ(standin.requests(detailPath).size(), 0u);
}

// The names of the entries of a zip archive held in memory; empty when it does not open.
QStringList storePackageEntryNames(const QByteArray& bytes) {
  QStringList names;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with `bytes`, so libzip reads it in place and `bytes` has to outlive
  // the archive. ZIP_CHECKCONS below adds stricter consistency checks, so a malformed archive
  // fails to open.
  zip_source_t* source = zip_source_buffer_create(bytes.constData(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  if (archive == nullptr) {
    // A failed open leaves the source with the caller, which has to free it. After a successful
    // open the archive owns it, and zip_discard releases both.
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    return names;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
    names << QString::fromUtf8(zip_get_name(archive, i, 0));
  // Discarding closes the archive without trying to write anything back.
  zip_discard(archive);
  zip_error_fini(&error);
  return names;
}

TEST_F(SkillsApiTest, TheSamplePackageIsAZipOfTheSkillsFolder) {
  // Follows the install path: the detail is fetched first, and its address, size and digest then
  // govern the download.
  const auto package = runTask(api.downloadSkillPackage(detailOf(QStringLiteral("legal-research"))));
  ASSERT_FALSE(package.failed()) << package.errorText();
  EXPECT_EQ(storePackageEntryNames(package.value()), (QStringList{QStringLiteral("legal-research/SKILL.md"),
                                                         QStringLiteral("legal-research/reference/notes.md")}));
}

TEST_F(SkillsApiTest, TheMarkdownTextComesBackUnchanged) {
  EXPECT_EQ(standin.state().store.Seed(
                {{"files", {{"s.md", {{"text", "  ---\nname: 审查\n---\n正文  \n"}}}, {"empty.md", {{"text", ""}}}}}}),
            "");
  // The address is padded on both sides and gets trimmed, whereas the leading spaces and trailing
  // line break of the text itself must survive.
  const auto text =
      runTask(api.downloadMarkdownFromUrl(QStringLiteral("  ") + standin.fileUrl(QStringLiteral("s.md")) + u' '));
  ASSERT_FALSE(text.failed()) << text.errorText();
  EXPECT_EQ(text.value(), QStringLiteral("  ---\nname: 审查\n---\n正文  \n"));
  // No backend header goes along with a download.
  const nlohmann::json sent = standin.state().requests.Query(0, "/store/files/s.md")["requests"];
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0]["headers"].contains("Authorization")) << sent[0]["headers"].dump();
}

// The failures of both downloads, each against the stand-in.
TEST_F(SkillsApiTest, DownloadFailures) {
  // All three skills share one zip and differ in their digest: "s" names none and gets the real
  // one, "tampered" has a digest that cannot match, and "no-digest" has an empty one.
  seedSkills(Json::parse(R"([{"skillId":"s","package":"s.zip","markdown":"s.md"},
                             {"skillId":"tampered","package":"s.zip","archiveSha256":"00"},
                             {"skillId":"no-digest","package":"s.zip","archiveSha256":""}])"));
  ASSERT_EQ(standin.state().store.Seed(
                {{"files", {{"s.zip", {{"zip", {{"s/SKILL.md", "# s"}}}}}, {"s.md", {{"text", "# s"}}}}}}),
            "");
  // Fetched after the file is seeded, as the size and digest in this detail must describe the
  // bytes served. The assertion below confirms the digest before the cases rely on it.
  const StoreSkillDetail good = detailOf(QStringLiteral("s"));
  const QByteArray served = QByteArray::fromStdString(standin.state().store.File("s.zip")->bytes);
  ASSERT_EQ(good.archiveSha256,
            QString::fromLatin1(QCryptographicHash::hash(served, QCryptographicHash::Sha256).toHex()));

  // The unchanged detail has to succeed first; only then can a failure further down be put down to
  // what its case changes.
  const auto package = runTask(api.downloadSkillPackage(good));
  ASSERT_FALSE(package.failed()) << package.errorText();
  EXPECT_EQ(package.value(), served);
  // An empty digest skips the hash, leaving the size as the check on the bytes.
  EXPECT_FALSE(runTask(api.downloadSkillPackage(detailOf(QStringLiteral("no-digest")))).failed());

  StoreSkillDetail blankAddress = good;
  blankAddress.downloadUrl = QStringLiteral("  ");
  StoreSkillDetail farHttp = good;
  farHttp.downloadUrl = QStringLiteral("http://downloads.example.com/s.zip");
  const std::string zipPath = StoreStandin::filePath(QStringLiteral("s.zip"));
  const std::string mdPath = StoreStandin::filePath(QStringLiteral("s.md"));

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<std::exception_ptr()> run;
    std::string failure;
  };
  // The detail is captured by value because the closure runs later, in the loop, after the case's
  // answer has been arranged.
  const auto packageOf = [this](StoreSkillDetail detail) {
    return [this, detail] { return runTask(api.downloadSkillPackage(detail)).error; };
  };
  const auto markdownOf = [this](QString address) {
    return [this, address] { return runTask(api.downloadMarkdownFromUrl(address)).error; };
  };
  // Each case stops at a different step. The bodiless redirects pass as downloads and fail as
  // empty. "PK short" is 8 bytes, near enough to the declared size to reach the size check, while
  // 512 * 1024 = 524288 bytes pass the cap and end inside fetch. The tampered skill has the right
  // size, so it gets as far as the digest; its detail is fetched while this table is built, before
  // the loop starts.
  const Case cases[] = {
      {"package: blank address", {}, packageOf(blankAddress), "技能包下载地址为空"},
      {"package: 302 without a body", [&] { standin.answerPath(zipPath, StoreStandin::answer(302)); }, packageOf(good),
       "技能包内容为空"},
      {"package: 404", [&] { standin.answerPath(zipPath, StoreStandin::answer(404, "missing")); }, packageOf(good),
       "下载失败：HTTP 404 状态异常"},
      {"package: 500", [&] { standin.answerPath(zipPath, StoreStandin::answer(500)); }, packageOf(good),
       "下载失败：HTTP 500 状态异常"},
      {"package: a short body", [&] { standin.answerPath(zipPath, StoreStandin::answer(200, "PK short")); },
       packageOf(good), "技能包大小校验失败：期望 " + std::to_string(good.archiveSize) + " 字节，实际 8 字节"},
      {"package: far larger than its record says",
       [&] { standin.answerPath(zipPath, StoreStandin::answer(200, std::string(512 * 1024, 'z'))); }, packageOf(good),
       "下载失败：内容超过 " + megabytesText(storeDownloadCap(StoreDownloadKind::skillPackage, good.archiveSize)).toStdString() +
           " 的上限（too large）"},
      {"package: another digest",
       {},
       packageOf(detailOf(QStringLiteral("tampered"))),
       "技能包校验失败：SHA-256 不一致"},
      {"package: http to another host",
       {},
       packageOf(farHttp),
       "下载失败：下载地址不安全（仅允许 https 或本机 http）：http://downloads.example.com/s.zip"},
      {"markdown: blank address", {}, markdownOf(QStringLiteral(" ")), "下载地址为空"},
      {"markdown: 301 without a body", [&] { standin.answerPath(mdPath, StoreStandin::answer(301)); },
       markdownOf(standin.fileUrl(QStringLiteral("s.md"))), "下载内容为空"},
      {"markdown: 404", [&] { standin.answerPath(mdPath, StoreStandin::answer(404)); },
       markdownOf(standin.fileUrl(QStringLiteral("s.md"))), "下载失败：HTTP 404 状态异常"},
      {"markdown: nothing listening", {}, markdownOf(QStringLiteral("http://127.0.0.1:1/s.md")), ""},
  };
  for (const Case& c : cases) {
    // Answers set by one case would otherwise reach the next: the digest case needs the real zip,
    // not the oversized body arranged before it.
    standin.state().overrides.Clear();
    // Calling an empty std::function throws, so cases without a setup are skipped here.
    if (c.arrange) c.arrange();
    const std::exception_ptr error = c.run();
    // Stops the test on an unexpected success, since the lines below need an error to describe.
    ASSERT_TRUE(error) << c.name;
    const std::string text = testing::describe(error);
    if (c.failure.empty()) {
      EXPECT_EQ(storeFailureReason(error), QStringLiteral("网络异常")) << c.name << ": " << text;
    } else {
      EXPECT_EQ(text, c.failure) << c.name;
    }
  }
}

}  // namespace
}  // namespace dorvane
