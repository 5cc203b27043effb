/*
 * Turns the engine's session list into runs in progress and finished runs, and works out which of
 * them, and which tasks, each section of the page lists. Runs in progress are merged with the map
 * from the previous load, which carries over details a session no longer gives. The running
 * section is built first, because the finished and scheduled sections take its result and leave
 * out what it already covers. One matching rule links runs to tasks for both running and finished
 * runs. No state is kept here: callers pass in the earlier map and the current time.
 */
#include "automation/tasks/automation_run_lists.h"

#include <algorithm>

#include <QSet>

#include "engine_client/listing_records.h"

namespace dorvane {

namespace {

// The largest instant a date-time of the engine's side can name: 100,000,000 days after the epoch.
constexpr qint64 kLatestMilliseconds = 8'640'000'000'000'000;

// An unknown folder agrees with any other, so a blank one never rules out a match by name. Two
// known folders must be equal as text after trimming.
bool foldersAgree(const QString& a, const QString& b) {
  const QString left = a.trimmed();
  const QString right = b.trimmed();
  return left.isEmpty() || right.isEmpty() || left == right;
}

// A run without an automation id belongs to the task of the same trimmed name (and folder, when both are known).
bool runBelongsToTask(const QString& automationId, const QString& runName, const QString& runFolder,
                      const AutomationTask& task) {
  const QString id = automationId.trimmed();
  // An id settles the matter either way. A run whose job is gone matches no task, even if another
  // task has the same name.
  if (!id.isEmpty()) return id == task.id.trimmed();
  const QString name = runName.trimmed();
  // Without the check for an empty name, a nameless run would match a task whose name is blank.
  return !name.isEmpty() && name == task.name.trimmed() && foldersAgree(runFolder, task.workspaceDir);
}

// Invalid (no time) sorts after every valid time.
bool startedOrFinishedLater(const QDateTime& a, const QDateTime& b) {
  // Two invalid times give false in both directions and so count as equal, which keeps this a
  // valid strict ordering for std::stable_sort.
  if (!a.isValid()) return false;
  if (!b.isValid()) return true;
  return a > b;
}

}  // namespace

std::optional<QDateTime> parseSessionTimestamp(qint64 millisecondsSinceEpoch) {
  // The upper limit itself is accepted; one millisecond more is not.
  if (millisecondsSinceEpoch <= 0 || millisecondsSinceEpoch > kLatestMilliseconds) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch, Qt::LocalTime);
}

QMap<QString, AutomationRunningTask> parseRunningTasks(const QList<BorvikSessionInfo>& sessions,
                                                       const QMap<QString, AutomationRunningTask>& previous,
                                                       const QDateTime& now) {
  QMap<QString, AutomationRunningTask> running;
  for (const BorvikSessionInfo& session : sessions) {
    AutomationRunningTask run;
    run.sessionKey = session.sessionId.trimmed();
    const QString displayName = session.displayName.trimmed();
    run.status = session.status.trimmed();
    if (run.sessionKey.isEmpty() && displayName.isEmpty()) continue;
    // The status was trimmed above, which this exact comparison relies on: " pending " counts as
    // in progress, "Running" does not.
    if (!run.isRunning()) continue;

    // The lookup uses the trimmed id, the same form under which the map returned below stores its
    // runs.
    const auto earlier = previous.constFind(run.sessionKey);
    const bool seen = earlier != previous.cend();
    if (!displayName.isEmpty()) {
      run.name = displayName;
    } else if (seen && !earlier->name.trimmed().isEmpty()) {
      run.name = earlier->name;
    } else {
      run.name = QStringLiteral("未命名执行任务");
    }
    // The session's time is that of its last update and moves on while the run works. Keeping the
    // first value holds the start still: a run first seen at 08:00 and updated at 08:30 still
    // starts at 08:00.
    if (seen && earlier->startedAt.isValid()) {
      run.startedAt = earlier->startedAt;
    } else {
      run.startedAt = parseSessionTimestamp(session.updatedAt).value_or(now.toLocalTime());
    }
    const QString folder = session.workspaceDir.trimmed();
    // Trimming just decides whether a folder was given; the text is stored as the engine sent it.
    run.workspaceDir = !folder.isEmpty() ? session.workspaceDir : (seen ? earlier->workspaceDir : QString());
    run.automationId = session.automationId.trimmed();
    if (run.automationId.isEmpty() && seen) run.automationId = earlier->automationId;
    // A later session with the same id replaces the earlier one whole. Gaps are filled from the
    // previous load, not from the entry being replaced.
    running.insert(run.sessionKey, run);
  }
  return running;
}

