/*
 * Finds runs that have newly finished between loads and sends their outcome to the event tracker.
 * The first sync only records the keys already finished; later calls return one result for each
 * key not met before, with a duration if the run was seen in progress. The set of known keys lasts
 * as long as the object, and sync needs the running map from before the current load, since a
 * finished run is no longer in the new one.
 */
#include "automation/tasks/automation_run_result_tracking.h"

#include <algorithm>

#include "automation/tasks/automation_run_lists.h"
#include "backend/event_tracker.h"

namespace dorvane {

std::vector<AutomationRunResult> AutomationRunResultTracking::sync(
    const QList<AutomationCompletedRecord>& finished, const QMap<QString, AutomationRunningTask>& previousRunning,
    const QList<AutomationTask>& tasks, const QDateTime& now) {
  std::vector<AutomationRunResult> results;
  // Otherwise the runs that finished before the first load would be reported as new.
  if (!primed_) {
    for (const AutomationCompletedRecord& record : finished) {
      const QString key = record.sessionKey.trimmed();
      if (!key.isEmpty()) tracked_.insert(key);
    }
    primed_ = true;
    return results;
  }
  for (const AutomationCompletedRecord& record : finished) {
    const QString key = record.sessionKey.trimmed();
    if (key.isEmpty() || tracked_.contains(key)) continue;
    // Marked at once, so a second record with the same key in this list adds no further result.
    tracked_.insert(key);

    AutomationRunResult result;
    const std::optional<AutomationTask> task = findTaskForCompletedRecord(record, tasks);
    // A run that matches no task is reported under its session key.
    result.taskId = task && !task->id.trimmed().isEmpty() ? task->id.trimmed() : key;
    result.success = record.status == u"completed";
    if (const auto earlier = previousRunning.constFind(key); earlier != previousRunning.cend()) {
      // Measured up to the load that noticed the end, not to the recorded finish time.
      result.durationMs = std::max<qint64>(0, earlier->startedAt.msecsTo(now));
    }
    results.push_back(result);
  }
  return results;
}

void reportAutomationRunResult(EventTracker& tracker, const AutomationRunResult& result, const QString& pageName) {
  nlohmann::ordered_json properties = {
      {"vellomir_task_id", result.taskId.toStdString()},
      {"vellomir_is_success", result.success},
      {"vellomir_is_missed", false},
  };
  if (!result.success) properties["vellomir_fail_reason"] = "服务端错误";
  // Tests for presence, not for zero: a duration of 0 is sent, an unknown one is left out.
  if (result.durationMs) properties["vellomir_duration_ms"] = *result.durationMs;
  tracker.track(QStringLiteral("vellomir_cron_task_execute_result"), std::move(properties));
  if (!result.success) {
    tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), QStringLiteral("服务端错误"),
                                       QStringLiteral("定时任务执行失败"), pageName);
  }
}

}  // namespace dorvane
