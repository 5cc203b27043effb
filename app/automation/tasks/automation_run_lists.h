#pragma once

// How the tasks page derives its runs from the engine's automation sessions, and what each of its three sections
// lists. A run belongs to a task by the session's automation id; only a session without one is matched by name
// (and folder, when both are known).
#include <optional>

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include "automation/tasks/automation_records.h"

namespace dorvane {

struct BorvikSessionInfo;

// Milliseconds since the epoch as local time; none for zero, negative and out-of-range values.
std::optional<QDateTime> parseSessionTimestamp(qint64 millisecondsSinceEpoch);

// The sessions of runs in progress ("running", "pending", "working"), by trimmed session id. A run keeps what
// `previous` knew of it: its first-seen start time, and its name and folder when the session gives none.
QMap<QString, AutomationRunningTask> parseRunningTasks(const QList<BorvikSessionInfo>& sessions,
                                                       const QMap<QString, AutomationRunningTask>& previous,
                                                       const QDateTime& now);

// The sessions of finished runs: "completed" and "failed" (a stopped run, "terminated", is neither).
QList<AutomationCompletedRecord> parseCompletedRecords(const QList<BorvikSessionInfo>& sessions);

// Drops the finished runs whose session is among the runs in progress.
QList<AutomationCompletedRecord> filterOutRunningRecords(const QList<AutomationCompletedRecord>& records,
                                                         const QList<AutomationRunningTask>& running);

// Newest first (stable): runs in progress by start time, finished runs by finish time (no time sorts last).
void sortRunningNewestFirst(QList<AutomationRunningTask>& runs);
void sortCompletedNewestFirst(QList<AutomationCompletedRecord>& records);

// A task counts as running while a run in progress belongs to it.
bool isTaskRunning(const AutomationTask& task, const QList<AutomationRunningTask>& running);
// The task a finished run belongs to; none when no task matches (or the run has no title and no automation id).
std::optional<AutomationTask> findTaskForCompletedRecord(const AutomationCompletedRecord& record,
                                                         const QList<AutomationTask>& tasks);

// The sections' lists: the runs in progress newest first; the finished runs not in progress, one per session
// key, newest first; the tasks without a run in progress, in their order.
QList<AutomationRunningTask> runningSectionTasks(const QMap<QString, AutomationRunningTask>& running);
QList<AutomationCompletedRecord> completedSectionRecords(const QList<AutomationCompletedRecord>& records,
                                                         const QList<AutomationRunningTask>& runningSection);
QList<AutomationTask> scheduledSectionTasks(const QList<AutomationTask>& tasks,
                                            const QList<AutomationRunningTask>& runningSection);

}  // namespace dorvane
