/*
 * Derives display and log texts by trimming or by a case-blind substring search through ordered
 * rules.
 */
#include "account/app_store/app_store_texts.h"

#include <initializer_list>

#include "common/utf16_cut.h"

namespace dorvane {
namespace {

struct ReasonRule {
  std::initializer_list<const char*> needles;
  const char16_t* reason;
};

}  // namespace

QString appStoreCardDescription(const QString& description) {
  const QString trimmed = description.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("暂无描述") : trimmed;
}

QString appInstallFailReason(const QString& errorText) {
  // Order decides when several rules match: "Connection timed out" is a timeout, not a network
  // error. Needles must be lower case, as they are sought in lowered text.
  static const ReasonRule kRules[] = {
      {{"timeout", "timed out"}, u"超时"},
      {{"socket", "network", "connection", "failed host lookup"}, u"网络异常"},
      {{"http", "404", "500", "status"}, u"服务端错误"},
  };
  const QString lower = errorText.toLower();
  for (const ReasonRule& rule : kRules) {
    for (const char* needle : rule.needles) {
      if (lower.contains(QLatin1String(needle))) return QString::fromUtf16(rule.reason);
    }
  }
  // Cuts the original text, so its capitals survive.
  return cutUtf16Units(errorText, 200);
}

}  // namespace dorvane
