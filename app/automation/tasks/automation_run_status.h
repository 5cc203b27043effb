#pragma once

// How a run's status looks in the page's rows: label, colours and icon.
#include <QString>

namespace dorvane {

struct RunStatusMeta {
  QString label;      // "完成", "失败" or "进行中"
  QString textColor;  // "#RRGGBB"
  QString dotColor;
  QString icon;  // "check", "cross" or "hourglass"

  // From the trimmed status: "completed", "failed", anything else (in progress).
  static RunStatusMeta fromStatus(const QString& status);
};

}  // namespace dorvane
