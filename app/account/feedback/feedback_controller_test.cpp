// The feedback dialog's rules and its submission against the stand-in backend: what is uploaded and in which
// order, the submission's body in the backend's key order, the log bundle read back from the upload, the texts of
// every failure, the tracked events with their exact properties, and no temporary file left behind.
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "account/feedback/feedback_api.h"
#include "account/feedback/feedback_controller.h"
#include "account/feedback/feedback_dialogs.h"
#include "common/fake_file_picker.h"
#include "testing/detail_standin.h"
#include "testing/fake_event_tracker.h"
#include "testing/task_runner.h"
#include "testing/temporary_home.h"

namespace dorvane {
namespace {

using testing::DetailStandin;
using testing::FakeEventTracker;

// The path comes in by value because a coroutine copies its parameters into its own frame. The
// lambdas given to the services call this function instead of being coroutines themselves, since a
// coroutine lambda reads its captures from the closure, which may be gone when it resumes.
QCoro::Task<std::optional<QString>> answerClientLog(std::optional<QString> path) { co_return path; }

// The names of a zip's entries, in archive order.
QStringList feedbackZipNames(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 means that libzip does not take over the buffer: it reads straight from `bytes`, which
  // therefore has to live until the archive is closed.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  QStringList names;
  if (archive == nullptr) {
    ADD_FAILURE() << "not a zip: " << zip_error_strerror(&error);
    // A failed open leaves the source with the caller, so it is freed here. After a successful
    // open it belongs to the archive and zip_close() releases it, and freeing it again would be a
    // double free.
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    return names;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    // With ZIP_FL_ENC_GUESS libzip hands the name out as UTF-8 whatever encoding the entry has, so
    // fromUtf8 fits Chinese names too.
    names.append(QString::fromUtf8(zip_get_name(archive, i, ZIP_FL_ENC_GUESS)));
  }
  zip_close(archive);
  zip_error_fini(&error);
  return names;
}

class FeedbackControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs on folders
    // that could not be created.
    ASSERT_TRUE(home.isValid() && temp.isValid() && files.isValid());
    // The engine's transcripts of the working folder /work/合同审查: this conversation and another one.
    const QString transcripts = home.filePath(QStringLiteral(".vellomir/projects/合同审查"));
    // The conversation s1 has both a transcript file and a folder of the same name, and both
    // belong in its bundle. s2 lies beside them to show that a neighbour is not packed.
    write(transcripts + QStringLiteral("/s1.jsonl"), "{\"type\":\"user\"}\n");
    write(transcripts + QStringLiteral("/s1/tool-1.txt"), "工具输出");
    write(transcripts + QStringLiteral("/s2.jsonl"), "another conversation");
    clientLog = files.filePath(QStringLiteral("client.log"));
    write(*clientLog, "[WARN] something\n");
  }

  // Creates the missing parent folders first. The function is static void because ASSERT_TRUE
  // needs a void function; a failure ends write() only, and the caller carries on. The file is
  // flushed and closed when `file` goes out of scope.
  static void write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  // Saves a real 40 by 30 picture and returns its path; QImage takes the format from the name's
  // extension. EXPECT is used since a function that returns a value cannot use ASSERT.
  QString image(const QString& name) {
    const QString path = files.filePath(name);
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    EXPECT_TRUE(picture.save(path));
    return path;
  }

  std::unique_ptr<FeedbackController> open(FeedbackRequest request = {}) {
    // The log path is copied when the dialog is opened, so a test that wants no client log has to
    // reset `clientLog` before it calls open(). A later change does not reach this dialog.
    std::optional<QString> log = clientLog;
    return std::make_unique<FeedbackController>(
        FeedbackController::Services{
            .api = &api,
            .files = &picker,
            .tracker = &tracker,
            .clock = &standin.clock(),
            .showMessage = [this](const QString& text) { messages.append(text); },
            .appVersion = [] { return QStringLiteral(" 1.2.3 "); },
            .clientLogFile = [log] { return answerClientLog(log); },
            .tempRoot = temp.path()},
        std::move(request));
  }
  // A request as it comes from a reply in a conversation. The blanks around the text and the
  // working folder are deliberate: the dialog's content and the name of the zip are expected
  // without them. Passing a null session id gives a request with a folder but no conversation.
  FeedbackRequest fromReply(QString sessionId = QStringLiteral("s1")) {
    return {.prefillContent = QStringLiteral("  回复正文  "),
            .workspaceDir = QStringLiteral(" /work/合同审查 "),
            .sessionId = sessionId,
            .onSubmitted = [this](QString content) { submitted.append(content); }};
  }
  Json submitBodies() { return standin.requestBodies(QString::fromLatin1(FeedbackApi::kSubmitPath)); }
  nlohmann::json uploads() { return standin.state().uploads.List()["uploads"]; }
  // Hidden and System are included so that dot files and broken links count as leftovers too.
  // Without NoDotAndDotDot the list would never be empty.
  QStringList leftInTemp() const {
    return QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  }
  // Expects exactly one submission event since the last clear, so a test that submits in a loop
  // has to clear `tracker.events` each round. With no event it returns an empty value instead of
  // calling back() on an empty list, and the test goes on to fail at its comparison. ordered_json
  // keeps the properties in insertion order, so the dumped text checks their order as well.
  nlohmann::ordered_json submitEvent() {
    const auto events = tracker.eventsNamed(QStringLiteral("vellomir_feedback_submit"));
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? nlohmann::ordered_json() : events.back().properties;
  }

