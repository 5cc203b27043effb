#include "account/feedback/feedback_dialogs.h"

#include <QPointer>

#include "common/first_emission.h"
#include "common/uncaught_errors.h"

namespace dorvane {

QCoro::Task<void> FeedbackDialogs::showFeedbackDialog(FeedbackRequest request) {
  QPointer<FeedbackDialogs> self(this);
  QPointer<FeedbackController> dialog = new FeedbackController(services_, std::move(request), this);
  ++openDialogs_;
  emit dialogRequested(dialog.data());
  if (dialog && dialog->isOpen()) {
    FirstEmission<void> closed(dialog.data(), &FeedbackController::closed);
    co_await closed;
  }
  if (self) --self->openDialogs_;
  // A submission still running goes on to its end (and its tracking) before the dialog goes; the view has let
  // go of it by now.
  while (dialog && !dialog->isGoing() && dialog->submitting()) {
    // Each wait has its own awaiter: a state that changes twice in one turn resumes this loop once.
    FirstEmission<void> changed(dialog.data(), &FeedbackController::stateChanged);
    co_await changed;
  }
  if (dialog && !dialog->isGoing()) dialog->deleteLater();
}

void FeedbackDialogs::openFromMenu() { startDetached(showFeedbackDialog()); }

}  // namespace dorvane
