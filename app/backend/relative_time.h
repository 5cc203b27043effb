#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

namespace dorvane {

// How long ago `time` was, as lists show it: "刚刚" (under a minute, or in the future), "N分钟前", "N小时前",
// "N天前" (whole units); `fallbackText` when there is no time.
QString formatRelativePastTime(const std::optional<QDateTime>& time, const QString& fallbackText = QString(),
                               const QDateTime& now = QDateTime::currentDateTime());

}  // namespace dorvane
