/*
 * Stores the new map of runs before signalling, so slots reading value() see it.
 */
#include "automation/tasks/automation_running_tasks.h"

namespace dorvane {

void AutomationRunningTasks::setValue(QMap<QString, AutomationRunningTask> value) {
  if (value == value_) return;
  value_ = std::move(value);
  emit changed();
}

}  // namespace dorvane
