#pragma once

// The app store's texts derived from data: a card's description and the fail reason recorded for a failed install
// or uninstall.
#include <QString>

namespace dorvane {

// The trimmed description, or "暂无描述".
QString appStoreCardDescription(const QString& description);

// The first match, in order, of the lower-cased error text: timeouts "超时", network "网络异常", HTTP "服务端错误";
// otherwise the error text itself, cut to 200 UTF-16 units (never half a surrogate pair).
QString appInstallFailReason(const QString& errorText);

}  // namespace dorvane
