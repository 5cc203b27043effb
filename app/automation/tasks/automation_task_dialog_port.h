#pragma once

// How the tasks page asks for the create and edit dialog: the page awaits the outcome and runs the action it
// names (save the draft, delete or pause/resume the edited task). The dialog talks to no engine itself.
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "automation/tasks/automation_records.h"

namespace dorvane {

struct AutomationTaskDialogOutcome {
  enum class Kind { dismissed, saved, deleteRequested, pauseToggled };
  Kind kind = Kind::dismissed;
  std::optional<AutomationTaskDraft> draft;  // set only for `saved`
};

// Shows the dialog for a new task (no task) or for editing `editing`; completes when it closes. The page may go
// while the dialog is open, and with it this function object: return the task of a coroutine function that
// takes its arguments by value, never a capturing lambda coroutine.
using ShowAutomationTaskDialog =
    std::function<QCoro::Task<AutomationTaskDialogOutcome>(std::optional<AutomationTask> editing)>;

}  // namespace dorvane
