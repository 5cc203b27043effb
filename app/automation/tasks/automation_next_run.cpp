/*
 * Estimates when a task will next run from its labels, words the wait for display and orders tasks
 * by it. sortScheduledTasks calls estimateNextRunAt for its keys, and formatFutureText takes such
 * an estimate. The current time is passed in, so one `now` should serve a whole list.
 */
#include "automation/tasks/automation_next_run.h"

#include <algorithm>

#include "automation/tasks/automation_schedule.h"

namespace dorvane {

namespace {

// The local date-time of that day and time; a time that a daylight-saving change skips lands as far after the
// day's start as the time says (02:30 on a day that jumps from 02:00 to 03:00 is 03:30), as the engine places it.
QDateTime localAt(const QDate& day, const QTime& time) {
  const QDateTime direct(day, time, Qt::LocalTime);
  if (direct.isValid()) return direct;
  return day.startOfDay(Qt::LocalTime).addSecs(QTime(0, 0).secsTo(time));
}

}  // namespace

std::optional<QDateTime> estimateNextRunAt(const AutomationTask& task, const QDateTime& now) {
  const std::optional<TimeLabelParts> time = parseTimeLabel(task.timeLabel);
  if (!time) return std::nullopt;
  const QDateTime localNow = now.toLocalTime();
  const QTime timeOfDay(time->hour, time->minute);
  QDate day = localNow.date();
  // A run due exactly now counts as past and moves to the next day.
  if (!(localAt(day, timeOfDay) > localNow)) day = day.addDays(1);

  const QString label = task.scheduleLabel.trimmed();
  // The day only moves forward from here: a weekly task whose Monday time has passed starts from
  // Tuesday and reaches the next Monday. Other labels keep the day found above.
  if (label == kScheduleWorkdays) {
    while (day.dayOfWeek() == Qt::Saturday || day.dayOfWeek() == Qt::Sunday) day = day.addDays(1);
  } else if (label == kScheduleWeekly) {
    while (day.dayOfWeek() != Qt::Monday) day = day.addDays(1);
  }
  return localAt(day, timeOfDay);
}

QString formatFutureText(const std::optional<QDateTime>& estimate, const QDateTime& now) {
  if (!estimate) return QStringLiteral("暂无执行时间");
  const qint64 ms = now.msecsTo(*estimate);
  constexpr qint64 kMinute = 60'000;
  constexpr qint64 kHour = 60 * kMinute;
  constexpr qint64 kDay = 24 * kHour;
  // Also covers an estimate already past, where ms is negative.
  if (ms < kMinute) return QStringLiteral("即将开始");
  if (ms < kHour) return QString::number(ms / kMinute) + QStringLiteral("分钟后开始");
  if (ms >= kDay) return QString::number(ms / kDay) + QStringLiteral("天后开始");
  // Division drops the remainder, so 119 minutes reads as 1 hour.
  return QString::number(ms / kHour) + QStringLiteral("小时后开始");
}

// Each estimate is computed once, before sorting. Tasks with one come first, the rest follow by
// name, and ties keep their order.
void sortScheduledTasks(QList<AutomationTask>& tasks, const QDateTime& now) {
  struct Keyed {
    std::optional<QDateTime> estimate;
    AutomationTask task;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(tasks.size());
  for (const AutomationTask& task : tasks) keyed.push_back({estimateNextRunAt(task, now), task});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.estimate && b.estimate) return *a.estimate < *b.estimate;
    if (a.estimate || b.estimate) return a.estimate.has_value();
    return a.task.name.compare(b.task.name) < 0;
  });
  tasks.clear();
  for (Keyed& entry : keyed) tasks.append(std::move(entry.task));
}

}  // namespace dorvane
