/*
 * Turns feedback actions into backend requests and their replies into a storage key, a plain
 * return or a page of items. Every failure leaves as an exception, so a caller that gets past
 * co_await has a success. Files go up first, because the submission carries only the keys that
 * uploadFile returned. The arguments are taken by value, which keeps them alive in the coroutine
 * while the request is pending.
 */
#include "account/feedback/feedback_api.h"

#include <QFileInfo>

#include "backend/request.h"
#include "common/platform_values.h"

namespace dorvane {
namespace {

constexpr char kBusinessType[] = "feedback";

// An envelope the request client hands back for the caller to judge ("403", "5000x") is a failure here.
void throwIfPassedThrough(const Json& envelope) {
  if (Request::isUserVisibleFailureResponse(envelope)) {
    throw RequestException(Request::businessFailureMessage(envelope, QStringLiteral("请求失败")));
  }
}

}  // namespace

QCoro::Task<QString> FeedbackApi::uploadFile(QString path, QString folderName) {
  // Checked before the form is built, so a missing path or a folder fails without a request.
  const QFileInfo file(path);
  if (!file.exists() || !file.isFile()) throw RequestException(QStringLiteral("文件不存在：") + path);
  MultipartForm form;
  form.files.push_back(MultipartForm::File{QStringLiteral("file"), file.fileName(), path, QByteArray()});
  form.fields.push_back({QStringLiteral("businessType"), QString::fromLatin1(kBusinessType)});
  form.fields.push_back({QStringLiteral("folderName"), folderName});
  const Json reply = co_await request_.upload(std::move(form));
  const QString key = textOf(member(reply, "data"));
  // A key counts only in a reply that is not a failure. Otherwise the backend's own message wins,
  // with the fixed text as the fallback when it is empty.
  if (!key.isEmpty() && !Request::isUserVisibleFailureResponse(reply)) co_return key;
  const QString message = textOf(member(reply, "msg"));
  throw RequestException(message.isEmpty() ? QStringLiteral("文件上传失败：未返回文件 key") : message);
}

// Content and platform are always written, even for empty content; requiring a text is the
// caller's job. A contact of only spaces is dropped, since it is tested after trimming.
Json FeedbackApi::submitBody(const FeedbackSubmission& submission) {
  Json body = Json::object();
  body["content"] = utf8(submission.content.trimmed());
  if (const QString contact = submission.contact.trimmed(); !contact.isEmpty()) body["contact"] = utf8(contact);
  if (!submission.materials.isEmpty()) body["materials"] = toJson(submission.materials);
  if (!submission.sdkLogKey.isEmpty()) body["sdkLogKey"] = utf8(submission.sdkLogKey);
  if (!submission.clientLogKey.isEmpty()) body["clientLogKey"] = utf8(submission.clientLogKey);
  if (const QString version = submission.version.trimmed(); !version.isEmpty()) body["version"] = utf8(version);
  body["platform"] = kWirePlatform;
  return body;
}

QCoro::Task<void> FeedbackApi::submitFeedback(FeedbackSubmission submission) {
  Json body{{"data", submitBody(submission)}};
  const Json reply = co_await request_.post(QString::fromLatin1(kSubmitPath), std::move(body));
  throwIfPassedThrough(reply);
}

QCoro::Task<FeedbackPage> FeedbackApi::getMyFeedback(int pageNum) {
  // The page number is sent as given, with no range check here.
  Json body{{"data", {{"pageNum", pageNum}, {"pageSize", kPageSize}}}};
  const Json reply = co_await request_.post(QString::fromLatin1(kListPath), std::move(body));
  throwIfPassedThrough(reply);
  co_return FeedbackPage::fromData(member(reply, "data"));
}

}  // namespace dorvane
