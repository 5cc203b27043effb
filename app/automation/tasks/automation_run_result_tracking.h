#pragma once

// Which finished automation runs the tasks page reports to tracking, each once. The runs already finished when the
// page first loaded are only remembered (primed), never reported.
#include <optional>
#include <vector>

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include "automation/tasks/automation_records.h"

namespace dorvane {

class EventTracker;

struct AutomationRunResult {
  QString taskId;  // the matching task's id, else the run's session key
  bool success = false;
  std::optional<qint64> durationMs;  // only for a run the page saw in progress before this load

  bool operator==(const AutomationRunResult&) const = default;
};

class AutomationRunResultTracking {
 public:
  // The newly finished runs among `finished`, in order. `previousRunning` is the runs in progress as they were
  // before this load; `tasks` the scheduled tasks the runs are matched to.
  std::vector<AutomationRunResult> sync(const QList<AutomationCompletedRecord>& finished,
                                        const QMap<QString, AutomationRunningTask>& previousRunning,
                                        const QList<AutomationTask>& tasks, const QDateTime& now);

  bool primed() const { return primed_; }

 private:
  QSet<QString> tracked_;
  bool primed_ = false;
};

// "vellomir_cron_task_execute_result", and for a failed run the system exception "定时任务执行失败".
void reportAutomationRunResult(EventTracker& tracker, const AutomationRunResult& result, const QString& pageName);

}  // namespace dorvane
