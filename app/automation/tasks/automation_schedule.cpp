/*
 * Converts between the dialog's frequency and time labels and cron-style expressions. Building
 * reads the time through parseTimeLabel and throws when that gives nothing, while reading an
 * expression falls back to one custom view. Reading loses detail: a day-of-week field other than
 * "1-5" and "*" becomes 每周, and day of month and month are ignored, so a view can't always rebuild
 * the expression it came from.
 */
#include "automation/tasks/automation_schedule.h"

#include <QRegularExpression>
#include <QStringList>

#include "backend/format_error.h"

namespace dorvane {

namespace {

std::optional<int> parseInteger(const QString& field) {
  bool ok = false;
  const int value = field.toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

QString dayOfWeekField(const QString& scheduleLabel) {
  if (scheduleLabel == kScheduleWorkdays) return QStringLiteral("1-5");
  if (scheduleLabel == kScheduleWeekly) return QStringLiteral("1");
  return QStringLiteral("*");
}

AutomationScheduleView unreadableSchedule() {
  return {QString::fromUtf16(kScheduleCustom), QString::fromUtf16(kUnknownTimeLabel)};
}

}  // namespace

QString buildAutomationExpression(const QString& scheduleLabel, const QString& timeLabel) {
  const std::optional<TimeLabelParts> time = parseTimeLabel(timeLabel);
  if (!time) throw FormatError(QStringLiteral("时间格式不正确，应为 HH:mm"));
  return QStringLiteral("%1 %2 * * %3").arg(time->minute).arg(time->hour).arg(dayOfWeekField(scheduleLabel));
}

AutomationScheduleView parseAutomationExpression(const QString& expression) {
  static const QRegularExpression kWhiteSpace(QStringLiteral("\\s+"));
  QStringList fields = expression.trimmed().split(kWhiteSpace, Qt::SkipEmptyParts);
  // The engine's own form leads with a seconds field; read the rest as the five fields.
  if (fields.size() == 6) fields.removeFirst();
  if (fields.size() != 5) return unreadableSchedule();

  const std::optional<int> minute = parseInteger(fields[0]);
  const std::optional<int> hour = parseInteger(fields[1]);
  if (!minute || !hour) return unreadableSchedule();

  const QString& dayOfWeek = fields[4];
  QString label;
  if (dayOfWeek == u"1-5") {
    label = QString::fromUtf16(kScheduleWorkdays);
  } else if (dayOfWeek == u"*") {
    label = QString::fromUtf16(kScheduleDaily);
  } else {
    label = QString::fromUtf16(kScheduleWeekly);
  }
  // % keeps the sign of the hour, hence the added 24 and the second %: 25 gives 1, and -1 gives -1
  // + 24 = 23.
  const int hourOfDay = ((*hour % 24) + 24) % 24;
  return {label, QStringLiteral("%1:%2").arg(hourOfDay, 2, 10, QLatin1Char('0')).arg(*minute, 2, 10, QLatin1Char('0'))};
}

std::optional<TimeLabelParts> parseTimeLabel(const QString& text) {
  static const QRegularExpression k24Hour(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
  static const QRegularExpression k12Hour(QStringLiteral("^([0-9]{1,2}):([0-9]{2})\\s*(AM|PM)$"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QString trimmed = text.trimmed();
  if (const QRegularExpressionMatch match = k24Hour.match(trimmed); match.hasMatch()) {
    const int hour = match.captured(1).toInt();
    const int minute = match.captured(2).toInt();
    if (hour > 23 || minute > 59) return std::nullopt;
    return TimeLabelParts{hour, minute};
  }
  if (const QRegularExpressionMatch match = k12Hour.match(trimmed); match.hasMatch()) {
    const int minute = match.captured(2).toInt();
    if (minute > 59) return std::nullopt;
    // % 12 makes 12 AM hour 0 and lets 12 PM come out as 0 + 12 = 12. The hour has no range check,
    // so "13:05 PM" gives 1 + 12 = 13.
    int hour = match.captured(1).toInt() % 12;
    if (match.captured(3).compare(u"PM", Qt::CaseInsensitive) == 0) hour += 12;
    return TimeLabelParts{hour, minute};
  }
  return std::nullopt;
}

TimeLabelParts parseTimeLabelOrDefault(const QString& text) {
  return parseTimeLabel(text).value_or(TimeLabelParts{8, 0});
}

}  // namespace dorvane
