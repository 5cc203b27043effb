#include "account/feedback/my_feedback_controller.h"

namespace dorvane {

MyFeedbackController::MyFeedbackController(Services services, QObject* parent)
    : QObject(parent), services_(services) {}

MyFeedbackController::~MyFeedbackController() = default;

QString MyFeedbackController::footerText() const { return {}; }
void MyFeedbackController::start() {}
void MyFeedbackController::onScroll(qreal) {}
void MyFeedbackController::close() {}
QCoro::Task<void> MyFeedbackController::loadPage(int, bool) { co_return; }

}  // namespace dorvane
