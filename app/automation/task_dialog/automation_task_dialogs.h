#pragma once

// Opens the scheduled-task form for C++ callers (the tasks page's ShowAutomationTaskDialog): show() makes the
// form's controller and asks the window's dialog host (which listens to dialogRequested) to show it; the caller
// resumes when the form completes. A form still open when this object goes completes as dismissed.
//
//   const AutomationTaskDialogOutcome outcome = co_await taskDialogs.show(task);   // std::nullopt: a new task
#include <optional>

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "automation/task_dialog/automation_task_dialog_controller.h"

namespace dorvane {

class AutomationTaskDialogs : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application's assembly")

 public:
  AutomationTaskDialogs(AutomationTaskDialogController::Services services, QObject* parent = nullptr)
      : QObject(parent), services_(services) {}

  QCoro::Task<AutomationTaskDialogOutcome> show(std::optional<AutomationTask> editing);
  // The port the tasks page awaits.
  ShowAutomationTaskDialog port();
  int openForms() const { return openForms_; }

 signals:
  // The host shows `form` modally and closes it when the form emits closed().
  void dialogRequested(dorvane::AutomationTaskDialogController* form);

 private:
  AutomationTaskDialogController::Services services_;
  int openForms_ = 0;
};

}  // namespace dorvane
