/*
 * Runs the upload tool against a local HTTP server that records every form it gets, with real
 * files in a temporary directory. The fixture puts the session folder beside a second folder and
 * adds a link from one to the other, so that paths can leave the session folder by "..", by an
 * absolute path or through the link. The tests read both sides: the tool's report, and the forms
 * that reached the server, which show that refused files were never sent. Bad arguments must fail
 * the call itself, a failed upload only its entry.
 */
#include "cases/mcp/upload_file_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include "backend/backend_services.h"
#include "testing/backend_harness.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using Json = nlohmann::ordered_json;
using testing::runTask;

// The path of baseUrl() followed by the tool's endpoint. The server answers no other path.
constexpr char kUploadEndpointPath[] = "/lawyer/vellomir/v1/file/upload";

// The backend's upload endpoint: records each form's parts and answers with a key made of the file's name, or
// with the reply the test sets.
class UploadEndpoint {
 public:
  struct Part {
    std::string fileName;
    std::string content;
  };
  using Form = std::vector<std::pair<std::string, Part>>;

  UploadEndpoint() {
    // Runs on a thread of the server while the test reads from its own, so forms_ and reply_ are
    // touched under the mutex only.
    server_.Post(kUploadEndpointPath, [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      Form form;
      // Plain form fields arrive in this map too, so businessType and folderName are recorded next
      // to the file.
      for (const auto& [name, part] : request.files) form.push_back({name, Part{part.filename, part.content}});
      forms_.push_back(form);
      const auto file = request.files.find("file");
      // The folder in the key is fixed, whatever business type was sent. The file name is put into
      // the JSON unescaped, so fixture names must have no quotes or backslashes.
      const std::string key = file == request.files.end() ? "" : "vellomir/contract/" + file->second.filename;
      response.set_content(reply_.empty() ? R"({"code":"10000","data":")" + key + "\"}" : reply_, "application/json");
    });
    // Binding comes before the thread starts, so the port is known when baseUrl() is first asked
    // for. Listening blocks until stop(), hence the thread, and the constructor returns only once
    // the server is running.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~UploadEndpoint() {
    // Stopping comes first; without it the join would wait for a listener that doesn't end.
    server_.stop();
    thread_.join();
  }
  QString baseUrl() const { return QStringLiteral("http://localhost:%1/lawyer/").arg(port_); }
  // The reply stays in force for all later requests, until another is set.
  void setReply(std::string reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }
  // Returns a copy, so the caller can look through it without the lock.
  std::vector<Form> forms() {
    std::lock_guard lock(mutex_);
    return forms_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<Form> forms_;
  std::string reply_;
};

// A failed assertion leaves just this helper, and SetUp goes on. The directory is made first
// because opening a QFile doesn't create one.
void writeUploadFixture(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

class UploadFileServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server is a member and already listens by now, so its port can go into the address.
    backend = std::make_unique<testing::BackendHarness>(
        testing::BackendHarnessOptions{.apiBaseUrl = server.baseUrl()});
    backend->start();
    backend->storeLogin(QStringLiteral("Bearer"), QStringLiteral("t0k"));
    // One level below the temporary root, which leaves room for a sibling that is outside the
    // session folder.
    workspace = root.filePath(QStringLiteral("case"));
    writeUploadFixture(workspace + "/a.pdf", "PDF");
    writeUploadFixture(workspace + "/sub/b.txt", "B");
    writeUploadFixture(workspace + "/noext", "N");
    writeUploadFixture(root.filePath(QStringLiteral("outside/secret.txt")), "S");
    // Its path lies in the session folder but its target doesn't, so only the check of the
    // resolved path can refuse it.
    QFile::link(root.filePath(QStringLiteral("outside/secret.txt")), workspace + "/link.txt");
    tool = std::make_unique<UploadFileService>(backend->services->request(), &backend->services->tracking());
  }

  testing::TaskOutcome<Json> run(Json arguments, std::optional<QString> folder) {
    return runTask(tool->execute(std::move(arguments), std::move(folder)));
  }

  // Members are destroyed in reverse order: the tool before the backend whose request object it
  // refers to, and the server last.
  UploadEndpoint server;
  std::unique_ptr<testing::BackendHarness> backend;
  QTemporaryDir root;
  QString workspace;
  std::unique_ptr<UploadFileService> tool;
};

