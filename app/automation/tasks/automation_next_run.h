#pragma once

// When a scheduled task will next run, as the page estimates it from the task's readable schedule, and the
// countdown text of that estimate. The engine's own computation is authoritative; this is what the row shows.
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "automation/tasks/automation_records.h"

namespace dorvane {

// The next local time at the task's time of day strictly after `now`: the next day for 每天 (and any other
// label), the next Monday to Friday for 工作日, the next Monday for 每周. Days are calendar days at the same
// local time (a daylight-saving change does not shift the hour). None without a readable time.
std::optional<QDateTime> estimateNextRunAt(const AutomationTask& task, const QDateTime& now);

// "暂无执行时间" without an estimate; "即将开始" under a minute ahead or past; "N分钟后开始" under an hour;
// "N天后开始" from a day on; "N小时后开始" otherwise (whole units, rounded down).
QString formatFutureText(const std::optional<QDateTime>& estimate, const QDateTime& now);

// Earliest estimate first; tasks without one after all others, by name (stable otherwise).
void sortScheduledTasks(QList<AutomationTask>& tasks, const QDateTime& now);

}  // namespace dorvane
