#pragma once

// Opens the feedback dialog for C++ callers and the user menu: showFeedbackDialog() makes the dialog's controller
// and asks the window's dialog host (which listens to dialogRequested) to show it; the task completes when the
// dialog closes.
//
//   co_await dialogs.showFeedbackDialog({.prefillContent = reply, .workspaceDir = dir, .sessionId = id});
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "account/feedback/feedback_controller.h"
#include "account/feedback/feedback_request.h"

namespace dorvane {

class FeedbackDialogs : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application's assembly")

 public:
  explicit FeedbackDialogs(FeedbackController::Services services, QObject* parent = nullptr)
      : QObject(parent), services_(std::move(services)) {}

  // Shows the dialog; completes when it closes and a submission it started has ended.
  QCoro::Task<void> showFeedbackDialog(FeedbackRequest request = {});
  // The user menu's entry: no prefill, no working folder, no session.
  Q_INVOKABLE void openFromMenu();
  int openDialogs() const { return openDialogs_; }

 signals:
  // The host shows `dialog` modally and lets it go when the dialog emits closed().
  void dialogRequested(dorvane::FeedbackController* dialog);

 private:
  FeedbackController::Services services_;
  int openDialogs_ = 0;
};

}  // namespace dorvane
