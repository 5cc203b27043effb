/*
 * Converts an engine job into the task view the page shows, with the schedule expression parsed
 * once into its label and time, and supplies the fallback texts and the status test of the run
 * records.
 */
#include "automation/tasks/automation_records.h"

#include "automation/tasks/automation_schedule.h"
#include "engine_client/listing_records.h"

namespace dorvane {

QString TimeLabelParts::hhmm() const {
  // Two is a minimum width: shorter numbers get leading zeros, and nothing here checks the range.
  return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

AutomationTask AutomationTask::fromAutomationJob(const BorvikAutomationJob& job) {
  const AutomationScheduleView view = parseAutomationExpression(job.schedule);
  AutomationTask task;
  task.id = job.id;
  task.name = job.name.isEmpty() ? QStringLiteral("未命名任务") : job.name;
  task.prompt = job.prompt;
  task.schedule = job.schedule;
  task.scheduleLabel = view.scheduleLabel;
  task.timeLabel = view.timeLabel;
  task.model = job.model;
  task.paused = !job.enabled;
  task.workspaceDir = job.workspaceDir;
  return task;
}

bool AutomationRunningTask::isRunning() const {
  // The match is exact, case included, so the status must be trimmed before it is stored.
  return status == u"running" || status == u"pending" || status == u"working";
}

QString AutomationCompletedRecord::displayTitle() const {
  const QString trimmed = title.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("未命名执行记录") : trimmed;
}

}  // namespace dorvane
