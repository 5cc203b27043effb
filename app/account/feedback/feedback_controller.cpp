#include "account/feedback/feedback_controller.h"

#include "account/feedback/my_feedback_controller.h"

namespace dorvane {

FeedbackController::FeedbackController(Services services, FeedbackRequest request, QObject* parent)
    : QObject(parent), services_(std::move(services)), request_(std::move(request)) {}
FeedbackController::~FeedbackController() = default;
int FeedbackController::contentLength() const { return 0; }
int FeedbackController::contactLength() const { return 0; }
QString FeedbackController::setContent(const QString& text) { return text; }
QString FeedbackController::setContact(const QString& text) { return text; }
void FeedbackController::pickImages() {}
QCoro::Task<void> FeedbackController::pickImagesTask() { co_return; }
void FeedbackController::addImages(const QStringList&) {}
void FeedbackController::removeImage(const QString&) {}
void FeedbackController::setUploadLogs(bool) {}
void FeedbackController::submit() {}
QCoro::Task<void> FeedbackController::submitTask() { co_return; }
void FeedbackController::close() {}
MyFeedbackController* FeedbackController::openMyFeedback() { return nullptr; }
QString FeedbackController::prefillText(const QString& prefill) { return prefill; }
QCoro::Task<FeedbackController::LogKeys> FeedbackController::uploadLogsIfNeeded() { co_return LogKeys{}; }
QCoro::Task<QString> FeedbackController::uploadTranscript(QString, QString) { co_return QString(); }
void FeedbackController::showMessage(const QString&) {}

}  // namespace dorvane
