#include "automation/task_dialog/automation_task_dialogs.h"

#include <QPointer>

namespace dorvane {

QCoro::Task<AutomationTaskDialogOutcome> AutomationTaskDialogs::show(std::optional<AutomationTask> editing) {
  QPointer<AutomationTaskDialogs> self(this);
  QPointer<AutomationTaskDialogController> form = new AutomationTaskDialogController(services_, std::move(editing), this);
  ++openForms_;
  emit dialogRequested(form.data());
  auto answer = form->result();
  AutomationTaskDialogOutcome outcome = co_await std::move(answer);
  if (self) --self->openForms_;
  // The view lets go of the form when it closes; the form goes after the events already queued for it.
  if (form && !form->isGoing()) form->deleteLater();
  co_return outcome;
}

ShowAutomationTaskDialog AutomationTaskDialogs::port() {
  QPointer<AutomationTaskDialogs> self(this);
  return [self](std::optional<AutomationTask> editing) -> QCoro::Task<AutomationTaskDialogOutcome> {
    if (!self) {
      return []() -> QCoro::Task<AutomationTaskDialogOutcome> {
        co_return AutomationTaskDialogOutcome{.kind = AutomationTaskDialogOutcome::Kind::dismissed, .draft = {}};
      }();
    }
    return self->show(std::move(editing));
  };
}

}  // namespace dorvane
