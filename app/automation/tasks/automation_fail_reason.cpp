/*
 * Looks for known words in the lower-cased error text; the first match wins, so "Connection timed
 * out" counts as a time-out, not a network problem.
 */
#include "automation/tasks/automation_fail_reason.h"

namespace dorvane {

QString cronFailReason(const QString& errorText) {
  const QString text = errorText.toLower();
  if (text.contains(u"timeout") || text.contains(u"timed out")) return QStringLiteral("超时");
  for (const char16_t* word : {u"socket", u"network", u"connection", u"failed host lookup"}) {
    if (text.contains(QStringView(word))) return QStringLiteral("网络异常");
  }
  return QStringLiteral("服务端错误");
}

}  // namespace dorvane