QList<AutomationCompletedRecord> parseCompletedRecords(const QList<BorvikSessionInfo>& sessions) {
  QList<AutomationCompletedRecord> records;
  for (const BorvikSessionInfo& session : sessions) {
    AutomationCompletedRecord record;
    record.sessionKey = session.sessionId.trimmed();
    record.title = session.displayName.trimmed();
    if (record.sessionKey.isEmpty() && record.title.isEmpty()) continue;
    // A run the user stopped ("terminated") did not fail: it is no finished run to list or report.
    const QString status = session.status.trimmed();
    if (status != u"completed" && status != u"failed") continue;
    record.status = status;
    // An invalid date-time stands for an unknown finish, and the sort puts it last.
    record.finishedAt = parseSessionTimestamp(session.updatedAt).value_or(QDateTime());
    record.workspaceDir = session.workspaceDir;
    record.automationId = session.automationId.trimmed();
    records.append(record);
  }
  return records;
}

QList<AutomationCompletedRecord> filterOutRunningRecords(const QList<AutomationCompletedRecord>& records,
                                                         const QList<AutomationRunningTask>& running) {
  QSet<QString> inProgress;
  for (const AutomationRunningTask& run : running) {
    if (run.isRunning()) inProgress.insert(run.sessionKey.trimmed());
  }
  QList<AutomationCompletedRecord> kept;
  for (const AutomationCompletedRecord& record : records) {
    const QString key = record.sessionKey.trimmed();
    // A record without a key cannot be tied to a session in progress, so it is kept.
    if (key.isEmpty() || !inProgress.contains(key)) kept.append(record);
  }
  return kept;
}

void sortRunningNewestFirst(QList<AutomationRunningTask>& runs) {
  // A stable sort leaves runs with equal start times in their incoming order, so rows do not trade
  // places between loads.
  std::stable_sort(runs.begin(), runs.end(), [](const AutomationRunningTask& a, const AutomationRunningTask& b) {
    return startedOrFinishedLater(a.startedAt, b.startedAt);
  });
}

void sortCompletedNewestFirst(QList<AutomationCompletedRecord>& records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const AutomationCompletedRecord& a, const AutomationCompletedRecord& b) {
                     return startedOrFinishedLater(a.finishedAt, b.finishedAt);
                   });
}

bool isTaskRunning(const AutomationTask& task, const QList<AutomationRunningTask>& running) {
  return std::any_of(running.cbegin(), running.cend(), [&](const AutomationRunningTask& run) {
    return run.isRunning() && runBelongsToTask(run.automationId, run.name, run.workspaceDir, task);
  });
}

std::optional<AutomationTask> findTaskForCompletedRecord(const AutomationCompletedRecord& record,
                                                         const QList<AutomationTask>& tasks) {
  // The first match wins, so for a run without an automation id the order of the tasks decides
  // between namesakes in the same folder.
  for (const AutomationTask& task : tasks) {
    if (runBelongsToTask(record.automationId, record.title, record.workspaceDir, task)) return task;
  }
  return std::nullopt;
}

QList<AutomationRunningTask> runningSectionTasks(const QMap<QString, AutomationRunningTask>& running) {
  QList<AutomationRunningTask> runs;
  // The map is walked in key order, so runs that started at the same instant end up ordered by
  // session key.
  for (const AutomationRunningTask& run : running) {
    if (run.isRunning()) runs.append(run);
  }
  sortRunningNewestFirst(runs);
  return runs;
}

QList<AutomationCompletedRecord> completedSectionRecords(const QList<AutomationCompletedRecord>& records,
                                                         const QList<AutomationRunningTask>& runningSection) {
  QSet<QString> taken;
  // One set serves two purposes: it begins with the keys in progress and then gains the key of
  // each record kept, so one lookup drops both running sessions and repeats.
  for (const AutomationRunningTask& run : runningSection) taken.insert(run.sessionKey.trimmed());
  QList<AutomationCompletedRecord> kept;
  for (const AutomationCompletedRecord& record : records) {
    const QString key = record.sessionKey.trimmed();
    if (!key.isEmpty()) {
      if (taken.contains(key)) continue;
      // The first record of a key is the one kept, and sorting comes only afterwards. To keep the
      // newest of several, the list has to arrive newest first.
      taken.insert(key);
    }
    kept.append(record);
  }
  sortCompletedNewestFirst(kept);
  return kept;
}

QList<AutomationTask> scheduledSectionTasks(const QList<AutomationTask>& tasks,
                                            const QList<AutomationRunningTask>& runningSection) {
  QList<AutomationTask> kept;
  for (const AutomationTask& task : tasks) {
    // Filtering keeps the given order; no sort by next run happens here.
    if (!isTaskRunning(task, runningSection)) kept.append(task);
  }
  return kept;
}

}  // namespace dorvane
