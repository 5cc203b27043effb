/*
 * Gives each run status its fixed look. The match is exact and case-sensitive after trimming, so
 * "Completed" or an empty status falls through to the in-progress look.
 */
#include "automation/tasks/automation_run_status.h"

namespace dorvane {

RunStatusMeta RunStatusMeta::fromStatus(const QString& status) {
  const QString trimmed = status.trimmed();
  if (trimmed == u"completed") {
    return {QStringLiteral("完成"), QStringLiteral("#12B76A"), QStringLiteral("#16A34A"), QStringLiteral("check")};
  }
  if (trimmed == u"failed") {
    return {QStringLiteral("失败"), QStringLiteral("#F04438"), QStringLiteral("#F04438"), QStringLiteral("cross")};
  }
  return {QStringLiteral("进行中"), QStringLiteral("#2563EB"), QStringLiteral("#2563EB"), QStringLiteral("hourglass")};
}

}  // namespace dorvane
