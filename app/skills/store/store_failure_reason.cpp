/*
 * Turns an error into a short reason by searching its lower-cased text for markers; the exception
 * overload extracts the text and hands it to the text overload.
 */
#include "skills/store/store_failure_reason.h"

#include "common/error_text.h"
#include "common/utf16_cut.h"

namespace dorvane {

namespace {
constexpr qsizetype kMaxReasonUnits = 200;

// The search is case-sensitive, so markers have to be written in lower case to match the
// lower-cased text.
bool reasonTextContains(const QString& text, std::initializer_list<const char16_t*> markers) {
  for (const char16_t* marker : markers) {
    if (text.contains(QString::fromUtf16(marker))) return true;
  }
  return false;
}
}  // namespace

QString storeFailureReason(const QString& errorText) {
  const QString lower = errorText.toLower();
  if (reasonTextContains(lower, {u"timeout", u"timed out"})) return QStringLiteral("超时");
  if (reasonTextContains(lower, {u"socket", u"network", u"connection", u"failed host lookup"})) {
    return QStringLiteral("网络异常");
  }
  if (reasonTextContains(lower, {u"http", u"404", u"500", u"status"})) return QStringLiteral("服务端错误");
  // Cut from the original text, so its capitals survive.
  return cutUtf16Units(errorText, kMaxReasonUnits);
}

QString storeFailureReason(const std::exception_ptr& error) {
  if (!error) return {};
  return storeFailureReason(errorText(error));
}

}  // namespace dorvane
