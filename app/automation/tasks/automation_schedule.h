#pragma once

// Schedule expressions: the five-field form this application writes for the engine (minute, hour, "*", "*", day
// of week; evaluated by the engine in local time), how any stored expression reads back as a frequency and a time,
// and the time-label readers of the dialog.
#include <optional>

#include <QString>

#include "automation/tasks/automation_records.h"

namespace dorvane {

inline constexpr char16_t kScheduleDaily[] = u"每天";
inline constexpr char16_t kScheduleWorkdays[] = u"工作日";
inline constexpr char16_t kScheduleWeekly[] = u"每周";
inline constexpr char16_t kScheduleCustom[] = u"自定义";
inline constexpr char16_t kUnknownTimeLabel[] = u"--:--";

// "m h * * dow" with dow "1-5" for 工作日, "1" for 每周 and "*" for every other label. Throws FormatError
// "时间格式不正确，应为 HH:mm" when parseTimeLabel cannot read the time.
QString buildAutomationExpression(const QString& scheduleLabel, const QString& timeLabel);

// Never fails. Five fields are minute, hour, day of month, month, day of week; a six-field expression (the engine's
// form, leading seconds) is read after dropping its seconds field. What cannot be placed is "自定义" / "--:--".
AutomationScheduleView parseAutomationExpression(const QString& expression);

// "H:mm" / "HH:mm" (24-hour, checked), else the same with an AM/PM suffix (12-hour); nothing otherwise.
std::optional<TimeLabelParts> parseTimeLabel(const QString& text);
// parseTimeLabel, or 08:00.
TimeLabelParts parseTimeLabelOrDefault(const QString& text);

}  // namespace dorvane
