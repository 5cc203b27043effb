/*
 * Picks one unit by the age and rounds down with integer division: 5400 seconds gives 5400 / 3600
 * = 1, so \"1小时前\".
 */
#include "backend/relative_time.h"

namespace dorvane {

QString formatRelativePastTime(const std::optional<QDateTime>& time, const QString& fallbackText,
                               const QDateTime& now) {
  if (!time || !time->isValid()) return fallbackText;
  const qint64 seconds = time->toLocalTime().secsTo(now.toLocalTime());
  if (seconds < 60) return QStringLiteral("刚刚");
  if (seconds < 3600) return QString::number(seconds / 60) + QStringLiteral("分钟前");
  // Tested before hours, because the last line takes what remains, 3600 to 86399 seconds.
  if (seconds >= 86400) return QString::number(seconds / 86400) + QStringLiteral("天前");
  return QString::number(seconds / 3600) + QStringLiteral("小时前");
}

}  // namespace dorvane