TEST_F(UploadFileServiceTest, UploadsFilesOfTheSessionFolderAndReportsEveryFile) {
  const std::string outside = root.filePath(QStringLiteral("outside/secret.txt")).toStdString();
  // Nine items go in and seven entries come out, as the last two are dropped. The blanks around
  // "a.pdf" and "contract" must be gone from the report.
  const auto outcome = run(Json{{"filePaths", Json::array({" a.pdf ", (workspace + "/sub/b.txt").toStdString(),
                                                           "missing.doc", "../outside/secret.txt", "link.txt",
                                                           outside, "noext", nullptr, ""})},
                                {"businessType", " contract "}},
                           workspace);
  ASSERT_FALSE(outcome.failed()) << outcome.errorText();
  const Json& result = outcome.value();
  const Json& structured = result["structuredContent"];
  EXPECT_EQ(structured["businessType"], "contract");
  EXPECT_EQ(structured["allSuccess"], false);
  EXPECT_EQ(result["isError"], true);
  EXPECT_EQ(result["content"][0]["text"], structured.dump(2));

  const std::string refused = "File is outside the session's working folder: ";
  struct Expected {
    std::string path, name, suffix;
    Json key, error;
  };
  // A null error marks an upload that must succeed; the comparison below derives `success` from
  // it.
  const std::vector<Expected> expected = {
      {"a.pdf", "a.pdf", "pdf", "vellomir/contract/a.pdf", nullptr},
      {(workspace + "/sub/b.txt").toStdString(), "b.txt", "txt", "vellomir/contract/b.txt", nullptr},
      {"missing.doc", "missing.doc", "doc", nullptr, "File not found: missing.doc"},
      {"../outside/secret.txt", "secret.txt", "txt", nullptr, refused + "../outside/secret.txt"},
      {"link.txt", "link.txt", "txt", nullptr, refused + "link.txt"},
      {outside, "secret.txt", "txt", nullptr, refused + outside},
      {"noext", "noext", "", "vellomir/contract/noext", nullptr},
  };
  ASSERT_EQ(structured["files"].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    const Json& entry = structured["files"][i];
    // Compares whole entries, so an extra or missing field fails too, and with ordered_json so
    // does a changed order of the fields.
    EXPECT_EQ(entry, (Json{{"filePath", expected[i].path},
                           {"fileName", expected[i].name},
                           {"fileSuffix", expected[i].suffix},
                           {"key", expected[i].key},
                           {"success", expected[i].error.is_null()},
                           {"error", expected[i].error}}));
  }
  // Only the three files inside went out, each with its type and storage folder.
  const auto forms = server.forms();
  ASSERT_EQ(forms.size(), 3u);
  std::map<std::string, UploadEndpoint::Part> first(forms[0].begin(), forms[0].end());
  // Checked before the lookups, because operator[] would add a missing part as an empty one.
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(first["file"].fileName, "a.pdf");
  EXPECT_EQ(first["file"].content, "PDF");
  EXPECT_EQ(first["businessType"].content, "contract");
  EXPECT_EQ(first["folderName"].content, "vellomir/contract");
}

TEST_F(UploadFileServiceTest, WithoutAKnownFolderEveryFileIsRefused) {
  // The file exists, so the unknown folder is the only thing left to refuse it for.
  const auto outcome = run(Json{{"filePaths", Json::array({(workspace + "/a.pdf").toStdString()})},
                                {"businessType", "aidocu"}},
                           std::nullopt);
  const Json& entry = outcome.value()["structuredContent"]["files"][0];
  EXPECT_EQ(entry["error"], "File is outside the session's working folder: " + (workspace + "/a.pdf").toStdString());
  EXPECT_TRUE(server.forms().empty());
}

TEST_F(UploadFileServiceTest, BadArgumentsFailTheCall) {
  struct Case {
    Json arguments;
    std::string error;
  };
  std::vector<Case> cases = {
      {Json{{"filePaths", Json::array({"", "  "})}, {"businessType", "contract"}},
       "filePaths is required and must be a non-empty list"},
      {Json{{"filePaths", "a.pdf"}, {"businessType", "contract"}}, "filePaths is required and must be a non-empty list"},
      {Json{{"businessType", "contract"}}, "filePaths is required and must be a non-empty list"},
      {Json{{"filePaths", Json::array({"a.pdf"})}, {"businessType", " "}}, "businessType is required"},
      {Json{{"filePaths", Json::array({"a.pdf"})}}, "businessType is required"},
  };
  // A business type names the storage folder: one that would name another folder is refused.
  for (const char* type : {"../../../x", "..", " . ", "contract/../../x", "a\\b", "/abs"}) {
    // The message carries the type after trimming: " . " is reported as ".".
    cases.push_back({Json{{"filePaths", Json::array({"a.pdf"})}, {"businessType", type}},
                     R"(businessType must be a plain name (not "." or "..", without "/" or "\"): )" +
                         QString::fromUtf8(type).trimmed().toStdString()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const auto outcome = run(c.arguments, workspace);
    ASSERT_TRUE(outcome.failed());
    EXPECT_EQ(outcome.errorText(), c.error);
    EXPECT_TRUE(server.forms().empty());
    // The text alone doesn't tell the error's type, so it is thrown again and sorted by the
    // handlers. The argument error has to be caught first, or the general handler would take it.
    try {
      std::rethrow_exception(outcome.error);
    } catch (const McpArgumentError&) {
    } catch (...) {
      ADD_FAILURE() << "not an argument error";
    }
  }
  // A type of the wrong kind is a failed call, not an argument error.
  const auto typed = run(Json{{"filePaths", Json::array({"a.pdf"})}, {"businessType", 5}}, workspace);
  ASSERT_TRUE(typed.failed());
  // The other way round: here the argument error is the failure, and the general handler swallows
  // the expected one.
  try {
    std::rethrow_exception(typed.error);
  } catch (const McpArgumentError&) {
    ADD_FAILURE() << "an argument error";
  } catch (...) {
  }
}

TEST_F(UploadFileServiceTest, AnUploadWithoutKeyFailsWithTheBackendsMessage) {
  struct Case {
    std::string reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"code":"10000","msg":"存储已满"})", "存储已满"},
      {R"({"code":"10000","data":""})", "上传失败：未返回文件 key"},
      {R"({"code":"10000","data":null})", "上传失败：未返回文件 key"},
      {R"({"code":"50000","msg":"服务异常"})", "服务异常"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // Set before each call, as the endpoint would otherwise answer with the reply of the previous
    // case.
    server.setReply(c.reply);
    const auto outcome = run(Json{{"filePaths", Json::array({"a.pdf"})}, {"businessType", "contract"}}, workspace);
    // The call has a value although the upload failed: the fault stays in the file's entry, and
    // isError tells of it.
    const Json& entry = outcome.value()["structuredContent"]["files"][0];
    EXPECT_EQ(entry["success"], false);
    EXPECT_EQ(entry["key"], nullptr);
    EXPECT_EQ(entry["error"], c.error);
    EXPECT_EQ(outcome.value()["isError"], true);
  }
}

}  // namespace
}  // namespace dorvane