  QTemporaryDir home;
  QTemporaryDir temp;
  QTemporaryDir files;
  // Members are built in the order they are declared: `home` has to exist before its path is put
  // into the environment, and `standin` before `api` takes its request object.
  testing::TemporaryHome homeVariable{home.path()};
  DetailStandin standin;
  FeedbackApi api{standin.request()};
  FakeFilePicker picker;
  FakeEventTracker tracker;
  QStringList messages;
  QStringList submitted;
  // A path, or nothing when there is no log to send. open() copies it into the service that
  // answers the controller.
  std::optional<QString> clientLog;
};

// Follows one submission with everything filled in, from the trimmed fields through the four
// uploads to the body that refers to them by key, and then the closed dialog and its single event.
TEST_F(FeedbackControllerTest, SubmitsImagesTheConversationsLogsAndTheReportInOrder) {
  auto dialog = open(fromReply());
  EXPECT_EQ(dialog->content(), QStringLiteral("回复正文"));
  dialog->setContent(QStringLiteral("  合同审查结论不完整  "));
  dialog->setContact(QStringLiteral(" 13800000000 "));
  dialog->addImages({image(QStringLiteral("第一张.png")), image(QStringLiteral("b.png"))});

  QSignalSpy closed(dialog.get(), &FeedbackController::closed);
  const qint64 nowMs = standin.clock().now().toMSecsSinceEpoch();
  const auto outcome = testing::runTask(dialog->submitTask());
  ASSERT_TRUE(outcome.finished && !outcome.failed()) << outcome.errorText();

  // Images one after another, then the zipped conversation, then the client log.
  const nlohmann::json sent = uploads();
  // Two images, one zip and one client log make four. This is an ASSERT because the checks below
  // index the list up to sent[3].
  ASSERT_EQ(sent.size(), 4u) << sent.dump() << messages.join(u'|').toStdString();
  const auto expectUpload = [&](size_t i, const std::string& filename, const std::string& folder) {
    EXPECT_EQ(sent[i]["filename"], filename) << i;
    EXPECT_EQ(sent[i]["folderName"], folder) << i;
    EXPECT_EQ(sent[i]["businessType"], "feedback") << i;
  };
  expectUpload(0, "第一张.png", "vellomir/feedback");
  expectUpload(1, "b.png", "vellomir/feedback");
  // The name starts with the last part of the working folder: " /work/合同审查 " gives 合同审查, followed
  // by an underscore, the time and the extension.
  const std::string zipName = "合同审查_" + std::to_string(nowMs) + ".zip";
  expectUpload(2, zipName, "vellomir/feedback/logs");
  expectUpload(3, "client.log", "vellomir/feedback/logs");
  // The bundle holds this conversation only.
  const std::optional<std::string> zip = standin.state().uploads.Content(sent[2]["key"]);
  // The optional is dereferenced in the next check, so the test has to stop here if the upload is
  // not stored.
  ASSERT_TRUE(zip);
  // The folder has an entry of its own, "s1/", ahead of the file in it. s2.jsonl is absent
  // although it lies in the same transcript folder.
  EXPECT_EQ(feedbackZipNames(*zip), (QStringList{QStringLiteral("s1.jsonl"), QStringLiteral("s1/"),
                                         QStringLiteral("s1/tool-1.txt")}));
  EXPECT_EQ(standin.state().uploads.Content(sent[3]["key"]), std::optional<std::string>("[WARN] something\n"));

  // The body in the backend's key order, with the storage keys the uploads gave.
  const Json bodies = submitBodies();
  ASSERT_EQ(bodies.size(), 1u);
  // nlohmann::json turns a braced list into an object only if each element is a pair that starts
  // with a string. The outer list therefore becomes an object, while the two keys under
  // "materials" stay an array.
  const Json expected = {{"content", "合同审查结论不完整"},
                         {"contact", "13800000000"},
                         {"materials", {sent[0]["key"], sent[1]["key"]}},
                         {"sdkLogKey", sent[2]["key"]},
                         {"clientLogKey", sent[3]["key"]},
                         {"version", "1.2.3"},
                         {"platform", "linux"}};
  // The dumped texts are compared so that the order of the keys counts, not only their values.
  EXPECT_EQ(bodies[0].dump(), expected.dump());

  EXPECT_EQ(submitted, QStringList{QStringLiteral("合同审查结论不完整")});
  EXPECT_EQ(closed.size(), 1);
  EXPECT_FALSE(dialog->isOpen());
  EXPECT_EQ(messages, QStringList{QStringLiteral("感谢您的反馈，我们已收到！")});
  // The event carries flags only: whether there was a contact, an image and a log, not their
  // content.
  EXPECT_EQ(submitEvent().dump(), nlohmann::ordered_json({{"vellomir_is_success", true},
                                                          {"vellomir_has_contact", true},
                                                          {"vellomir_has_image", true},
                                                          {"vellomir_has_log", true}})
                                      .dump());
  EXPECT_TRUE(tracker.exceptions.empty());
  // The zip is built below `tempRoot`, which is this folder, so an empty listing shows that it was
  // removed after its upload.
  EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(u' ').toStdString();
}

