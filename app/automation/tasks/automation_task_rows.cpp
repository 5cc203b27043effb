/*
 * Turns a task or run record into the flat map one row shows, with its texts already formatted.
 * Rows are snapshots: a relative time is worked out against the `now` passed in and stays as it is
 * until the row is built again. The index is copied in unchanged, so it means whatever list the
 * caller walked.
 */
#include "automation/tasks/automation_task_rows.h"

#include "automation/tasks/automation_next_run.h"
#include "automation/tasks/automation_run_status.h"
#include "backend/relative_time.h"

namespace dorvane {

QString compactWorkspaceLabel(const QString& folder) {
  QString path = folder.trimmed();
  while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\'))) path.chop(1);
  // The loop above stops at one character, so "/" and "//" both end up as a bare separator with no
  // component to show.
  if (path == u"/" || path == u"\\") return QString();
  // Without a separator both searches give -1 and mid(0) keeps the whole text, as for "relative".
  // For "/w/a" the cut is at 2 and leaves "a".
  const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return path.mid(cut + 1);
}

QVariantMap scheduledTaskRow(const AutomationTask& task, int index, const QDateTime& now) {
  // The next run is estimated only for a task that is not paused.
  const QString status =
      task.paused ? QStringLiteral("已暂停") : formatFutureText(estimateNextRunAt(task, now), now);
  return {{QStringLiteral("index"), index},
          {QStringLiteral("id"), task.id},
          {QStringLiteral("name"), task.name},
          {QStringLiteral("folderLabel"), compactWorkspaceLabel(task.workspaceDir)},
          {QStringLiteral("scheduleChip"), task.scheduleLabel + u' ' + task.timeLabel},
          {QStringLiteral("statusText"), status},
          {QStringLiteral("paused"), task.paused}};
}

QVariantMap runningTaskRow(const AutomationRunningTask& run, int index) {
  // Trimming serves the blank test alone; a name with text in it is shown with its own spaces.
  const QString name = run.name.trimmed().isEmpty() ? QStringLiteral("未命名执行任务") : run.name;
  return {{QStringLiteral("index"), index},
          {QStringLiteral("sessionKey"), run.sessionKey},
          {QStringLiteral("name"), name},
          {QStringLiteral("folderLabel"), compactWorkspaceLabel(run.workspaceDir)},
          {QStringLiteral("statusLabel"), RunStatusMeta::fromStatus(run.status).label}};
}

QVariantMap completedRecordRow(const AutomationCompletedRecord& record, int index, const QDateTime& now) {
  const RunStatusMeta meta = RunStatusMeta::fromStatus(record.status);
  // An invalid finish time is handed over as nullopt, and the row then shows the fallback text
  // 暂无执行时间.
  const std::optional<QDateTime> finished =
      record.finishedAt.isValid() ? std::optional<QDateTime>(record.finishedAt) : std::nullopt;
  return {{QStringLiteral("index"), index},
          {QStringLiteral("sessionKey"), record.sessionKey},
          {QStringLiteral("title"), record.displayTitle()},
          {QStringLiteral("folderLabel"), compactWorkspaceLabel(record.workspaceDir)},
          {QStringLiteral("status"), record.status},
          {QStringLiteral("statusLabel"), meta.label},
          {QStringLiteral("textColor"), meta.textColor},
          {QStringLiteral("dotColor"), meta.dotColor},
          {QStringLiteral("icon"), meta.icon},
          {QStringLiteral("timeText"), formatRelativePastTime(finished, QStringLiteral("暂无执行时间"), now)}};
}

}  // namespace dorvane
