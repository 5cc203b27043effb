#pragma once

// The backend's feedback calls: file uploads (images and log files), the submission and the list of the user's
// own feedback. Envelopes that the request client passes through (an expired login, the "5000x" codes) count as
// failures carrying the backend's message.
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "account/feedback/feedback_item.h"
#include "backend/json_text.h"

namespace dorvane {

class Request;

// What a submission sends; empty texts and lists are left out of the body.
struct FeedbackSubmission {
  QString content;
  QString contact;
  QStringList materials;  // image storage keys, in the order of the images
  QString sdkLogKey;
  QString clientLogKey;
  QString version;
};

class FeedbackApi {
 public:
  static constexpr char kImageFolder[] = "vellomir/feedback";
  static constexpr char kLogFolder[] = "vellomir/feedback/logs";
  static constexpr char kUploadPath[] = "/vellomir/v1/file/upload";
  static constexpr char kSubmitPath[] = "/vellomir/feedback/submit";
  static constexpr char kListPath[] = "/vellomir/feedback/list";
  static constexpr int kPageSize = 10;

  explicit FeedbackApi(Request& request) : request_(request) {}
  virtual ~FeedbackApi() = default;

  // The storage key of the uploaded file. Throws RequestException "文件不存在：<path>" when there is no file,
  // with the reply's "msg" (or "文件上传失败：未返回文件 key") when the reply gives no key; transport errors
  // pass on as the request client throws them.
  virtual QCoro::Task<QString> uploadFile(QString path, QString folderName = QString::fromLatin1(kImageFolder));
  // Posts the submission; any reply the request client returns as a success is one.
  virtual QCoro::Task<void> submitFeedback(FeedbackSubmission submission);
  // Page `pageNum` (from 1) of the user's feedback, ten a page.
  virtual QCoro::Task<FeedbackPage> getMyFeedback(int pageNum);

  // The submission's body, keys in the backend's order: content, contact, materials, sdkLogKey, clientLogKey,
  // version, platform.
  static Json submitBody(const FeedbackSubmission& submission);

 private:
  Request& request_;
};

}  // namespace dorvane
