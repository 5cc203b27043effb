#pragma once

// The records the automation tasks page and its dialog derive from the engine's automation jobs and the
// sessions of their runs. The application stores no tasks of its own: these are read-only views, rebuilt on
// every load.
#include <QDateTime>
#include <QString>

namespace dorvane {

struct BorvikAutomationJob;

// The readable form of a schedule expression.
struct AutomationScheduleView {
  QString scheduleLabel;  // "每天", "工作日", "每周" or "自定义"
  QString timeLabel;      // "HH:mm", or "--:--" when the expression cannot be read

  bool operator==(const AutomationScheduleView&) const = default;
};

// A time of day.
struct TimeLabelParts {
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59

  // Both as two-digit numbers joined by ":" (8 and 5 give "08:05").
  QString hhmm() const;
  bool operator==(const TimeLabelParts&) const = default;
};

// One scheduled task as the page shows it; made only from an engine job.
struct AutomationTask {
  QString id;
  QString name;  // "未命名任务" when the job's name is empty (blanks stay as they are)
  QString prompt;
  QString schedule;  // exactly as the engine stores it
  QString scheduleLabel;
  QString timeLabel;
  QString model;  // the engine model reference ("openai-compatible/<id>")
  bool paused = false;
  QString workspaceDir;  // empty when the engine has none

  static AutomationTask fromAutomationJob(const BorvikAutomationJob& job);
  bool operator==(const AutomationTask&) const = default;
};

// A run of an automation that is in progress.
struct AutomationRunningTask {
  QString sessionKey;  // trimmed engine session id
  QString name;        // the session's display name (the job's name)
  QString status;      // trimmed session status
  QDateTime startedAt;  // local; when the page first saw the run in progress
  QString workspaceDir;
  QString automationId;  // the job the run belongs to; empty when the engine did not say

  // The status is exactly "running", "pending" or "working".
  bool isRunning() const;
  bool operator==(const AutomationRunningTask&) const = default;
};

// A finished run.
struct AutomationCompletedRecord {
  QString sessionKey;  // trimmed engine session id
  QString title;       // trimmed display name
  QString status;      // "completed", or "failed" (a stopped run, "terminated", is recorded as "failed")
  QDateTime finishedAt;  // local; the session's last update, invalid when the engine gave none
  QString workspaceDir;
  QString automationId;  // the job the run belongs to; empty when the engine did not say

  // The trimmed title, or "未命名执行记录" when it is blank.
  QString displayTitle() const;
  bool operator==(const AutomationCompletedRecord&) const = default;
};

// What the create and edit dialog hands back for the page to send to the engine.
struct AutomationTaskDraft {
  QString name;          // trimmed, never empty
  QString prompt;        // trimmed, never empty
  QString scheduleType;  // "每天", "工作日", "每周", or "自定义" kept from an unreadable schedule
  QString timeLabel;     // "HH:mm"
  QString modelId;       // trimmed model id without the provider prefix
  QString workspaceDir;  // the chosen folder, or a default folder made when the dialog was confirmed

  bool operator==(const AutomationTaskDraft&) const = default;
};

}  // namespace dorvane