// Runs one submission for each combination of option, request and client log, and checks which
// folders were uploaded to and which keys the body has. A log that is not there is skipped
// quietly: its key is missing from the body and the submission still succeeds.
TEST_F(FeedbackControllerTest, WhatTheLogOptionSends) {
  struct Case {
    const char* why;
    FeedbackRequest request;
    bool uploadLogs;
    bool clientLogExists;
    std::vector<std::string> uploadedFolders;  // in order
    std::vector<std::string> bodyKeys;
  };
  // The keys present in each body here. The contact is blank and no image is added, so log keys
  // are the only ones that can join them, and they stand between the content and the version.
  const std::vector<std::string> base = {"content", "version", "platform"};
  const std::vector<Case> cases = {
      {"option off: nothing uploaded", fromReply(), false, true, {}, base},
      {"no working folder: only the client log", {}, true, true, {"vellomir/feedback/logs"},
       {"content", "clientLogKey", "version", "platform"}},
      {"no working folder and an empty client log: nothing", {}, true, false, {}, base},
      {"no session: no transcript", fromReply(QString()), true, true, {"vellomir/feedback/logs"},
       {"content", "clientLogKey", "version", "platform"}},
      {"a transcript folder that does not exist: no zip",
       {.workspaceDir = QStringLiteral("/work/无此文件夹"), .sessionId = QStringLiteral("s1")}, true, true,
       {"vellomir/feedback/logs"}, {"content", "clientLogKey", "version", "platform"}},
      {"a session without files: no zip", fromReply(QStringLiteral("s9")), true, false, {}, base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The uploads, requests and events of the round before have to go, as the checks below count
    // from zero: one body and one event per case.
    standin.state().uploads.Clear();
    standin.clearRequests();
    tracker.events.clear();
    // This has to come before open(), which copies the path. The end of the loop puts it back for
    // the next case.
    if (!c.clientLogExists) clientLog.reset();
    auto dialog = open(c.request);
    dialog->setContent(QStringLiteral("问题"));
    dialog->setContact(QStringLiteral("   "));
    dialog->setUploadLogs(c.uploadLogs);
    ASSERT_TRUE(testing::runTask(dialog->submitTask()).finished);
    std::vector<std::string> folders;
    for (const auto& upload : uploads()) folders.push_back(upload["folderName"]);
    EXPECT_EQ(folders, c.uploadedFolders);
    const Json bodies = submitBodies();
    ASSERT_EQ(bodies.size(), 1u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : bodies[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, c.bodyKeys) << "a blank contact is left out";
    // vellomir_has_log follows the option and not the outcome. In the case with neither a working
    // folder nor a client log it is true although nothing was uploaded.
    EXPECT_EQ(submitEvent().dump(), nlohmann::ordered_json({{"vellomir_is_success", true},
                                                            {"vellomir_has_contact", false},
                                                            {"vellomir_has_image", false},
                                                            {"vellomir_has_log", c.uploadLogs}})
                                        .dump());
    EXPECT_TRUE(leftInTemp().isEmpty());
    clientLog = files.filePath(QStringLiteral("client.log"));
  }
}

// Logs are an extra: when one cannot be uploaded the report is still sent without its key, the
// user sees the usual thanks, and the failure goes to the tracker as a warning and to the log.
TEST_F(FeedbackControllerTest, FailedLogUploadsLeaveTheirKeysOutAndNoZipBehind) {
  auto dialog = open(fromReply());
  dialog->setContent(QStringLiteral("问题"));
  // The zip is the first upload and fails on the server; the client log's reply carries no key.
  standin.overrideAnswer(QString::fromLatin1(FeedbackApi::kUploadPath), Json::object(), 500, 1);
  ASSERT_TRUE(testing::runTask(dialog->submitTask()).finished);
  // The last argument limits an override to one answer. The first override was used up by the
  // first dialog's zip, so this one meets the second dialog's zip, and both client logs get the
  // normal answer. That is why both bodies lack sdkLogKey but have clientLogKey.
  standin.overrideAnswer(QString::fromLatin1(FeedbackApi::kUploadPath), {{"code", "10000"}, {"msg", "无key"}}, 200, 1);
  dialog = open(fromReply());
  dialog->setContent(QStringLiteral("第二次"));
  ASSERT_TRUE(testing::runTask(dialog->submitTask()).finished);

  const Json bodies = submitBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_FALSE(bodies[0].contains("sdkLogKey"));
  EXPECT_TRUE(bodies[0].contains("clientLogKey")) << "the client log goes up anyway";
  EXPECT_FALSE(bodies[1].contains("sdkLogKey"));
  EXPECT_TRUE(bodies[1].contains("clientLogKey"));
  // One exception for each failed zip. It is an ASSERT because the second entry is indexed below.
  ASSERT_EQ(tracker.exceptions.size(), 2u);
  for (const auto& exception : tracker.exceptions) {
    EXPECT_EQ(exception.level, QStringLiteral("警告"));
    EXPECT_EQ(exception.type, QStringLiteral("反馈日志上传失败"));
  }
  EXPECT_EQ(tracker.exceptions[1].message, QStringLiteral("无key"));
  EXPECT_TRUE(standin.backend().log.contains(QStringLiteral("[Feedback] SDK 日志上传失败: ")));
  EXPECT_EQ(messages, (QStringList{QStringLiteral("感谢您的反馈，我们已收到！"), QStringLiteral("感谢您的反馈，我们已收到！")}));
  EXPECT_TRUE(leftInTemp().isEmpty()) << "a failed upload leaves no zip";
}

// Unlike a log, an image that cannot be uploaded ends the whole attempt, as does a refused
// submission. The message is a fixed prefix and the backend's own text, or a fixed text if the
// reply has none. These replies have status 200, so the failure shows only in their content.
TEST_F(FeedbackControllerTest, FailuresEndTheAttemptWithTheirTexts) {
  struct Case {
    const char* why;
    QString path;
    Json reply;
    int status;
    QString message;
  };
  const Case cases[] = {
      {"an image upload without a key", QString::fromLatin1(FeedbackApi::kUploadPath),
       {{"code", "10000"}, {"msg", "存储服务繁忙"}}, 200, QStringLiteral("提交失败：存储服务繁忙")},
      {"an image upload without a key or a message", QString::fromLatin1(FeedbackApi::kUploadPath),
       {{"code", "10000"}}, 200, QStringLiteral("提交失败：文件上传失败：未返回文件 key")},
      {"a business failure of the submission", QString::fromLatin1(FeedbackApi::kSubmitPath),
       {{"code", "40000"}, {"msg", "内容含敏感词"}}, 200, QStringLiteral("提交失败：内容含敏感词")},
      {"an envelope the client passes through", QString::fromLatin1(FeedbackApi::kSubmitPath),
       {{"code", "50006"}, {"msg", "操作过于频繁"}}, 200, QStringLiteral("提交失败：操作过于频繁")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    messages.clear();
    tracker.events.clear();
    tracker.exceptions.clear();
    standin.overrideAnswer(c.path, c.reply, c.status, 1);
    auto dialog = open();
    dialog->setContent(QStringLiteral("报告"));
    // With the logs off, the image is the only upload, so an override of the upload path is sure
    // to meet it.
    dialog->setUploadLogs(false);
    dialog->addImages({image(QStringLiteral("a.png"))});
    ASSERT_TRUE(testing::runTask(dialog->submitTask()).finished);
    EXPECT_EQ(messages, QStringList{c.message});
    // A failed attempt keeps the dialog open with its text and image, so nothing has to be entered
    // again.
    EXPECT_TRUE(dialog->isOpen());
    EXPECT_FALSE(dialog->submitting()) << "the user can send again";
    EXPECT_EQ(dialog->content(), QStringLiteral("报告"));
    EXPECT_EQ(dialog->images().size(), 1);
    ASSERT_EQ(tracker.exceptions.size(), 1u);
    EXPECT_EQ(tracker.exceptions[0].level, QStringLiteral("错误"));
    EXPECT_EQ(tracker.exceptions[0].type, QStringLiteral("意见反馈提交失败"));
    EXPECT_TRUE(tracker.exceptions[0].hasCause);
    // The event has the reason without the prefix that the user sees: "提交失败：存储服务繁忙" loses its
    // first five characters and leaves "存储服务繁忙".
    const QString reason = c.message.mid(QStringLiteral("提交失败：").size());
    EXPECT_EQ(submitEvent().dump(), nlohmann::ordered_json({{"vellomir_is_success", false},
                                                            {"vellomir_has_contact", false},
                                                            {"vellomir_has_image", true},
                                                            {"vellomir_has_log", false},
                                                            {"vellomir_fail_reason", reason.toStdString()}})
                                        .dump());
  }
  EXPECT_TRUE(submitted.isEmpty());
}

// Content made of blanks only counts as empty. The check comes before any request, and since no
// attempt was made there is no failure event either.
TEST_F(FeedbackControllerTest, EmptyContentSendsAndTracksNothing) {
  auto dialog = open();
  dialog->setContent(QStringLiteral(" \n\t "));
  ASSERT_TRUE(testing::runTask(dialog->submitTask()).finished);
  EXPECT_EQ(messages, QStringList{QStringLiteral("请填写反馈内容")});
  EXPECT_FALSE(dialog->submitting());
  EXPECT_TRUE(standin.requests(QString::fromLatin1(FeedbackApi::kSubmitPath)).empty());
  EXPECT_TRUE(tracker.events.empty());
}

TEST_F(FeedbackControllerTest, ClosedDuringTheSubmissionItEndsQuietlyButIsTracked) {
  std::optional<QString> log = clientLog;
  FeedbackDialogs dialogs({.api = &api,
                           .files = &picker,
                           .tracker = &tracker,
                           .clock = &standin.clock(),
                           .showMessage = [this](const QString& text) { messages.append(text); },
                           .clientLogFile = [log] { return answerClientLog(log); },
                           .tempRoot = temp.path()});
  // A QPointer turns null when its object is deleted, which the end of the test uses to see the
  // controller go.
  QPointer<FeedbackController> shown;
  QObject::connect(&dialogs, &FeedbackDialogs::dialogRequested, [&](FeedbackController* dialog) { shown = dialog; });
  // Showing the dialog has to emit dialogRequested before its first suspension, as `shown` is
  // checked on the next line without running the event loop. The connection must therefore be made
  // beforehand.
  testing::RunningTask<void> showing(dialogs.showFeedbackDialog(fromReply()));
  ASSERT_TRUE(shown);
  EXPECT_EQ(dialogs.openDialogs(), 1);
  shown->setContent(QStringLiteral("问题"));
  // submit() starts the work and returns without waiting, so the dialog can be closed while the
  // requests are still under way.
  shown->submit();
  EXPECT_TRUE(shown->submitting());
  shown->close();
  // The event and the body are read right after this wait, so the submission has to be through by
  // the time it returns. Closing the dialog does not cancel it.
  ASSERT_TRUE(showing.wait().finished);
  EXPECT_EQ(dialogs.openDialogs(), 0);
  EXPECT_EQ(submitEvent()["vellomir_is_success"], true) << "the submission went on to its end";
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_TRUE(submitted.isEmpty()) << "no callback once closed";
  EXPECT_EQ(submitBodies().size(), 1u);
  // The deletion may come later than the end of the task, so the test keeps waiting until the
  // pointer is cleared.
  ASSERT_TRUE(testing::waitUntil([&] { return shown.isNull(); })) << "the closed dialog goes when it is done";
  EXPECT_TRUE(leftInTemp().isEmpty());
}

TEST_F(FeedbackControllerTest, PrefillAndLimitsCountUserPerceivedCharacters) {
  QString many;
  // One such thumb is a single character to the user but two code points and four UTF-16 units.
  // The 501 of them are 2004 units, and cutting to 500 characters has to leave 2000, not 500.
  for (int i = 0; i < 501; ++i) many += QStringLiteral("👍🏽");
  const struct {
    QString prefill;
    QString expected;
  } prefills[] = {
      {QString(600, u'字'), QString(500, u'字')},
      {QStringLiteral("   "), QString()},
      {QStringLiteral("  短  "), QStringLiteral("短")},
      {many, many.left(many.size() - QStringLiteral("👍🏽").size())},
      {QString(499, u'a') + QStringLiteral("e\u0301\u0301x"), QString(499, u'a') + QStringLiteral("e\u0301\u0301")},
  };
  // A prefill is trimmed and then cut. In the last row 499 letters and an e with two accents make
  // 500 characters in 502 units, so only the x is dropped and the accents stay with their letter.
  for (const auto& c : prefills) {
    auto dialog = open({.prefillContent = c.prefill});
    EXPECT_EQ(dialog->content(), c.expected);
    EXPECT_LE(dialog->contentLength(), 500);
  }

  auto dialog = open();
  // setContent() returns the text that was kept, so the caller can show it in the field in place
  // of what was entered.
  EXPECT_EQ(dialog->setContent(QString(520, u'字')), QString(500, u'字')) << "a long paste is cut";
  EXPECT_EQ(dialog->contentLength(), 500);
  EXPECT_EQ(dialog->setContent(QString(500, u'字') + QStringLiteral("多")), QString(500, u'字'))
      << "a full field refuses more";
  // The family is three emoji joined into one character. After 99 digits it is the hundredth, so
  // it stays whole and the x goes.
  EXPECT_EQ(dialog->setContact(QString(99, u'1') + QStringLiteral("👨‍👩‍👧x")), QString(99, u'1') + QStringLiteral("👨‍👩‍👧"));
  EXPECT_EQ(dialog->contactLength(), 100);
}

TEST_F(FeedbackControllerTest, ImagesAreAtMostFourWithoutRepeats) {
  auto dialog = open();
  QSignalSpy changed(dialog.get(), &FeedbackController::imagesChanged);
  // The empty path and the second 1.png are passed over and do not use up a place, so 3.png and
  // 4.png still fit. 5.png and 6.png come after the fourth image and are dropped.
  picker.filesAnswer = {QStringLiteral("/p/1.png"), QString(), QStringLiteral("/p/2.png"), QStringLiteral("/p/1.png"),
                        QStringLiteral("/p/3.png"), QStringLiteral("/p/4.png"), QStringLiteral("/p/5.png"),
                        QStringLiteral("/p/6.png")};
  ASSERT_TRUE(testing::runTask(dialog->pickImagesTask()).finished);
  EXPECT_EQ(dialog->images(), (QStringList{QStringLiteral("/p/1.png"), QStringLiteral("/p/2.png"),
                                          QStringLiteral("/p/3.png"), QStringLiteral("/p/4.png")}));
  EXPECT_FALSE(dialog->canAddImage());
  EXPECT_EQ(picker.openRequests.size(), 1);
  ASSERT_TRUE(testing::runTask(dialog->pickImagesTask()).finished);
  EXPECT_EQ(picker.openRequests.size(), 1) << "no panel with four images";

  dialog->removeImage(QStringLiteral("/p/2.png"));
  EXPECT_TRUE(dialog->canAddImage());
  picker.filesAnswer = {QStringLiteral("/p/1.png")};
  ASSERT_TRUE(testing::runTask(dialog->pickImagesTask()).finished);
  EXPECT_EQ(dialog->images().size(), 3) << "an image already chosen adds nothing";
  picker.filesAnswer = {};
  ASSERT_TRUE(testing::runTask(dialog->pickImagesTask()).finished);
  EXPECT_EQ(dialog->images().size(), 3) << "a cancelled panel changes nothing";
  // One signal for the first pick, however many images it added, and one for the removal. The pick
  // with a full list, the repeated image and the cancelled panel give none.
  EXPECT_EQ(changed.size(), 2);
}

}  // namespace
}  // namespace dorvane
