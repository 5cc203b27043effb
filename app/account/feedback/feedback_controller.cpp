/*
 * Runs the feedback dialog: it holds the edited fields, then sends them in one detached coroutine.
 * submitTask uploads the images, gathers the optional log keys through uploadLogsIfNeeded and
 * uploadTranscript, and posts the result. open_ and submitting_ are separate, because closing the
 * dialog does not stop a running submission; its owner must keep it until submitting_ turns false.
 * A log that cannot be sent is reported but does not stop the submission, whereas a failed image
 * upload does.
 */
#include "account/feedback/feedback_controller.h"

#include <QDateTime>
#include <QPointer>

#include "account/feedback/feedback_api.h"
#include "account/feedback/feedback_log_bundle.h"
#include "account/feedback/my_feedback_controller.h"
#include "backend/app_logger.h"
#include "backend/event_tracker.h"
#include "backend/local_paths.h"
#include "common/clock.h"
#include "common/error_text.h"
#include "common/file_picker.h"
#include "common/grapheme_limit.h"
#include "common/off_thread.h"
#include "common/uncaught_errors.h"

namespace dorvane {
namespace {

constexpr char kSubmitEvent[] = "vellomir_feedback_submit";
constexpr char kLogUploadFailure[] = "反馈日志上传失败";

// Logs the failure as a warning and, when there is a tracker, records it there. It takes the
// tracker as an argument instead of reading a member, so it also works after the dialog is gone.
void reportLogUploadFailure(EventTracker* tracker, const QString& line, const std::exception_ptr& error) {
  const QString text = errorText(error);
  AppLogger::warning(line + text);
  if (tracker) tracker->trackSystemException(QStringLiteral("警告"), text, QString::fromUtf8(kLogUploadFailure), error);
}

}  // namespace

FeedbackController::FeedbackController(Services services, FeedbackRequest request, QObject* parent)
    : QObject(parent), services_(std::move(services)), request_(std::move(request)) {
  content_ = prefillText(request_.prefillContent);
}

FeedbackController::~FeedbackController() {
  // A waiter of the dialog's end is never left waiting.
  going_ = true;
  // The flag falls before the signal, so a receiver that asks isOpen() already sees false. A
  // dialog closed earlier does not emit closed() again.
  if (open_) {
    open_ = false;
    emit closed();
  }
  // submitting_ stays true here, so a waiter woken by this signal has to check isGoing() as well.
  if (submitting_) emit stateChanged();
}

QString FeedbackController::prefillText(const QString& prefill) {
  // Trimming comes first, so leading spaces do not use up any of the 500 characters.
  return leftGraphemes(prefill.trimmed(), kContentLimit);
}

int FeedbackController::contentLength() const { return countGraphemes(content_); }
int FeedbackController::contactLength() const { return countGraphemes(contact_); }

// When the limit leaves the stored text unchanged, no signal fires. The returned text is then the
// only way the view learns that its field must go back to it.
QString FeedbackController::setContent(const QString& text) {
  if (submitting_) return content_;
  const QString kept = limitGraphemeInput(content_, text, kContentLimit);
  if (kept != content_) {
    content_ = kept;
    emit contentChanged();
  }
  return content_;
}

QString FeedbackController::setContact(const QString& text) {
  if (submitting_) return contact_;
  const QString kept = limitGraphemeInput(contact_, text, kContactLimit);
  if (kept != contact_) {
    contact_ = kept;
    emit contactChanged();
  }
  return contact_;
}

void FeedbackController::pickImages() { startDetached(pickImagesTask()); }

QCoro::Task<void> FeedbackController::pickImagesTask() {
  // picking_ keeps a second panel from opening while the first is still waiting for an answer.
  if (submitting_ || picking_ || !canAddImage() || !services_.files) co_return;
  QPointer<FeedbackController> self(this);
  picking_ = true;
  QStringList picked;
  std::exception_ptr failure;
  OpenFilesRequest request;
  request.title = QStringLiteral("选择图片");
  request.nameFilters = QStringList{QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp)")};
  request.multiple = true;
  try {
    picked = co_await services_.files->openFiles(std::move(request));
  } catch (...) {
    failure = std::current_exception();
  }
  // The dialog may have been destroyed while the panel was open, so no member may be touched
  // before this check.
  if (!self) co_return;
  picking_ = false;
  if (failure) {
    const QString text = errorText(failure);
    if (services_.tracker) {
      services_.tracker->trackSystemException(QStringLiteral("警告"), text, QStringLiteral("反馈选图失败"), failure);
    }
    showMessage(QStringLiteral("选择图片失败：") + text);
    co_return;
  }
  // The panel can outlast the state it was opened in: picks that arrive after a close or during a
  // submission are dropped.
  if (open_ && !submitting_) addImages(picked);
}

// With a, b and c already chosen, picking b, d and e skips b, adds d as the fourth and stops
// before e. The signals fire once for the whole batch, and not at all when nothing was added.
void FeedbackController::addImages(const QStringList& paths) {
  bool changed = false;
  for (const QString& path : paths) {
    if (images_.size() >= kMaxImages) break;
    if (path.isEmpty() || images_.contains(path)) continue;
    images_.append(path);
    changed = true;
  }
  if (changed) {
    emit imagesChanged();
    emit stateChanged();
  }
}

void FeedbackController::removeImage(const QString& path) {
  if (submitting_) return;
  if (images_.removeAll(path) > 0) {
    emit imagesChanged();
    emit stateChanged();
  }
}

void FeedbackController::setUploadLogs(bool on) {
  if (submitting_ || uploadLogs_ == on) return;
  uploadLogs_ = on;
  emit stateChanged();
}

void FeedbackController::close() {
  if (!open_) return;
  open_ = false;
  emit closed();
}

MyFeedbackController* FeedbackController::openMyFeedback() {
  if (submitting_) return nullptr;
  // Kept until the dialog goes: the list's view may still read it while it closes.
  return new MyFeedbackController({.api = services_.api, .tracker = services_.tracker}, this);
}

void FeedbackController::showMessage(const QString& text) {
  if (services_.showMessage) services_.showMessage(text);
}

void FeedbackController::submit() { startDetached(submitTask()); }

QCoro::Task<void> FeedbackController::submitTask() {
  if (submitting_ || !open_) co_return;
  // The required-text check uses the trimmed content, so a text of only spaces is refused before
  // submitting_ is set.
  const QString content = content_.trimmed();
  if (content.isEmpty()) {
    showMessage(QStringLiteral("请填写反馈内容"));
    co_return;
  }
  QPointer<FeedbackController> self(this);
  submitting_ = true;
  emit stateChanged();
  // These copies fix what is sent, and the event tracked at the end describes the same values.
  const QString contact = contact_;
  const QStringList images = images_;
  const bool withLogs = uploadLogs_;

  bool succeeded = false;
  std::exception_ptr failure;
  try {
    QStringList keys;
    // One upload at a time keeps the keys in the order of the images. The first failure jumps to
    // the catch and nothing is posted. The keys are local, so a retry uploads every image again.
    for (const QString& path : images) {
      QString key = co_await services_.api->uploadFile(path);
      if (!self) co_return;
      keys.append(std::move(key));
    }
    LogKeys logs;
    if (withLogs) logs = co_await uploadLogsIfNeeded();
    // The log step returns normally even when the dialog went away meanwhile, so this check must
    // come before services_ is read.
    if (!self) co_return;
    const QString version = services_.appVersion ? services_.appVersion() : QString();
    FeedbackSubmission submission{.content = content,
                                  .contact = contact,
                                  .materials = keys,
                                  .sdkLogKey = logs.sdk,
                                  .clientLogKey = logs.client,
                                  .version = version};
    co_await services_.api->submitFeedback(std::move(submission));
    succeeded = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;

  const QString failureText = failure ? errorText(failure) : QString();
  if (succeeded) {
    // If the user closed the dialog during the run, neither the callback nor the thanks follows;
    // the event below is still tracked.
    if (open_) {
      if (request_.onSubmitted) request_.onSubmitted(content);
      close();
      showMessage(QStringLiteral("感谢您的反馈，我们已收到！"));
    }
  } else {
    if (services_.tracker) {
      services_.tracker->trackSystemException(QStringLiteral("错误"), failureText, QStringLiteral("意见反馈提交失败"),
                                              failure);
    }
    if (open_) {
      // Only an open dialog is unlocked here, so the user can edit and try again. A closed one
      // stays marked as submitting until the tracking below is done, because its owner may delete
      // it once the flag falls.
      submitting_ = false;
      emit stateChanged();
      showMessage(QStringLiteral("提交失败：") + failureText);
    }
  }
  if (services_.tracker) {
    // vellomir_has_log tells that the option was on, not that a log arrived. An attempt refused
    // for empty content, or one whose dialog was destroyed, never gets here.
    nlohmann::ordered_json properties{{"vellomir_is_success", succeeded},
                                      {"vellomir_has_contact", !contact.trimmed().isEmpty()},
                                      {"vellomir_has_image", !images.isEmpty()},
                                      {"vellomir_has_log", withLogs}};
    if (!failureText.isEmpty()) properties["vellomir_fail_reason"] = failureText.toStdString();
    services_.tracker->track(QString::fromLatin1(kSubmitEvent), std::move(properties));
  }
  // Closed while it ran: the owner may let the dialog go now.
  if (!open_) {
    submitting_ = false;
    emit stateChanged();
  }
}

// Tries the transcript and the client log independently, so losing one still leaves the other. A
// failed or absent log leaves its key empty, and submitBody then omits it.
QCoro::Task<FeedbackController::LogKeys> FeedbackController::uploadLogsIfNeeded() {
  QPointer<FeedbackController> self(this);
  LogKeys keys;
  // Copied up front because the catch blocks below can run after an await during which the dialog
  // was destroyed.
  EventTracker* tracker = services_.tracker;

  const QString workspace = request_.workspaceDir.trimmed();
  // The transcript needs both a working folder and a session id that passes the check; without
  // them only the client log is tried.
  if (!workspace.isEmpty() && request_.sessionId && isBundleableSessionId(*request_.sessionId)) {
    try {
      keys.sdk = co_await uploadTranscript(workspace, *request_.sessionId);
    } catch (...) {
      reportLogUploadFailure(tracker, QStringLiteral("[Feedback] SDK 日志上传失败: "), std::current_exception());
    }
    if (!self) co_return keys;
  }

  std::optional<QString> clientLog;
  try {
    if (services_.clientLogFile) {
      clientLog = co_await services_.clientLogFile();
    } else {
      clientLog = co_await AppLogger::getUploadableClientLogFile();
    }
  } catch (...) {
    clientLog.reset();  // an unreadable log counts as none
  }
  if (!self || !clientLog) co_return keys;
  try {
    keys.client = co_await services_.api->uploadFile(*clientLog, QString::fromLatin1(FeedbackApi::kLogFolder));
  } catch (...) {
    reportLogUploadFailure(tracker, QStringLiteral("[Feedback] 客户端日志上传失败: "), std::current_exception());
  }
  co_return keys;
}

QCoro::Task<QString> FeedbackController::uploadTranscript(QString workspaceDir, QString sessionId) {
  const std::optional<QString> transcripts =
      services_.transcriptFolder ? services_.transcriptFolder(workspaceDir) : findSdkSessionLogDir(workspaceDir);
  // No transcript folder, or no bundle made from it, is not an error: the empty key means there
  // was nothing to send.
  if (!transcripts) co_return QString();
  const Clock& clock = services_.clock ? *services_.clock : systemClock();
  FeedbackLogBundleRequest request{.transcriptFolder = *transcripts,
                                   .sessionId = sessionId,
                                   .tempRoot = services_.tempRoot,
                                   .nowMs = clock.now().toMSecsSinceEpoch()};
  // The lambda holds its own copy of the request, so the other thread does not depend on this
  // coroutine's variables.
  auto zipping = runOffThread([request] { return makeFeedbackLogBundle(request); });
  std::shared_ptr<FeedbackLogBundle> bundle = co_await zipping;
  if (!bundle) co_return QString();

  FeedbackApi* api = services_.api;
  QString key;
  // C++ does not allow co_await inside a catch block, so the exception is kept, the zip is
  // removed, and only then is the failure rethrown to uploadLogsIfNeeded.
  std::exception_ptr failure;
  try {
    key = co_await api->uploadFile(bundle->zipPath(), QString::fromLatin1(FeedbackApi::kLogFolder));
  } catch (...) {
    failure = std::current_exception();
  }
  // The zip goes whether or not it was sent.
  auto removing = runOffThread([bundle] { bundle->remove(); });
  co_await removing;
  if (failure) std::rethrow_exception(failure);
  co_return key;
}

}  // namespace dorvane
