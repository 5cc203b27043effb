#pragma once

// The row maps the tasks page binds to (keys listed in automation_tasks_controller.h), made from the records.
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include "automation/tasks/automation_records.h"

namespace dorvane {

// The last path component of the trimmed folder (trailing separators dropped); empty for a blank folder.
QString compactWorkspaceLabel(const QString& folder);

QVariantMap scheduledTaskRow(const AutomationTask& task, int index, const QDateTime& now);
QVariantMap runningTaskRow(const AutomationRunningTask& run, int index);
QVariantMap completedRecordRow(const AutomationCompletedRecord& record, int index, const QDateTime& now);

}  // namespace dorvane
